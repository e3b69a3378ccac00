// The bytes of the game's resource archive, and of the trailer a merge cut
// short leaves behind it. Integers little-endian; offsets and sizes signed
// 32-bit, so nothing of the archive lies at kMaxOffset or beyond.
//
//   region             starts at                length
//   ArchiveHeader      0                        48
//   RecordBlockHeader  recordBlockOffset        12
//   records            recordBlockOffset + 12   count x (32 + length), back to back
//   FileInfoHeader     fileInfoOffset           20
//   file-info data     fileInfoOffset + 20      dataSize
//
// ArchiveHeader
//   0   4  magic "ZRK1" 0x5A524B31 (bytes 31 4B 52 5A)
//   4  20  opaque
//   24  4  recordBlockOffset, greater than 0
//   28  4  fileInfoOffset, greater than 0
//   32 16  opaque
// RecordBlockHeader
//   0   4  magic "MD5H" 0x4D443548 (bytes 48 35 44 4D)
//   4   4  size, greater than 0
//   8   4  count, greater than 0
// FileInfoHeader
//   0   4  magic "FINF" 0x46494E46 (bytes 46 4E 49 46)
//   4   4  dataSize, greater than 0
//   8   4  opaque
//   12  4  sizeBound, at least dataSize
//   16  4  a value that must be greater than 0
//
// Merge trailer, at the very end of the file and never referenced by the
// archive, directly behind a copy of the file-info block that a merge placed
// behind the file's final end (see merge_journal.h):
//   0   8  "HVMERGE2"
//   8   4  the file's length before the merge (unsigned)
//   12  4  fileInfoOffset when the copy was made
//   16  4  the copy's offset
//   20  4  the three values before it XORed, every bit inverted
// An older form, 16 bytes: "HVMERGE1", the length, the length inverted.
#pragma once

#include <cstdint>
#include <limits>

namespace halvint {

constexpr std::uint32_t kArchiveMagic = 0x5A524B31;
constexpr std::uint32_t kRecordBlockMagic = 0x4D443548;
constexpr std::uint32_t kFileInfoMagic = 0x46494E46;
constexpr std::int32_t kArchiveHeaderSize = 48;
constexpr std::int32_t kRecordBlockHeaderSize = 12;
constexpr std::int32_t kFileInfoHeaderSize = 20;
// The first offset the archive's signed 32-bit fields cannot reach.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

struct ArchiveHeader {
  std::uint32_t magic;
  std::uint8_t opaque1[20];
  std::int32_t recordBlockOffset;
  std::int32_t fileInfoOffset;
  std::uint8_t opaque2[16];
};

struct RecordBlockHeader {
  std::uint32_t magic;
  std::int32_t size;
  std::int32_t count;
};

struct FileInfoHeader {
  std::uint32_t magic;
  std::int32_t dataSize;
  std::uint8_t opaque[4];
  std::int32_t sizeBound;
  std::int32_t positiveValue;
};

ArchiveHeader DecodeArchiveHeader(const std::uint8_t bytes[kArchiveHeaderSize]);
void EncodeArchiveHeader(const ArchiveHeader& h, std::uint8_t bytes[kArchiveHeaderSize]);
RecordBlockHeader DecodeRecordBlockHeader(const std::uint8_t bytes[kRecordBlockHeaderSize]);
void EncodeRecordBlockHeader(const RecordBlockHeader& h, std::uint8_t bytes[kRecordBlockHeaderSize]);
FileInfoHeader DecodeFileInfoHeader(const std::uint8_t bytes[kFileInfoHeaderSize]);
void EncodeFileInfoHeader(const FileInfoHeader& h, std::uint8_t bytes[kFileInfoHeaderSize]);
// Whether two headers differ in nothing but fileInfoOffset, the one field a
// merge and its take-back move between their steps.
bool SameButFileInfoOffset(const ArchiveHeader& a, const ArchiveHeader& b);

// The header and the record block header one behind the other, as a receipt
// keeps and digests them, wherever the record block lies.
constexpr std::int32_t kArchiveFrontSize = kArchiveHeaderSize + kRecordBlockHeaderSize;
struct ArchiveFront {
  std::uint8_t bytes[kArchiveFrontSize];  // as the file holds them
  ArchiveHeader header;
  RecordBlockHeader recordBlock;
};
// The front of the 48 + 12 bytes given, decoded.
ArchiveFront DecodeArchiveFront(const std::uint8_t header[kArchiveHeaderSize],
                                const std::uint8_t recordBlock[kRecordBlockHeaderSize]);
// The front with another fileInfoOffset, in its bytes too.
void SetFileInfoOffset(ArchiveFront& front, std::int32_t fileInfoOffset);

constexpr std::int32_t kTrailerSize = 24;
constexpr std::int32_t kLengthOnlyTrailerSize = 16;
// A disk writes a sector whole, so a trailer that lies inside one is never torn.
constexpr std::int64_t kSectorSize = 512;

struct MergeTrailer {
  std::int64_t length;         // the file's length before the merge
  std::int64_t previousBlock;  // fileInfoOffset when the copy was made; -1 in the older form
  std::int64_t staged;         // the copy's offset
};

void EncodeTrailer(const MergeTrailer& trailer, std::uint8_t bytes[kTrailerSize]);
// Reads the trailer that ends the tailSize bytes given, the last ones of a
// file of fileSize bytes behind a block copy of blockSize bytes; false where
// they end in none. The older form says nothing of previousBlock, and its copy
// is taken to lie right before it.
bool DecodeTrailer(const std::uint8_t* tail, std::int32_t tailSize, std::int64_t fileSize, std::int64_t blockSize,
                   MergeTrailer* trailer);

}  // namespace halvint
