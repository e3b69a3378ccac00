#!/bin/sh
# Installing and packaging the command-line tool, as a Linux player's system
# gets it.
#   destdir  installs the build tree into an empty DESTDIR with the prefix
#            /usr and checks what lands there: exactly the tool, the sample
#            generator and the manual page; both programs run from there; and
#            the page says what the installed tool's help says.
#   package  builds the Debian package with cpack and checks it with
#            dpkg-deb: the control fields a package needs, Depends computed
#            from the programs' libraries, and exactly the programs and the
#            manual page, the page byte for byte the one the build made.
# Usage: install_test.sh destdir|package BUILD-DIR WORK-DIR
set -eu
mode=$1
build=$2
work=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# What is installed, and what the package holds.
installed_files="usr/bin/halvint usr/bin/halvint-sample usr/share/man/man1/halvint.1"

# expect_files ROOT: the files (and links) below ROOT are exactly the installed files.
expect_files() {
  (cd "$1" && find . ! -type d | sed 's#^\./##' | sort) >"$work/found"
  expect_files_listed "$work/found"
}

# expect_files_listed FILE: FILE names exactly the installed files.
expect_files_listed() {
  printf '%s\n' $installed_files | sort >"$work/wanted"
  sort "$1" | diff "$work/wanted" - >"$work/difference" ||
    fail "files differ (< missing, > unexpected): $(cat "$work/difference")"
}

# Text as words, one line each: roff requests, escapes and font changes
# removed, letters in lower case, colons and quotes dropped, so that the
# page's headings (OPTIONS for "Options:") and its markup do not count.
words() {
  sed -e '/^\.\\"/d' -e 's/^\.[A-Za-z]*//' \
      -e 's/\\f[BIRP]//g' -e 's/\\[,\/&]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' |
    tr 'A-Z' 'a-z' | tr -d ':"' | tr -s ' \t' '  ' | sed -e 's/^ //' -e 's/ $//'
}

# expect_page_matches_help PAGE TOOL: every line of the tool's --version,
# --help and each command's --help is found in the page, word for word.
# Only "Usage:" and "or:" go: the page's synopsis stands in for them.
expect_page_matches_help() {
  page=$1
  tool=$2
  {
    "$tool" --version
    "$tool" --help
    for command in $("$tool" --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [^ ]/ { print $1 }'); do
      "$tool" "$command" --help
    done
  } | sed -e 's/^Usage: //' -e 's/^  or:  //' | words | grep -v '^$' >"$work/help-lines"
  [ -s "$work/help-lines" ] || fail "$tool printed no help"
  page_text=$(words <"$page" | tr '\n' ' ')
  missing=0
  while IFS= read -r line; do
    case " $page_text " in
      *" $line "*) ;;
      *) echo "not in the manual page: $line" >&2; missing=1 ;;
    esac
  done <"$work/help-lines"
  [ "$missing" = 0 ] || fail "the manual page does not match $tool --help"
}

installs_into_destdir() {
  root=$work/root
  DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

  expect_files "$root"
  [ -x "$root/usr/bin/halvint" ] && [ -x "$root/usr/bin/halvint-sample" ] || fail "the programs are not executable"

  # The installed programs run on their own, away from the build tree.
  "$root/usr/bin/halvint" --version | grep -q '^halvint [0-9]' || fail "the installed halvint does not run"
  "$root/usr/bin/halvint-sample" --out "$work/sample" --records 20 --patch-records 5 >/dev/null ||
    fail "the installed halvint-sample does not run"
  "$root/usr/bin/halvint" check "$work/sample/game/New/Data/Data.zrk" >/dev/null ||
    fail "the installed halvint does not accept a sample archive"

  expect_page_matches_help "$root/usr/share/man/man1/halvint.1" "$root/usr/bin/halvint"
  echo "installed: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
}

builds_a_debian_package() {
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
  expect_files_listed "$work/listed"
  grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/halvint$' "$work/contents" ||
    fail "usr/bin/halvint is not an executable of root: $(grep 'usr/bin/halvint$' "$work/contents")"

  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
  cmp "$work/root/usr/share/man/man1/halvint.1" "$build/man/halvint.1" || fail "the packaged manual page is not the built one"
  "$work/root/usr/bin/halvint" --version | grep -q '^halvint [0-9]' || fail "the packaged halvint does not run"
  echo "package: $(basename "$deb"), Depends: $(field Depends)"
}

rm -rf "$work"
mkdir -p "$work"
case $mode in
  destdir) installs_into_destdir ;;
  package) builds_a_debian_package ;;
  *) fail "unknown mode $mode" ;;
esac
