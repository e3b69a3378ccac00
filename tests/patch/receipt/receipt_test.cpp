// The receipt's bytes, checked against layouts written out here field by
// field, and the store that keeps receipts in the game directory.
#include "patch/receipt/receipt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "patch/receipt/receipt_store.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;

void Put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put64(Bytes& b, std::uint64_t v) {
  test::PutU32(b, static_cast<std::uint32_t>(v));
  test::PutU32(b, static_cast<std::uint32_t>(v >> 32));
}
void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void PutDigestOf(Bytes& b, std::uint8_t fill) { test::PutFill(b, 32, fill); }
// The length at 8 and the check value behind everything, as a writer must set them.
void Seal(Bytes& b) {
  test::SetU32(b, 8, static_cast<std::uint32_t>(b.size() + 32));
  Sha256Digest check = Sha256Of(b.data(), b.size());
  b.insert(b.end(), check.begin(), check.end());
}
// Damage to the body is sealed again where the row is about a later test.
void Reseal(Bytes& b) {
  b.resize(b.size() - 32);
  Seal(b);
}
Sha256Digest Filled(std::uint8_t fill) {
  Sha256Digest d;
  d.fill(fill);
  return d;
}

// A complete run: two keys appended behind a three-byte tail, one file added
// and one replaced with its old contents kept by a link.
Receipt SampleReceipt() {
  Receipt r;
  r.complete = true;
  r.time = 0x0000000165F0A1B2;
  r.patchIdentity = Filled(0x11);
  r.looseFileList = Filled(0x22);
  r.hasArchive = true;
  ArchiveChange& a = r.archive;
  a.lengthBefore = 203;
  for (int i = 0; i < 48; ++i) a.headerBefore[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 12; ++i) a.recordBlockBefore[i] = static_cast<std::uint8_t>(0xC0 + i);
  a.appendOffset = 200;
  a.tailBefore = {0xF1, 0xF2, 0xF3};
  RecordKey k1{}, k2{};
  k1.bytes[0] = 0x01;
  k2.bytes[15] = 0xFE;
  a.keys = {k1, k2};
  a.lengthAfter = 400;
  a.after = Filled(0x33);
  ChangedFile added;
  added.kind = ChangedFileKind::kLooseFile;
  added.action = FileAction::kAdded;
  added.size = 5;
  added.written = Filled(0x44);
  added.path = "New\\a.txt";
  ChangedFile replaced;
  replaced.kind = ChangedFileKind::kFixedCopy;
  replaced.action = FileAction::kReplaced;
  replaced.kept = KeptAs::kHardLink;
  replaced.size = 0x100000000LL;
  replaced.written = Filled(0x55);
  replaced.path = "Zandrel.exe";
  r.files = {added, replaced};
  return r;
}

Bytes SampleBytes() {
  Bytes b;
  PutText(b, "HVRCPT04");
  test::PutU32(b, 0);           // 8: length, sealed below
  test::PutU32(b, 2);           // 12: complete
  Put64(b, 0x0000000165F0A1B2);  // 16: time
  PutDigestOf(b, 0x11);         // 24: Data.tmp
  PutDigestOf(b, 0x22);         // 56: loose-file list
  test::PutU32(b, 1);           // 88: archive section follows
  test::PutU32(b, 203);         // archive: length before
  for (int i = 0; i < 48; ++i) Put8(b, static_cast<std::uint8_t>(i));
  for (int i = 0; i < 12; ++i) Put8(b, static_cast<std::uint8_t>(0xC0 + i));
  test::PutU32(b, 200);         // appendOffset
  test::PutU32(b, 3);           // tail length
  test::PutBytes(b, {0xF1, 0xF2, 0xF3});
  test::PutU32(b, 2);           // keys
  test::PutBytes(b, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  test::PutBytes(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE});
  test::PutU32(b, 400);         // length after
  PutDigestOf(b, 0x33);
  test::PutU32(b, 2);           // files
  test::PutBytes(b, {0, 0, 0, 0});
  Put64(b, 5);
  PutDigestOf(b, 0x44);
  Put16(b, 9);
  PutText(b, "New\\a.txt");
  test::PutBytes(b, {1, 1, 1, 0});
  Put64(b, 0x100000000ULL);
  PutDigestOf(b, 0x55);
  Put16(b, 11);
  PutText(b, "Zandrel.exe");
  Seal(b);
  return b;
}

TEST(ReceiptFormatTest, EncodesTheLayoutFieldByField) {
  Bytes encoded;
  ASSERT_TRUE(EncodeReceipt(SampleReceipt(), &encoded));
  EXPECT_EQ(encoded, SampleBytes());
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
  for (char version : {'1', '2', '3'}) {
    SCOPED_TRACE(version);
    Bytes older = SampleBytes();
    older[7] = static_cast<std::uint8_t>(version);
    Reseal(older);
    Receipt r;
    ASSERT_EQ(DecodeReceipt(older.data(), older.size(), &r), ReceiptFault::kNone);
    EXPECT_EQ(r.version, version - '0');
    EXPECT_EQ(r.archive.lengthAfter, 400);
    Bytes again;
    ASSERT_TRUE(EncodeReceipt(r, &again));
    EXPECT_EQ(again, older);
  }
  Bytes current = SampleBytes();
  Receipt r;
  ASSERT_EQ(DecodeReceipt(current.data(), current.size(), &r), ReceiptFault::kNone);
  EXPECT_EQ(r.version, 4);
}

