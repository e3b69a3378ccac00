# Checks shared by the install and package tests; sourced.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# expect_files ROOT < LIST: the files (and links) below ROOT are exactly LIST.
expect_files() {
  (cd "$1" && find . ! -type d | sed 's#^\./##' | sort) >"$work/found"
  expect_files_listed "$work/found"
}

# expect_files_listed FILE < LIST: FILE names exactly the paths of LIST.
expect_files_listed() {
  sort >"$work/wanted"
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
# Only "Usage:" goes: the page's synopsis stands in for it.
expect_page_matches_help() {
  page=$1
  tool=$2
  {
    "$tool" --version
    "$tool" --help
    for command in $("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk '/^  [^ ]/ { print $1 }'); do
      "$tool" "$command" --help
    done
  } | sed 's/^Usage: //' | words | grep -v '^$' >"$work/help-lines"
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
