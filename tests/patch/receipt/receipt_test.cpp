// The receipt's bytes, checked against layouts written out field by field.
#include "patch/receipt/receipt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "patch/receipt/receipt_samples.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using namespace test::receipt_bytes;

TEST(ReceiptFormatTest, EncodesTheLayoutFieldByField) {
  Bytes encoded;
  ASSERT_TRUE(EncodeReceipt(SampleReceipt(), &encoded));
  EXPECT_EQ(encoded, SampleBytes());
}

TEST(ReceiptFormatTest, EncodesTheLabelsAtTheirOffsets) {
  Bytes encoded;
  ASSERT_TRUE(EncodeReceipt(SampleLabelledReceipt(), &encoded));
  EXPECT_EQ(encoded, SampleLabelledBytes());
  ASSERT_GT(encoded.size(), kSampleLabelsEnd + 4);
  EXPECT_EQ(test::GetU32(encoded, kSampleLabelsEnd), 203u) << "the archive section begins behind the labels";
  Receipt r;
  ASSERT_EQ(DecodeReceipt(encoded.data(), encoded.size(), &r), ReceiptFault::kNone);
  EXPECT_EQ(r.version, 6);
  EXPECT_EQ(r.patch.name, "Autumn");
  EXPECT_EQ(r.patch.fromVersion, "2.0");
  EXPECT_EQ(r.patch.toVersion, "2.1 \xe7\xa7\x8b");
  EXPECT_EQ(r.archive.lengthBefore, 203);
  EXPECT_EQ(r.archive.lengthAfter, 400);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].path, "Zandrel.exe");
}

// A label is what a manifest may hold, or the receipt is not written.
TEST(ReceiptFormatTest, RefusesToWriteALabelNoManifestHolds) {
  const struct {
    const char* name;
    std::string label;
  } rows[] = {
      {"33 characters", std::string(33, 'a')},
      {"no UTF-8", "\xff"},
      {"a character cut short", "2.\xe7\xa7"},
  };
  for (const auto& row : rows) {
    Receipt r = SampleLabelledReceipt();
    r.patch.fromVersion = row.label;
    Bytes bytes;
    EXPECT_FALSE(EncodeReceipt(r, &bytes)) << row.name;
  }
  Receipt r = SampleLabelledReceipt();
  r.patch.name = std::string(32, 'a');
  Bytes bytes;
  EXPECT_TRUE(EncodeReceipt(r, &bytes)) << "32 characters fit";
}

TEST(ReceiptFormatTest, DecodesWhatItEncodes) {
  Bytes bytes = SampleBytes();
  Receipt r;
  ASSERT_EQ(DecodeReceipt(bytes.data(), bytes.size(), &r), ReceiptFault::kNone);
  Receipt s = SampleReceipt();
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.time, s.time);
  EXPECT_EQ(r.patchIdentity, s.patchIdentity);
  EXPECT_EQ(r.archive.lengthBefore, 203);
  EXPECT_EQ(0, std::memcmp(r.archive.headerBefore, s.archive.headerBefore, 48));
  EXPECT_EQ(0, std::memcmp(r.archive.recordBlockBefore, s.archive.recordBlockBefore, 12));
  EXPECT_EQ(r.archive.tailBefore, s.archive.tailBefore);
  ASSERT_EQ(r.archive.keys.size(), 2u);
  EXPECT_EQ(r.archive.keys[1], s.archive.keys[1]);
  EXPECT_EQ(r.archive.lengthAfter, 400);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].path, "Zandrel.exe");
  EXPECT_EQ(r.files[1].size, 0x100000000LL);
  EXPECT_EQ(r.files[1].kept, KeptAs::kHardLink);
  EXPECT_EQ(r.files[1].kind, ChangedFileKind::kFixedCopy);
}

// Receipts of the earlier versions differ only in what their digest of the
// archive after the run covers: each is read, told apart, and written back
// unchanged.
TEST(ReceiptFormatTest, AnOlderVersionIsReadAndToldApart) {
  for (char version : {'1', '2', '3', '4', '5'}) {
    SCOPED_TRACE(version);
    Bytes older = SampleBytes();
    older[7] = static_cast<std::uint8_t>(version);
    Reseal(older);
    Receipt r;
    ASSERT_EQ(DecodeReceipt(older.data(), older.size(), &r), ReceiptFault::kNone);
    EXPECT_EQ(r.version, version - '0');
    EXPECT_EQ(r.archive.lengthAfter, 400);
    EXPECT_TRUE(r.patch.name.empty() && r.patch.fromVersion.empty() && r.patch.toVersion.empty());
    Bytes again;
    ASSERT_TRUE(EncodeReceipt(r, &again));
    EXPECT_EQ(again, older);
  }
  Bytes current = SampleLabelledBytes();
  Receipt r;
  ASSERT_EQ(DecodeReceipt(current.data(), current.size(), &r), ReceiptFault::kNone);
  EXPECT_EQ(r.version, 6);
}

TEST(ReceiptFormatTest, ABegunRunWithoutArchive) {
  Receipt r;
  r.time = -1;
  Bytes expected;
  PutText(expected, "HVRCPT06");
  test::PutU32(expected, 0);
  test::PutU32(expected, 1);
  Put64(expected, 0xFFFFFFFFFFFFFFFFULL);
  test::PutFill(expected, 64, 0);
  test::PutU32(expected, 0);
  test::PutBytes(expected, {0, 0, 0});  // three empty labels: a patch without a manifest
  test::PutU32(expected, 0);
  Seal(expected);
  Bytes encoded;
  ASSERT_TRUE(EncodeReceipt(r, &encoded));
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(encoded.size(), 92u + 3 + 4 + 32);
  Receipt back;
  ASSERT_EQ(DecodeReceipt(encoded.data(), encoded.size(), &back), ReceiptFault::kNone);
  EXPECT_FALSE(back.complete);
  EXPECT_FALSE(back.hasArchive);
  EXPECT_TRUE(back.files.empty());
}

