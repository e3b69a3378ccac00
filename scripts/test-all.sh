#!/usr/bin/env bash
# Builds and runs every test of both builds:
#   linux       native g++
#   linux-asan  native with AddressSanitizer and UndefinedBehaviorSanitizer
#   linux-tsan  native with ThreadSanitizer, only the tests named Concurrent or Tsan
#               (the filter of its test preset)
#   packager    the whole tree, tests included, built as a distribution would:
#               a plain Release configuration without our -Werror (not run)
#   fuzz        the libFuzzer targets (clang), each for a minute over its seeds
#   windows     cross-compiled with mingw-w64, run under Wine in code page 936
# On Debian, run as root, it first installs what is missing and generates the
# zh_CN.GBK locale. The Windows tests share one Wine prefix (build/wineprefix)
# and one Xvfb display, both stopped again at the end. Re-running reuses the
# build directories and the prefix.
#
# Usage: scripts/test-all.sh [--no-install]
#   --no-install  neither call apt-get nor generate the locale; fail if missing
# Environment: HALVINT_JOBS (build and test jobs, default: number of cores),
#   HALVINT_TSAN_TESTS (test name regex for linux-tsan instead of its preset's),
#   HALVINT_FUZZ_SECONDS (time per fuzz target, default 60).
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

install=1
for arg in "$@"; do
  case $arg in
    --no-install) install=0 ;;
    -h | --help)
      sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "Unknown argument: $arg (see --help)" >&2
      exit 2
      ;;
  esac
done

jobs=${HALVINT_JOBS:-$(nproc)}
fuzz_seconds=${HALVINT_FUZZ_SECONDS:-60}
logs=$root/build/test-all
mkdir -p "$logs"

packages=(cmake ninja-build g++ googletest libgtest-dev g++-mingw-w64-x86-64-posix wine64 wine xvfb
  xdotool imagemagick locales fonts-wqy-zenhei libcli11-dev nlohmann-json3-dev libyaml-cpp-dev libxxhash-dev libbenchmark-dev
  clang libclang-rt-14-dev help2man dpkg-dev file)

summary=()
failures=0
started=$SECONDS

note() { printf '\n==== %s\n' "$*"; }

# record NAME STATUS SECONDS [DETAIL]
record() {
  summary+=("$(printf '%-22s %-8s %5ss  %s' "$1" "$2" "$3" "${4:-}")")
  [ "$2" = ok ] || failures=$((failures + 1))
}

# quiet NAME COMMAND...: runs with its output in a log; shows the log's end on failure.
quiet() {
  local name=$1 begin=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    record "$name" ok $((SECONDS - begin))
    return 0
  fi
  tail -n 60 "$logs/$name.log"
  echo "(whole log: $logs/$name.log)"
  record "$name" FAILED $((SECONDS - begin))
  return 1
}

# tests NAME PRESET [CTEST-ARGUMENTS]: shows the output and keeps it in a log.
# No pipe: a Wine process that outlives its test must not hold the run up.
tests() {
  local name=$1 begin=$SECONDS status=ok
  shift
  rm -f "$logs/$name.log"
  ctest --preset "$@" -j "$jobs" --output-log "$logs/$name.log" || status=FAILED
  record "$name" "$status" $((SECONDS - begin)) \
    "$(grep -E 'tests passed|No tests were found' "$logs/$name.log" | tail -n 1)"
}

ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.gbk' && return 0
  if [ "$install" = 0 ] || [ "$(id -u)" -ne 0 ]; then
    echo "The zh_CN.GBK locale is missing (run as root without --no-install to generate it)." >&2
    return 1
  fi
  sed -i 's/^# *zh_CN.GBK GBK$/zh_CN.GBK GBK/' /etc/locale.gen
  grep -q '^zh_CN.GBK GBK$' /etc/locale.gen || echo 'zh_CN.GBK GBK' >>/etc/locale.gen
  locale-gen
}

