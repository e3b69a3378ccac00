#!/bin/sh
# The whole job in one command: builds the command-line tool, writes a sample
# game and patch below the build folder, shows the plan, applies the patch
# and checks the result. Needs no Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure-packages.sh cmake ninja-build g++ libcli11-dev nlohmann-json3-dev

build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target halvint-cli halvint-sample
tool="$build/bin/halvint"
sample=build/demo/sample

step() { printf '\n== %s\n\n' "$*"; }

step "A sample game (sample/game) and patch (sample/patch)"
"$build/bin/halvint-sample" --out "$sample" --records 200 --patch-records 12 --overlap 50 --duplicates 1 \
  --data-size 300

step "halvint check: the game's archive before the patch"
"$tool" check "$sample/game/New/Data/Data.zrk"

step "halvint plan: what apply will do (writes nothing)"
"$tool" plan --game-dir "$sample/game" --patch-dir "$sample/patch"

step "halvint apply: the patch itself"
"$tool" apply --game-dir "$sample/game" --patch-dir "$sample/patch"

step "halvint check: the archive after the patch"
"$tool" check "$sample/game/New/Data/Data.zrk"

step "Where things are"
cat <<TEXT
the tool:          $root/$tool   (halvint --help)
the game:          $root/$sample/game
the patch:         $root/$sample/patch
the archive:       $root/$sample/game/New/Data/Data.zrk
the generator:     $root/$build/bin/halvint-sample   (a fresh sample: rerun this script)
documentation:     docs/command-line-tool.md, docs/file-formats.md
TEXT
