#!/bin/sh
# Writes the manual page of the command-line tool from the tool's own help,
# so that the two never say different things: help2man turns --help and
# --version into the page, and each command listed under "Commands:" gets
# a section with its own --help, as it stands.
# Usage: cmake/man-page.sh TOOL HELP2MAN OUTPUT
set -eu
tool=$1
help2man=$2
out=$3
include=$out.commands

# Text to show as it stands in roff: backslashes and minus signs escaped, a
# line that starts like a request kept as text.
verbatim() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

{
  echo '[COMMANDS]'
  # A command's line starts two columns in; a description that goes on
  # below it starts further in.
  "$tool" --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [^ ]/ { print $1 }' |
    while read -r command; do
      printf '.SS "%s %s"\n.nf\n' "$(basename "$tool")" "$command"
      "$tool" "$command" --help | verbatim
      printf '.fi\n'
    done
} >"$include"

# The page's one-line name: the first sentence of the help, behind its usage lines.
name=$("$tool" --help | sed -n '/^$/{n;p;q;}' | sed -e 's/[:.].*//')
"$help2man" --no-info --no-discard-stderr --name="$name" --include="$include" --output="$out" "$tool"
rm -f "$include"