# configure PRESET: a cache left by a tree at another place is dropped and the
# configuration tried once more.
configure() {
  cmake --preset "$1" && return 0
  local cache=$root/build/$1/CMakeCache.txt
  [ -f "$cache" ] || return 1
  echo "Configuring afresh."
  rm -rf "$cache" "$root/build/$1/CMakeFiles"
  cmake --preset "$1"
}

# run_preset PRESET [CTEST-ARGUMENTS]
run_preset() {
  local preset=$1
  shift
  note "$preset"
  quiet "$preset-configure" configure "$preset" || return
  quiet "$preset-build" cmake --build --preset "$preset" -j "$jobs" || return
  tests "$preset-test" "$preset" "$@"
}

# A distribution builds with its own flags and no preset of ours: such a
# build must not stop on a warning that another compiler's optimizer finds.
packager_configure() {
  local dir=$root/build/packager
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release && return 0
  [ -f "$dir/CMakeCache.txt" ] || return 1
  echo "Configuring afresh."
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
}

packager_build() {
  note "packager"
  quiet packager-configure packager_configure || return
  quiet packager-build cmake --build "$root/build/packager" -j "$jobs"
}

# --- Wine and a display for the Windows tests ---------------------------------
xvfb_pid=""
wine_started=0

stop_windows_environment() {
  if [ "$wine_started" = 1 ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wine_started=0
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
}
trap stop_windows_environment EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and names it once it takes connections.
start_xvfb() {
  local number="$logs/xvfb.display"
  rm -f "$number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! [ -s "$number" ]; then
    echo "No display could be started." >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number")"
  echo "Xvfb on display $DISPLAY"
}

# The prefix is made once; the font substitutes let dialogs show Chinese text.
# The value name 宋体 reaches the registry only as code page 936 bytes from a
# Wine started in that locale.
prepare_wine_prefix() {
  export HALVINT_WINEPREFIX=${HALVINT_WINEPREFIX:-$root/build/wineprefix}
  export WINEPREFIX=$HALVINT_WINEPREFIX
  export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  # A server left over from an interrupted run of this prefix.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wine_started=1
  mkdir -p "$WINEPREFIX"
  # Kept alive for the whole run rather than restarted for every test.
  LC_ALL=zh_CN.gbk wineserver -p || return 1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
  fi
  # Brings a new prefix up, or starts the services of an existing one now
  # rather than under the first test.
  LC_ALL=zh_CN.gbk wineboot -i || return 1
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' name simsun
  simsun=$(printf '宋体' | iconv -f UTF-8 -t GBK) || return 1
  for name in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "SimSun" "$simsun"; do
    LC_ALL=zh_CN.gbk wine reg add "$key" /v "$name" /t REG_SZ /d "WenQuanYi Zen Hei" /f >/dev/null || return 1
  done
  LC_ALL=zh_CN.gbk wine reg query "$key" /v "$simsun" | grep -q 'WenQuanYi Zen Hei' || return 1
  # A crashing test prints its backtrace and ends, rather than waiting on the
  # display for somebody to close the crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
}

# --- the run ------------------------------------------------------------------
if [ "$install" = 1 ]; then
  note "packages"
  quiet packages "$root/scripts/ensure-packages.sh" "${packages[@]}"
fi
note "locale"
quiet locale ensure_locale

run_preset linux
packager_build
run_preset linux-asan
run_preset linux-tsan ${HALVINT_TSAN_TESTS:+-R "$HALVINT_TSAN_TESTS"}

# Each fuzz target for a bounded time over its seeds (fuzz/README.md).
note "fuzz"
quiet fuzz "$root/scripts/fuzz.sh" --seconds "$fuzz_seconds"

note "windows"
if quiet display start_xvfb && quiet wine-prefix prepare_wine_prefix; then
  run_preset windows
else
  record windows-test FAILED 0 "no display or Wine prefix"
fi
stop_windows_environment

note "summary"
printf '%s\n' "${summary[@]}"
printf 'Total: %d min %d s, logs in %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$logs"
if [ "$failures" -ne 0 ]; then
  echo "FAILED: $failures step(s)"
  exit 1
fi
echo "All tests passed."
