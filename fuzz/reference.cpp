#include "reference.h"

#include <cstring>

namespace halvint::fuzz {
namespace {

constexpr std::int64_t kMaxOffset = 0x7FFFFFFF;

std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadU32(p)); }

}  // namespace

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

ReferenceHeader DecodeHeader(const std::uint8_t bytes[32]) {
  ReferenceHeader h;
  h.magic = LoadU32(bytes);
  std::memcpy(h.key.data(), bytes + 4, 16);
  h.sizeBound = LoadI32(bytes + 24);
  h.length = LoadI32(bytes + 28);
  return h;
}

KeyOffsets ScanPatchFile(const std::uint8_t* data, std::size_t size) {
  KeyOffsets index;
  std::int64_t offset = 0;
  while (offset + 32 <= static_cast<std::int64_t>(size)) {
    ReferenceHeader h = DecodeHeader(data + offset);
    if (!h.Valid()) break;
    std::int64_t next = offset + 32 + h.length;
    if (next > kMaxOffset) break;
    index[h.key] = static_cast<std::int32_t>(offset);
    offset = next;
  }
  return index;
}

ReferenceArchive ReadArchive(const ReadAt& read) {
  ReferenceArchive a;
  std::uint8_t b[48];
  if (!read(0, 48, b) || LoadU32(b) != 0x5A524B31) return a;
  a.recordBlockOffset = LoadI32(b + 24);
  a.fileInfoOffset = LoadI32(b + 28);
  if (a.recordBlockOffset <= 0 || a.fileInfoOffset <= 0) return a;

  if (!read(a.recordBlockOffset, 12, b) || LoadU32(b) != 0x4D443548) return a;
  a.count = LoadI32(b + 8);
  if (a.count <= 0 || LoadI32(b + 4) <= 0) return a;

  std::int64_t offset = static_cast<std::int64_t>(a.recordBlockOffset) + 12;
  for (std::int32_t i = 0; i < a.count; ++i) {
    if (!read(offset, 32, b)) return a;
    ReferenceHeader h = DecodeHeader(b);
    if (!h.Valid()) return a;
    std::int64_t next = offset + 32 + h.length;
    if (next > kMaxOffset) return a;
    a.index[h.key] = static_cast<std::int32_t>(offset);
    a.endOffset = next;
    offset = next;
  }

  if (!read(a.fileInfoOffset, 20, b) || LoadU32(b) != 0x46494E46) return a;
  a.fileInfoDataSize = LoadI32(b + 4);
  if (LoadI32(b + 16) <= 0 || a.fileInfoDataSize <= 0 || LoadI32(b + 12) < a.fileInfoDataSize) return a;
  // The data must be there; its last byte tells.
  if (!read(static_cast<std::int64_t>(a.fileInfoOffset) + 20 + a.fileInfoDataSize - 1, 1, b)) return a;
  a.valid = true;
  return a;
}

ReferenceArchive ReadArchive(const std::uint8_t* data, std::size_t size) {
  return ReadArchive([data, size](std::int64_t offset, std::size_t n, std::uint8_t* out) {
    if (offset < 0 || offset + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(size)) return false;
    std::memcpy(out, data + offset, n);
    return true;
  });
}

}  // namespace halvint::fuzz