struct Damage {
  const char* name;
  void (*apply)(Bytes&);
  ReceiptFault fault;
};


const Damage kDamage[] = {
    {"cut to 20 bytes", [](Bytes& b) { b.resize(20); }, ReceiptFault::kTooShort},
    {"magic", [](Bytes& b) { b[2] = 'r'; }, ReceiptFault::kMagic},
    {"a version to come", [](Bytes& b) { b[7] = '7'; }, ReceiptFault::kMagic},
    {"version 0", [](Bytes& b) { b[7] = '0'; }, ReceiptFault::kMagic},
    {"cut by one byte", [](Bytes& b) { b.pop_back(); }, ReceiptFault::kLength},
    {"one more byte", [](Bytes& b) { b.push_back(0); }, ReceiptFault::kLength},
    {"a flipped bit in a path", [](Bytes& b) { b[b.size() - 40] ^= 1; }, ReceiptFault::kCheckValue},
    {"a flipped bit in the check value", [](Bytes& b) { b.back() ^= 0x80; }, ReceiptFault::kCheckValue},
    {"state 3", [](Bytes& b) { test::SetU32(b, 12, 3); Reseal(b); }, ReceiptFault::kState},
    {"unknown flag", [](Bytes& b) { test::SetU32(b, 88, 3); Reseal(b); }, ReceiptFault::kField},
    {"tail longer than the file", [](Bytes& b) { test::SetU32(b, 92 + 68, 0x7FFFFFF0); Reseal(b); },
     ReceiptFault::kField},
    {"tail not ending at the old length", [](Bytes& b) { test::SetU32(b, 92, 204); Reseal(b); },
     ReceiptFault::kField},
    {"complete without a length after", [](Bytes& b) { test::SetU32(b, 92 + 75 + 36, 0xFFFFFFFF); Reseal(b); },
     ReceiptFault::kField},
    {"kind 2", [](Bytes& b) { b[92 + 151] = 2; Reseal(b); }, ReceiptFault::kField},
    {"an added file kept", [](Bytes& b) { b[92 + 153] = 1; Reseal(b); }, ReceiptFault::kField},
    {"path longer than what is left", [](Bytes& b) { b[b.size() - 32 - 12] = 0xFF; Reseal(b); },
     ReceiptFault::kField},
    {"a byte behind the last entry", [](Bytes& b) { b.resize(b.size() - 32); b.push_back(0); Seal(b); },
     ReceiptFault::kField},
};

// The labels replaced by a name of n letters and two empty versions, with
// neither an archive section nor a file entry behind them.
void NameOfLetters(Bytes& b, std::uint8_t n) {
  b.resize(92);
  test::SetU32(b, 88, 0);
  Put8(b, n);
  test::PutFill(b, n, 'a');
  test::PutBytes(b, {0, 0, 0, 0, 0, 0});
  Seal(b);
}

// The labels of the current version, damaged.
const Damage kLabelDamage[] = {
    {"a version to come", [](Bytes& b) { b[7] = '7'; }, ReceiptFault::kMagic},
    {"a name longer than the receipt", [](Bytes& b) {
       b.resize(93);
       b[92] = 200;
       test::PutU32(b, 0);
       Seal(b);
     }, ReceiptFault::kField},
    {"a name of 129 bytes", [](Bytes& b) { NameOfLetters(b, 129); }, ReceiptFault::kField},
    {"a name of 33 characters", [](Bytes& b) { NameOfLetters(b, 33); }, ReceiptFault::kField},
    {"a version that is no UTF-8", [](Bytes& b) { b[100] = 0xFF; Reseal(b); }, ReceiptFault::kField},
    {"the last character of a version cut short", [](Bytes& b) { b[103] = 6; b.erase(b.begin() + 110); Reseal(b); },
     ReceiptFault::kField},
    {"a version running into the archive section", [](Bytes& b) { b[103] = 8; Reseal(b); },
     ReceiptFault::kField},
};

TEST(ReceiptFormatTest, RefusesDamageInTheOrderOfItsChecks) {
  for (const Damage& d : kDamage) {
    Bytes b = SampleBytes();
    d.apply(b);
    Receipt r;
    EXPECT_EQ(DecodeReceipt(b.data(), b.size(), &r), d.fault) << d.name;
  }
  for (const Damage& d : kLabelDamage) {
    Bytes b = SampleLabelledBytes();
    d.apply(b);
    Receipt r;
    EXPECT_EQ(DecodeReceipt(b.data(), b.size(), &r), d.fault) << d.name;
  }
  // Undamaged, the receipt those rows begin from.
  Bytes b = SampleLabelledBytes();
  NameOfLetters(b, 32);
  Receipt r;
  ASSERT_EQ(DecodeReceipt(b.data(), b.size(), &r), ReceiptFault::kNone);
  EXPECT_EQ(r.patch.name, std::string(32, 'a'));
  EXPECT_FALSE(r.hasArchive);
}

}  // namespace
}  // namespace halvint
