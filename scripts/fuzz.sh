#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan and UBSan) and runs
# each for a bounded time over its seed corpus:
#   archive_open   ArchiveFile::Open on arbitrary bytes
#   patch_stream   PatchStream::Open and ReadRecord on arbitrary bytes
#   merge          a whole patch run: 4-byte length, archive, patch record file
#   manifest       DecodeManifest on arbitrary bytes, and encoded again
# The seeds in fuzz/corpus/<target>/ stay small and are read only; what a run
# finds goes to build/fuzz/corpus/<target>/, kept between runs, and a crash to
# build/fuzz/artifacts/<target>/. A crash fails the script; turn it into a
# regression test (see fuzz/README.md).
#
# Usage: scripts/fuzz.sh [--seconds N] [--no-build] [--seeds] [TARGET...]
#   --seconds N  time per target (default 60, or HALVINT_FUZZ_SECONDS)
#   --no-build   run what is built
#   --seeds      write the sample generator's seeds afresh, then stop
#   TARGET       run only these targets (default: all three)
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

seconds=${HALVINT_FUZZ_SECONDS:-60}
build=1
seeds=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=${2:?--seconds needs a number}; shift ;;
    --no-build) build=0 ;;
    --seeds) seeds=1 ;;
    -h | --help)
      sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    archive_open | patch_stream | merge | manifest) targets+=("$1") ;;
    *)
      echo "Unknown argument: $1 (see --help)" >&2
      exit 2
      ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(archive_open patch_stream merge manifest)

out=$root/build/fuzz
bin=$out/bin
mkdir -p "$out"

if [ "$build" = 1 ]; then
  cmake --preset fuzz >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
  targets_to_build=(fuzzers)
  [ "$seeds" = 1 ] && targets_to_build+=(halvint-sample)
  cmake --build --preset fuzz -j "${HALVINT_JOBS:-2}" --target "${targets_to_build[@]}" || exit 1
fi

# le32 N: N as 4 little-endian bytes.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }

# seed NAME SAMPLE-OPTIONS...: one sample, filed under each target.
seed() {
  local name=$1 dir
  shift
  dir=$(mktemp -d) || return 1
  "$bin/halvint-sample" --out "$dir" --records-only "$@" >/dev/null || { rm -rf "$dir"; return 1; }
  local archive=$dir/game/New/Data/Data.zrk patch=$dir/patch/Data.tmp
  cp "$archive" "fuzz/corpus/archive_open/$name"
  cp "$patch" "fuzz/corpus/patch_stream/$name"
  { le32 "$(stat -c %s "$archive")"; cat "$archive" "$patch"; } >"fuzz/corpus/merge/$name"
  rm -rf "$dir"
}

if [ "$seeds" = 1 ]; then
  # The generator's seeds only: found-* and edge-* stay.
  mkdir -p fuzz/corpus/archive_open fuzz/corpus/patch_stream fuzz/corpus/merge
  # Small records of varied length, duplicates in the patch, half the keys known.
  seed small --records 4 --patch-records 5 --duplicates 2 --overlap 40 --data-size 24 --file-info-size 8 --seed 1 &&
    # One record and one new key: the least a merge does.
    seed single --records 1 --patch-records 1 --overlap 0 --data-size 3 --file-info-size 1 --seed 2 &&
    # Records past 8 KiB, which readers step over by seeking.
    seed large --records 2 --patch-records 2 --overlap 50 --data-size 9000 --fixed-length --file-info-size 16 --seed 3 ||
    exit 1
  du -sh fuzz/corpus
  exit 0
fi

failures=0
for target in "${targets[@]}"; do
  work=$out/corpus/$target
  artifacts=$out/artifacts/$target
  mkdir -p "$work" "$artifacts"
  echo "==== $target: ${seconds} s"
  # The first folder takes what the run finds; the seeds are only read.
  if ! "$bin/${target}_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -print_final_stats=1 \
    -dict=fuzz/halvint.dict -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
    >"$out/$target.log" 2>&1; then
    tail -n 40 "$out/$target.log"
    echo "$target: FAILED; the input is in $artifacts (whole log: $out/$target.log)"
    failures=$((failures + 1))
    continue
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$out/$target.log" | tail -n 2
done
[ "$failures" -eq 0 ] || exit 1
echo "No crash."
