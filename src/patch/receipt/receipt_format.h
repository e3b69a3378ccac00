// The receipt a run keeps in the game directory's folder ".halvint", so that
// the run can be checked and taken back. Every integer little-endian.
//
// Receipt file:
//   offset  width  field
//        0      8  magic "HVRCPT06" ("HVRCPT01" to "HVRCPT05": older
//                  receipts, see below)
//        8      4  length of the whole file, the check value included
//       12      4  state: 1 begun (written before the run's first write),
//                  2 complete (rewritten after its last)
//       16      8  time of the run, seconds since 1970-01-01 UTC, signed
//       24     32  the identity of Data.tmp, set when complete (zeros
//                  while begun, or when the patch had none): its XXH3
//                  hash of 128 bits (canonical: high, then low 64 bits,
//                  big-endian), its length (8 bytes), 8 zero bytes.
//                  "HVRCPT04": its MurmurHash3 (x64, 128 bits, seed 0; h1
//                  and h2) in the first 16; "HVRCPT03" and older: its SHA-256.
//       56     32  SHA-256 of the list of loose files (see below)
//       88      4  flags: bit 0 set when an archive section follows
//       92         the patch as its manifest names it: three labels, each
//                  a byte N (at most 128) and N bytes of UTF-8 of at most
//                  32 characters, the name, the version it goes from, to;
//                  N 0 where the manifest gives none or the patch has no
//                  manifest. "HVRCPT05" and older: no labels, the archive
//                  section begins at 92
//        .         the archive section, when flagged:
//                    0   4  length of the archive before the run
//                    4  48  its header before the run
//                   52  12  its record block header before the run
//                   64   4  appendOffset: the end of its last record before
//                           the run, where the run's records begin
//                   68   4  tail length T: lengthBefore - appendOffset, or 0
//                   72   T  the bytes [appendOffset, lengthBefore) before the
//                           run: the file-info block when it lay behind the
//                           records, and whatever followed it
//                 72+T   4  key count K
//                 76+T 16K  the keys appended, in append order
//             76+T+16K   4  length after the run; -1 while begun
//             80+T+16K  32  SHA-256 of the archive after the run, as
//                           below; zeros while begun
//                      then the file section:
//                    0   4  file count F
//                    4      F entries:
//                             0   1  kind: 0 loose file, 1 fixed copy
//                             1   1  action: 0 added, 1 replaced, 2 left
//                                    alone (the run did not place it)
//                             2   1  old contents kept: 0 no, 1 by a hard
//                                    link, 2 by a copy; only when replaced
//                             3   1  0
//                             4   8  size of what was written
//                            12  32  SHA-256 of what was written
//                            44   2  path length P
//                            46   P  the path below the game directory,
//                                    "\" between names, code page 936
//   length-32     32  SHA-256 of every byte in front of it
//
// The archive after the run, hashed at 80+T+16K, in this order: its header
// and record block header (60 bytes); its file-info block where the header
// points (20 bytes and its data); the bytes from the end of the appended
// records to the length after. The records end at recordBlockOffset plus the
// record block's size, which the merge that appended them set, or at
// appendOffset when the run appended none. A later append changes the record
// block header, a changed index the file-info block, and neither escapes;
// the appended records themselves are not hashed: taking the run back cuts
// them away whatever they hold, and reads a few hundred bytes, not all that
// the run wrote. "HVRCPT04" and "HVRCPT03" differ from "HVRCPT05" only in
// the identity of Data.tmp. Older receipts are read and checked by their own digest:
// "HVRCPT02" hashes the 32-byte header of each appended record too, between
// the file-info block and the bytes behind the records (found by walking
// those headers from appendOffset); "HVRCPT01" hashes the 60 bytes and then
// every byte of [appendOffset, length after).
//
// The list of loose files hashed at 24 + 32: for each file the run delivers,
// in the order of the walk, its path below the update directory, a zero
// byte, and the SHA-256 of its contents.
//
// A replaced file's old contents lie beside the receipt under the name
// "<receipt's number>-<entry's index>.kept", receipts as "<number>.receipt",
// numbers in 8 and indexes in 5 decimal digits; the newest run has the
// highest number.
#pragma once

#include <cstdint>

namespace halvint {

// The last character is the version: '1' to '6'.
constexpr char kReceiptMagic[7] = {'H', 'V', 'R', 'C', 'P', 'T', '0'};
constexpr std::uint8_t kReceiptVersion = 6;
// The first version that holds the patch's labels.
constexpr std::uint8_t kReceiptLabelsVersion = 6;
constexpr std::uint8_t kReceiptOldestVersion = 1;
constexpr std::uint32_t kReceiptBegun = 1;
constexpr std::uint32_t kReceiptComplete = 2;
constexpr std::uint32_t kReceiptHasArchive = 1;
constexpr std::int32_t kReceiptFixedSize = 92;  // in front of the labels
constexpr std::int32_t kReceiptCheckSize = 32;
constexpr std::int32_t kReceiptArchiveFixedSize = 112;  // the archive section without tail and keys
constexpr std::int32_t kReceiptFileFixedSize = 46;       // one file entry without its path

}  // namespace halvint
