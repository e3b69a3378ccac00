#include "archive/record_header.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace halvint {
namespace {

using test::Bytes;
using test::PutU32;

Bytes HeaderBytes(std::uint32_t magic, const Bytes& key, std::uint32_t sizeBound, std::uint32_t length) {
  Bytes b;
  PutU32(b, magic);
  b.insert(b.end(), key.begin(), key.end());
  test::PutBytes(b, {0xA1, 0xB2, 0xC3, 0xD4});
  PutU32(b, sizeBound);
  PutU32(b, length);
  return b;
}

TEST(RecordHeaderTest, DecodesAndEncodesTheLittleEndianLayout) {
  const std::uint8_t bytes[32] = {
      0x19, 0x80, 0x10, 0x13,                          // magic
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  // key
      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF,  //
      0xA1, 0xB2, 0xC3, 0xD4,                          // carried unchanged
      0x01, 0x02, 0x00, 0x80,                          // sizeBound 0x80000201, negative
      0x0C, 0x00, 0x00, 0x00,                          // length 12
  };
  RecordHeader h = DecodeRecordHeader(bytes);
  EXPECT_EQ(h.magic, 0x13108019u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(h.key.bytes[i], i);
  EXPECT_EQ(h.key.bytes[15], 0xFF);
  EXPECT_EQ(h.opaque[0], 0xA1);
  EXPECT_EQ(h.opaque[3], 0xD4);
  EXPECT_EQ(h.sizeBound, -2147483135);
  EXPECT_EQ(h.length, 12);

  std::uint8_t again[32];
  EncodeRecordHeader(h, again);
  EXPECT_EQ(Bytes(again, again + 32), Bytes(bytes, bytes + 32));
}

TEST(RecordHeaderTest, ValidityRulesInTheirOrder) {
  const Bytes someKey = test::Key(0x42, 0x17);
  const Bytes zeroKey(16, 0x00);
  struct Row {
    const char* name;
    std::uint32_t magic;
    const Bytes& key;
    std::uint32_t sizeBound;
    std::uint32_t length;
    HeaderFault fault;
  } rows[] = {
      {"sizeBound equal to length", 0x13108019, someKey, 10, 10, HeaderFault::kNone},
      {"sizeBound above length", 0x13108019, someKey, 11, 10, HeaderFault::kNone},
      {"largest length", 0x13108019, someKey, 0x7FFFFFFF, 0x7FFFFFFF, HeaderFault::kNone},
      {"all-zero key", 0x13108019, zeroKey, 1, 1, HeaderFault::kNone},
      {"length 0", 0x13108019, someKey, 0, 0, HeaderFault::kLength},
      {"length with the top bit set", 0x13108019, someKey, 0x7FFFFFFF, 0x80000000, HeaderFault::kLength},
      {"length -1", 0x13108019, someKey, 5, 0xFFFFFFFF, HeaderFault::kLength},
      {"sizeBound length - 1", 0x13108019, someKey, 9, 10, HeaderFault::kSizeBound},
      {"negative sizeBound", 0x13108019, someKey, 0x80000000, 10, HeaderFault::kSizeBound},
      {"sizeBound -1", 0x13108019, someKey, 0xFFFFFFFF, 1, HeaderFault::kSizeBound},
      {"magic with its bytes in text order", 0x19801013, someKey, 10, 10, HeaderFault::kMagic},
      {"magic zero", 0, zeroKey, 10, 10, HeaderFault::kMagic},
      {"magic before length", 0x13108018, someKey, 0, 0, HeaderFault::kMagic},
      {"length before sizeBound", 0x13108019, someKey, 0xFFFFFFFF, 0, HeaderFault::kLength},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes b = HeaderBytes(row.magic, row.key, row.sizeBound, row.length);
    ASSERT_EQ(b.size(), 32u);
    RecordHeader h = DecodeRecordHeader(b.data());
    EXPECT_EQ(CheckRecordHeader(h), row.fault);
    EXPECT_EQ(IsValidRecordHeader(h), row.fault == HeaderFault::kNone);
  }
}

}  // namespace
}  // namespace halvint
