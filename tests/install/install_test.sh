#!/bin/sh
# Installs the build tree into an empty DESTDIR with the prefix /usr, as a
# player's system would have it, and checks what lands there: exactly the
# tool, the sample generator and the manual page; both programs run from
# there; and the page says what the installed tool's help says.
# Usage: install_test.sh BUILD-DIR WORK-DIR
set -eu
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_checks.sh"

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"

expect_files "$root" <<FILES
usr/bin/halvint
usr/bin/halvint-sample
usr/share/man/man1/halvint.1
FILES
[ -x "$root/usr/bin/halvint" ] && [ -x "$root/usr/bin/halvint-sample" ] || fail "the programs are not executable"

# The installed programs run on their own, away from the build tree.
"$root/usr/bin/halvint" --version | grep -q '^halvint [0-9]' || fail "the installed halvint does not run"
"$root/usr/bin/halvint-sample" --out "$work/sample" --records 20 --patch-records 5 >/dev/null ||
  fail "the installed halvint-sample does not run"
"$root/usr/bin/halvint" check "$work/sample/game/New/Data/Data.zrk" >/dev/null ||
  fail "the installed halvint does not accept a sample archive"

expect_page_matches_help "$root/usr/share/man/man1/halvint.1" "$root/usr/bin/halvint"
echo "installed: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
