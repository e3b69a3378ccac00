#!/usr/bin/env bash
# Builds the command-line tool and the benchmark driver with the preset release
# (RelWithDebInfo, as the preset linux, without tests) in build/release and
# prints the figures of docs/performance.md, each beside its baseline from the
# same run, as Markdown; a copy goes to build/bench/results.md.
#
# Usage: scripts/bench.sh [--quick] [--no-scale] [--repeat N]
#          [--apply-only | --make-only | --deploy-only | --memory-only | --open-scan-only |
#           --receipt-only | --manifest-only | --cold | --cold-memory-only]
#   --quick           smaller samples and no 2 GiB section: a check that it all runs
#   --no-scale        leave out the archives near 2 GiB
#   --apply-only      only the figure of applying a patch (about a minute)
#   --make-only       only the figures of making a patch (a few minutes)
#   --deploy-only     only the figure of deploying 3,000 loose files (a few minutes,
#                     most of them restoring and flushing the old files between rounds)
#   --memory-only     only the memory figures (under a minute)
#   --open-scan-only  only the cost of the search through other processes' open
#                     files when an archive is held open (seconds)
#   --receipt-only    only what receipts cost: apply with and without one (2,000
#                     records; 3,000 loose files), undo of a 2,000-record merge and
#                     verify of 3,000 files and 200,000 keys (a few minutes)
#   --manifest-only   only what a patch's manifest costs apply: 2,000 and 20,000 records
#                     of 16 KiB and 3,000 loose files of 2 KiB, with and without it,
#                     warm and (as root) cold (a few minutes)
#   --cold            only the figures with cold files: each file dropped from the page
#                     cache before each run, read requests counted beside cat and
#                     cp + sync (as root: in the runs' own cgroup, and a row in a
#                     memory cgroup of 128 MiB; the same applies warm beside the bare
#                     merge; a few minutes, 4 GiB free in the work folder)
#   --cold-memory-only  only the row of --cold in a memory cgroup of 128 MiB (as root;
#                     about a minute with --repeat 15)
#   --repeat N        runs per figure (default 5); the median is shown
# Environment: HALVINT_BENCH_WORK (folder for the samples, default
#   build/bench/work; the full run needs about 3 GiB free there for a while),
#   HALVINT_JOBS (build jobs, default 2).
# Timing figures are only as good as the machine is quiet: run it when
# nothing else is busy (see the load averages printed at the start and end).
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
for arg in "$@"; do
  case $arg in
    -h | --help)
      sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
  esac
done

out=$root/build/bench
bin=$root/build/release/bin
work=${HALVINT_BENCH_WORK:-$out/work}
mkdir -p "$out"
cmake --preset release >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build --preset release -j "${HALVINT_JOBS:-2}" --target halvint-cli halvint-bench >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; exit 1; }

# The samples go as soon as they are measured; whatever an interrupted run
# left behind goes now.
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
cleanup
"$bin/halvint-bench" run --halvint "$bin/halvint" --work "$work" "$@" | tee "$out/results.md"
