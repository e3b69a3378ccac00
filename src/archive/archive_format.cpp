#include "archive/archive_format.h"

#include <cstring>

#include "archive/byte_order.h"

namespace halvint {

ArchiveHeader DecodeArchiveHeader(const std::uint8_t b[kArchiveHeaderSize]) {
  ArchiveHeader h;
  h.magic = LoadU32(b);
  std::memcpy(h.opaque1, b + 4, 20);
  h.recordBlockOffset = LoadI32(b + 24);
  h.fileInfoOffset = LoadI32(b + 28);
  std::memcpy(h.opaque2, b + 32, 16);
  return h;
}

void EncodeArchiveHeader(const ArchiveHeader& h, std::uint8_t b[kArchiveHeaderSize]) {
  StoreU32(b, h.magic);
  std::memcpy(b + 4, h.opaque1, 20);
  StoreI32(b + 24, h.recordBlockOffset);
  StoreI32(b + 28, h.fileInfoOffset);
  std::memcpy(b + 32, h.opaque2, 16);
}

RecordBlockHeader DecodeRecordBlockHeader(const std::uint8_t b[kRecordBlockHeaderSize]) {
  return RecordBlockHeader{LoadU32(b), LoadI32(b + 4), LoadI32(b + 8)};
}

void EncodeRecordBlockHeader(const RecordBlockHeader& h, std::uint8_t b[kRecordBlockHeaderSize]) {
  StoreU32(b, h.magic);
  StoreI32(b + 4, h.size);
  StoreI32(b + 8, h.count);
}

FileInfoHeader DecodeFileInfoHeader(const std::uint8_t b[kFileInfoHeaderSize]) {
  FileInfoHeader h;
  h.magic = LoadU32(b);
  h.dataSize = LoadI32(b + 4);
  std::memcpy(h.opaque, b + 8, 4);
  h.sizeBound = LoadI32(b + 12);
  h.positiveValue = LoadI32(b + 16);
  return h;
}

void EncodeFileInfoHeader(const FileInfoHeader& h, std::uint8_t b[kFileInfoHeaderSize]) {
  StoreU32(b, h.magic);
  StoreI32(b + 4, h.dataSize);
  std::memcpy(b + 8, h.opaque, 4);
  StoreI32(b + 12, h.sizeBound);
  StoreI32(b + 16, h.positiveValue);
}

bool SameButFileInfoOffset(const ArchiveHeader& a, const ArchiveHeader& b) {
  return a.magic == b.magic && std::memcmp(a.opaque1, b.opaque1, sizeof a.opaque1) == 0 &&
         a.recordBlockOffset == b.recordBlockOffset && std::memcmp(a.opaque2, b.opaque2, sizeof a.opaque2) == 0;
}

ArchiveFront DecodeArchiveFront(const std::uint8_t header[kArchiveHeaderSize],
                                const std::uint8_t recordBlock[kRecordBlockHeaderSize]) {
  ArchiveFront front;
  std::memcpy(front.bytes, header, kArchiveHeaderSize);
  std::memcpy(front.bytes + kArchiveHeaderSize, recordBlock, kRecordBlockHeaderSize);
  front.header = DecodeArchiveHeader(header);
  front.recordBlock = DecodeRecordBlockHeader(recordBlock);
  return front;
}

void SetFileInfoOffset(ArchiveFront& front, std::int32_t fileInfoOffset) {
  front.header.fileInfoOffset = fileInfoOffset;
  EncodeArchiveHeader(front.header, front.bytes);
}

namespace {
constexpr std::uint8_t kTrailerMagic[8] = {'H', 'V', 'M', 'E', 'R', 'G', 'E', '2'};
constexpr std::uint8_t kLengthOnlyTrailerMagic[8] = {'H', 'V', 'M', 'E', 'R', 'G', 'E', '1'};
}  // namespace

void EncodeTrailer(const MergeTrailer& trailer, std::uint8_t bytes[kTrailerSize]) {
  std::uint32_t a = static_cast<std::uint32_t>(trailer.length);
  std::uint32_t b = static_cast<std::uint32_t>(trailer.previousBlock);
  std::uint32_t c = static_cast<std::uint32_t>(trailer.staged);
  std::memcpy(bytes, kTrailerMagic, sizeof kTrailerMagic);
  StoreU32(bytes + 8, a);
  StoreU32(bytes + 12, b);
  StoreU32(bytes + 16, c);
  StoreU32(bytes + 20, ~(a ^ b ^ c));
}

bool DecodeTrailer(const std::uint8_t* tail, std::int32_t tailSize, std::int64_t fileSize, std::int64_t blockSize,
                   MergeTrailer* trailer) {
  MergeTrailer t{-1, -1, -1};
  if (tailSize == kTrailerSize && std::memcmp(tail, kTrailerMagic, sizeof kTrailerMagic) == 0) {
    std::uint32_t a = LoadU32(tail + 8), b = LoadU32(tail + 12), c = LoadU32(tail + 16);
    if (LoadU32(tail + 20) != ~(a ^ b ^ c)) return false;
    t = MergeTrailer{a, b, c};
    if (t.staged != fileSize - kTrailerSize - blockSize) return false;
  } else {
    if (tailSize < kLengthOnlyTrailerSize) return false;
    const std::uint8_t* old = tail + (tailSize - kLengthOnlyTrailerSize);
    std::uint32_t a = LoadU32(old + 8);
    if (std::memcmp(old, kLengthOnlyTrailerMagic, sizeof kLengthOnlyTrailerMagic) != 0 || LoadU32(old + 12) != ~a)
      return false;
    t.length = a;
    t.staged = fileSize - kLengthOnlyTrailerSize - blockSize;
  }
  if (t.staged < 0 || t.length > t.staged) return false;
  *trailer = t;
  return true;
}

}  // namespace halvint
