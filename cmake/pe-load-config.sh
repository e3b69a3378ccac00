#!/bin/sh
# Points a linked PE32+ image's load configuration entry at the structure its
# objects define as _load_config_used. The linker of binutils 2.40 leaves the
# entry empty, and without it Windows never reads the structure.
# Usage: cmake/pe-load-config.sh NM IMAGE
set -eu
nm=$1
image=$2

fail() {
  echo "pe-load-config: $image: $*" >&2
  exit 1
}
# The unsigned little-endian number of $1 bytes at file offset $2.
number() { od -An -tu"$1" -j"$2" -N"$1" "$image" | tr -d ' \n'; }
# $1 as four little-endian bytes.
bytes() {
  printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"
  printf "\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"
}

header=$(number 4 60)
[ "$(od -An -tx1 -j"$header" -N4 "$image" | tr -d ' \n')" = 50450000 ] || fail "no PE header"
optional=$((header + 24))
[ "$(number 2 "$optional")" -eq 523 ] || fail "not a PE32+ image"
base=$(number 8 $((optional + 24)))
[ "$(number 4 $((optional + 108)))" -gt 10 ] || fail "no load configuration entry in the data directories"
entry=$((optional + 112 + 10 * 8))

address=$("$nm" "$image" | awk '$3 == "_load_config_used" { print $1 }')
[ -n "$address" ] || fail "defines no _load_config_used"
rva=$((0x$address - base))

# The structure's own size field, found through the section that holds it.
sections=$((optional + $(number 2 $((header + 20)))))
size=""
i=0
while [ "$i" -lt "$(number 2 $((header + 6)))" ]; do
  section=$((sections + i * 40))
  start=$(number 4 $((section + 12)))
  if [ "$rva" -ge "$start" ] && [ "$rva" -lt $((start + $(number 4 $((section + 16))))) ]; then
    size=$(number 4 $(($(number 4 $((section + 20))) + rva - start)))
  fi
  i=$((i + 1))
done
[ -n "$size" ] || fail "_load_config_used lies in no section's file data"

current_rva=$(number 4 "$entry")
current_size=$(number 4 $((entry + 4)))
if [ "$current_rva" -eq "$rva" ] && [ "$current_size" -eq "$size" ]; then
  exit 0
fi
[ "$current_rva" -eq 0 ] && [ "$current_size" -eq 0 ] || fail "the linker already set a load configuration elsewhere"
{ bytes "$rva"; bytes "$size"; } | dd of="$image" bs=1 seek="$entry" conv=notrunc status=none
