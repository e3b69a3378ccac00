// The bytes of a patch's manifest, the file kPatchManifestFile of its patch
// folder (patch_folder.h). Integers little-endian; texts UTF-8 without a
// terminator; hashes XXH3 of 128 bits in their canonical form (the high 64
// bits, then the low, each big-endian).
//
//   0   8  magic "HVPMANIF"
//   8   4  format version, 1
//   12  4  length of the whole file, check value included
//   16  4  F: the files listed
//   20  4  K: the keys the patch needs
//   24  .  three labels, each a byte N (at most 128, at most 32 characters)
//          and N bytes: the patch's name, the version it goes from, to
//   .   .  F file entries, each 44 + P bytes:
//            0   1  kind (ManifestFileKind)
//            1   1  1 when the file replaces one of the old game, else 0
//            2   2  P: the path's length, greater than 0
//            4   8  size in bytes, not negative
//            12 16  hash of the file
//            28 16  hash of the old game's file it replaces; zeros when none
//            44  P  path relative to the patch folder, "\" between names
//   .  16K  the keys, each 16 bytes, strictly ascending
//   end-16 16  hash of every byte in front of it
//
// A reader tests, in this order: the length against the fixed part and the
// check value, the magic, the version, the length at 12 against the file's,
// the check value, then each field, and that nothing follows the keys. So
// one manifest has exactly one spelling: decoded and encoded again, it
// gives its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvint {

inline constexpr char kManifestMagic[8] = {'H', 'V', 'P', 'M', 'A', 'N', 'I', 'F'};
constexpr std::uint32_t kManifestVersion = 1;
constexpr std::size_t kManifestHeaderSize = 24;
constexpr std::size_t kManifestCheckSize = 16;
constexpr std::size_t kManifestFileEntryFixedSize = 44;
constexpr std::size_t kManifestKeySize = 16;
// A label holds at most this many characters, and so at most four times as
// many bytes of UTF-8.
constexpr std::size_t kManifestLabelCharacters = 32;
constexpr std::size_t kManifestLabelBytes = 4 * kManifestLabelCharacters;

}  // namespace halvint
