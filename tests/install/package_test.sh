#!/bin/sh
# Builds the Debian package of the build tree with cpack and checks it with
# dpkg-deb: the control fields a package needs, Depends computed from the
# programs' libraries, and exactly the programs and the manual page, the page
# byte for byte the one the build made.
# Usage: package_test.sh BUILD-DIR WORK-DIR
set -eu
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_checks.sh"

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 30 "$work/cpack.log")"
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb in $work, found: $*"
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = halvint ] || fail "Package is '$(field Package)'"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's '$version'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer is '$(field Maintainer)'"
# dpkg-shlibdeps names the C library, with the least version the programs need.
field Depends | grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' || fail "Depends is '$(field Depends)'"
[ -n "$(field Description | sed -n 2p)" ] || fail "Description has no long text: '$(field Description)'"

dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb -c failed"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" >"$work/listed"
expect_files_listed "$work/listed" <<FILES
usr/bin/halvint
usr/bin/halvint-sample
usr/share/man/man1/halvint.1
FILES
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/halvint$' "$work/contents" ||
  fail "usr/bin/halvint is not an executable of root: $(grep 'usr/bin/halvint$' "$work/contents")"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
cmp "$work/root/usr/share/man/man1/halvint.1" "$build/man/halvint.1" || fail "the packaged manual page is not the built one"
"$work/root/usr/bin/halvint" --version | grep -q '^halvint [0-9]' || fail "the packaged halvint does not run"
echo "package: $(basename "$deb"), Depends: $(field Depends)"