TEST(ReceiptFormatTest, ABegunRunWithoutArchive) {
  Receipt r;
  r.time = -1;
  Bytes expected;
  PutText(expected, "HVRCPT04");
  test::PutU32(expected, 0);
  test::PutU32(expected, 1);
  Put64(expected, 0xFFFFFFFFFFFFFFFFULL);
  test::PutFill(expected, 64, 0);
  test::PutU32(expected, 0);
  test::PutU32(expected, 0);
  Seal(expected);
  Bytes encoded;
  ASSERT_TRUE(EncodeReceipt(r, &encoded));
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(encoded.size(), 92u + 4 + 32);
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
    {"a version to come", [](Bytes& b) { b[7] = '5'; }, ReceiptFault::kMagic},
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

TEST(ReceiptFormatTest, RefusesDamageInTheOrderOfItsChecks) {
  for (const Damage& d : kDamage) {
    Bytes b = SampleBytes();
    d.apply(b);
    Receipt r;
    EXPECT_EQ(DecodeReceipt(b.data(), b.size(), &r), d.fault) << d.name;
  }
}

TEST(ReceiptStoreTest, WritesReadsAndListsNewestFirstInAHiddenFolder) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  EXPECT_TRUE(store.List().empty());
  EXPECT_EQ(store.NextNumber(), 1u);
  Receipt r = SampleReceipt();
  ASSERT_TRUE(store.Write(1, r)) << store.Problem();
  r.time = 77;
  ASSERT_TRUE(store.Write(2, r));
  r.complete = false;
  ASSERT_TRUE(store.Write(2, r));  // a later state of the same run replaces the earlier one
  EXPECT_EQ(store.List(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(store.NextNumber(), 3u);
  EXPECT_TRUE(game.Exists(".halvint/00000001.receipt"));
  EXPECT_EQ(test::ReadFileBytes(game.Join(".halvint/00000001.receipt")), SampleBytes());

  Receipt back;
  ReceiptFault fault;
  ASSERT_TRUE(store.Read(2, &back, &fault));
  EXPECT_EQ(back.time, 77);
  EXPECT_FALSE(back.complete);
  const ReceiptRead read = store.ReadReceipt(2);
  EXPECT_TRUE(read.readable);
  EXPECT_FALSE(read.fileUnreadable);
  EXPECT_EQ(read.receipt.time, 77);
  EXPECT_EQ(read.fault, "");

  // Nothing but the receipts is left in the folder: no temporary copy.
  int entries = 0;
  DirectoryEntry entry;
  FindHandle search = NativeFiles().FindFirst((store.Folder() + "\\*").c_str(), &entry);
  ASSERT_NE(search, kInvalidFindHandle);
  do {
    if (std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0) ++entries;
  } while (NativeFiles().FindNext(search, &entry));
  NativeFiles().FindClose(search);
  EXPECT_EQ(entries, 2);

  // The folder is hidden: by its attribute on Windows, by its name elsewhere.
  bool found = false;
  search = NativeFiles().FindFirst((game.path() + "\\*").c_str(), &entry);
  ASSERT_NE(search, kInvalidFindHandle);
  do {
    if (std::strcmp(entry.name, ".halvint") != 0) continue;
    found = true;
#ifdef _WIN32
    EXPECT_NE(entry.attributes & kAttributeHidden, 0u);
#endif
  } while (NativeFiles().FindNext(search, &entry));
  NativeFiles().FindClose(search);
  EXPECT_TRUE(found);
}

TEST(ReceiptStoreTest, ADamagedReceiptIsNamedNotTrusted) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  ASSERT_TRUE(store.Write(4, SampleReceipt()));
  Bytes b = test::ReadFileBytes(game.Join(".halvint/00000004.receipt"));
  b.resize(b.size() / 2);
  ASSERT_TRUE(test::WriteFileBytes(game.Join(".halvint/00000004.receipt"), b));
  Receipt r;
  ReceiptFault fault;
  EXPECT_FALSE(store.Read(4, &r, &fault));
  EXPECT_EQ(fault, ReceiptFault::kLength);
  EXPECT_FALSE(store.Read(5, &r, &fault));
  EXPECT_EQ(fault, ReceiptFault::kNone);
  // In words: the rule it breaks, or that the file itself cannot be read.
  const ReceiptRead damaged = store.ReadReceipt(4);
  EXPECT_FALSE(damaged.readable);
  EXPECT_FALSE(damaged.fileUnreadable);
  EXPECT_EQ(damaged.fault, "its recorded length is not the file's: it was cut short or extended");
  const ReceiptRead missing = store.ReadReceipt(5);
  EXPECT_FALSE(missing.readable);
  EXPECT_TRUE(missing.fileUnreadable);
  EXPECT_EQ(missing.fault, "it cannot be read");
}

TEST(ReceiptStoreTest, ForgetDropsTheReceiptAndItsKeptFiles) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  Receipt r = SampleReceipt();
  ASSERT_TRUE(store.Write(1, r));
  ASSERT_TRUE(game.Write(".halvint/00000001-00001.kept", "old launcher"));
  EXPECT_EQ(store.BytesKept(1), static_cast<std::int64_t>(SampleBytes().size() + 12));
  ASSERT_TRUE(store.Forget(1));
  EXPECT_FALSE(game.Exists(".halvint/00000001.receipt"));
  EXPECT_FALSE(game.Exists(".halvint/00000001-00001.kept"));
  EXPECT_TRUE(store.List().empty());
}

}  // namespace
}  // namespace halvint
