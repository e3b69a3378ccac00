#!/bin/sh
# Runs a Windows program under Wine with the environment the tests expect:
# the build's own prefix, code page 936, no Mono or Gecko prompts, no noise.
: "${WINEPREFIX:=${HALVINT_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LC_ALL="${HALVINT_WINE_LOCALE:-zh_CN.gbk}"

# Every program run here prints before it can fail. Now and then Wine ends
# a start at once with nothing printed; that start, and only that, is made
# once more. The output goes through files, not pipes, so that a Wine
# process outliving the program holds nothing of the caller's open.
out=$(mktemp) && err=$(mktemp) || exec wine "$@"
trap 'rm -f "$out" "$err"' EXIT
# A test stopped for its time still shows what it printed.
trap 'cat "$out"; cat "$err" >&2; exit 143' TERM INT
for attempt in 1 2; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
  echo "wine-run: Wine ended with status $status before $1 printed anything (start $attempt of 2)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
