#!/bin/sh
# Builds the native tools. The demonstration itself, the whole patch applied
# to a generated sample game, comes with the command-line tool.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure-packages.sh cmake ninja-build g++ googletest libgtest-dev libcli11-dev nlohmann-json3-dev
cmake --preset linux
cmake --build --preset linux
echo "Built in build/linux. The demonstration arrives with the command-line tool."
