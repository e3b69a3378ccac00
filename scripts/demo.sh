#!/bin/sh
# The whole job in one command: builds the command-line tool, writes a sample
# game and patch below the build folder, shows the plan, applies the patch
# and checks the result; then, as a patch author would, lists the patch's
# records and makes the patch again from the old and the new game. Needs no Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure-packages.sh cmake ninja-build g++ libcli11-dev nlohmann-json3-dev libyaml-cpp-dev libxxhash-dev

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

# The game as it was before the patch, for the patch author's part below.
rm -rf "$sample/old-game" "$sample/remade-patch"
cp -R "$sample/game" "$sample/old-game"

step "halvint plan: what apply will do (writes nothing)"
"$tool" plan --game-dir "$sample/game" --patch-dir "$sample/patch"

step "halvint apply: the patch itself"
"$tool" apply --game-dir "$sample/game" --patch-dir "$sample/patch"

step "halvint check: the archive after the patch"
"$tool" check "$sample/game/New/Data/Data.zrk"

step "halvint list: the first records of the patch's Data.tmp, in file order"
"$tool" list "$sample/patch/Data.tmp" | head -n 8

step "halvint make: the patch again, from the old game and the patched one"
"$tool" make --from "$sample/old-game" --to "$sample/game" --out "$sample/remade-patch"

step "halvint list: the remade Data.tmp, one record per key in ascending key order"
"$tool" list "$sample/remade-patch/Data.tmp" | head -n 8

step "Where things are"
cat <<TEXT
the tool:          $root/$tool   (halvint --help)
the game:          $root/$sample/game
the patch:         $root/$sample/patch
the old game:      $root/$sample/old-game   (the game before the patch)
the remade patch:  $root/$sample/remade-patch   (halvint make from the old game to the patched one)
the archive:       $root/$sample/game/New/Data/Data.zrk
the generator:     $root/$build/bin/halvint-sample   (a fresh sample: rerun this script)
documentation:     docs/command-line-tool.md, docs/file-formats.md
TEXT
