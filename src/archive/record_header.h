// Record header, shared by the patch record file and the archive.
//
//   offset  width  field
//        0      4  magic 0x13108019 (bytes 19 80 10 13)
//        4     16  key
//       20      4  not interpreted, carried unchanged
//       24      4  sizeBound, signed, >= length
//       28      4  length, signed, > 0: data bytes behind the header
#pragma once

#include <cstdint>
#include <cstring>

namespace halvint {

constexpr std::uint32_t kRecordMagic = 0x13108019;
constexpr std::int32_t kRecordHeaderSize = 32;

struct RecordKey {
  std::uint8_t bytes[16];
};

// Eight key bytes as one big-endian number: one load and a byte swap, which
// the sort and the lookups of the index repeat far more cheaply than a call
// of memcmp (docs/performance.md).
inline std::uint64_t KeyHalf(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Byte-wise unsigned order: the order of the keys as 128-bit big-endian
// numbers. Negative, zero or positive, as memcmp.
inline int CompareKeys(const RecordKey& a, const RecordKey& b) {
  std::uint64_t a0 = KeyHalf(a.bytes), b0 = KeyHalf(b.bytes);
  if (a0 != b0) return a0 < b0 ? -1 : 1;
  std::uint64_t a1 = KeyHalf(a.bytes + 8), b1 = KeyHalf(b.bytes + 8);
  return a1 < b1 ? -1 : a1 > b1 ? 1 : 0;
}
inline bool operator<(const RecordKey& a, const RecordKey& b) { return CompareKeys(a, b) < 0; }
inline bool operator==(const RecordKey& a, const RecordKey& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}
inline bool operator!=(const RecordKey& a, const RecordKey& b) { return !(a == b); }

// Where a record's header lies, as the format names it: the key index and
// the scans hold these, and none lies past the format's 2 GiB of offsets.
using RecordOffset = std::int32_t;

struct RecordHeader {
  std::uint32_t magic;
  RecordKey key;
  std::uint8_t opaque[4];
  std::int32_t sizeBound;
  std::int32_t length;
};

// The bytes a record of length data bytes takes, its header included; the
// next record begins that far behind it. 64-bit, so that the end of a record
// near the offsets' limit can be tested against it.
constexpr std::int64_t RecordSize(std::int32_t length) { return kRecordHeaderSize + static_cast<std::int64_t>(length); }

// Which rule a header breaks first, in the order the rules are tested.
enum class HeaderFault { kNone, kMagic, kLength, kSizeBound };

RecordHeader DecodeRecordHeader(const std::uint8_t bytes[kRecordHeaderSize]);
void EncodeRecordHeader(const RecordHeader& header, std::uint8_t bytes[kRecordHeaderSize]);
HeaderFault CheckRecordHeader(const RecordHeader& header);
inline bool IsValidRecordHeader(const RecordHeader& header) {
  return CheckRecordHeader(header) == HeaderFault::kNone;
}
const char* DescribeHeaderFault(HeaderFault fault);

}  // namespace halvint
