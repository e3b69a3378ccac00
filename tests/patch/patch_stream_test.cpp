#include "patch/patch_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/file_marks.h"
#include "support/mutations.h"
#include "support/record_runs.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::IndexEntries;
using test::Key;
using test::MakeRecord;
using test::RecordShape;
using Index = std::map<Bytes, std::int32_t>;

Bytes Records(std::initializer_list<RecordShape> records) {
  Bytes b;
  for (const RecordShape& r : records) test::PutRecord(b, r);
  return b;
}

class PatchStreamTest : public ::testing::Test {
 protected:
  void Write(const Bytes& b) { ASSERT_TRUE(test::WriteFileBytes(dir_.Join("Data.tmp"), b)); }
  // Reads a record back and checks it against its shape.
  void ExpectRecord(PatchStream& stream, std::int32_t offset, const RecordShape& r) {
    RecordHeader header{};
    std::uint8_t* data = nullptr;
    ASSERT_TRUE(stream.ReadRecord(offset, &header, &data));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(header.key.bytes, header.key.bytes + 16), r.key);
    EXPECT_EQ(header.length, static_cast<std::int32_t>(r.length));
    EXPECT_EQ(std::memcmp(header.opaque, r.opaque, 4), 0);
    EXPECT_EQ(Bytes(data, data + header.length), Bytes(r.length, r.dataByte));
    delete[] data;
  }

  test::TempDir dir_;
  test::CurrentDirectory inside_{dir_.path()};
};

TEST_F(PatchStreamTest, RecordsFollowOneAnother) {
  const RecordShape a = MakeRecord(Key(0x03), 10, 0xA0), b = MakeRecord(Key(0x01), 20, 0xB0, 25), c = MakeRecord(Key(0x02), 30, 0xC0);
  Bytes file = Records({a, b, c});
  ASSERT_EQ(file.size(), 156u);
  Write(file);
  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  EXPECT_NE(stream.handle(), kInvalidFileHandle);
  EXPECT_EQ(IndexEntries(stream.index), (Index{{Key(0x01), 42}, {Key(0x02), 94}, {Key(0x03), 0}}));
  EXPECT_TRUE(stream.index.Settled());
  // Out of file order, as the merge reads them.
  ExpectRecord(stream, 94, c);
  ExpectRecord(stream, 0, a);
  ExpectRecord(stream, 42, b);
}

TEST_F(PatchStreamTest, FilesWithoutAFirstRecord) {
  Bytes oneHeader = Records({MakeRecord(Key(0x01), 4, 0x11)});
  struct Row {
    const char* name;
    Bytes file;
  } rows[] = {
      {"empty", {}},
      {"31 bytes", Bytes(oneHeader.begin(), oneHeader.begin() + 31)},
      {"length 0", Records({MakeRecord(Key(0x01), 0, 0)})},
      {"length negative", [] {
         Bytes b = Records({MakeRecord(Key(0x01), 4, 0x11)});
         test::SetU32(b, 28, 0x80000000);
         return b;
       }()},
      {"sizeBound below length", Records({MakeRecord(Key(0x01), 4, 0x11, 3)})},
      {"magic in text order", [] {
         Bytes b = Records({MakeRecord(Key(0x01), 4, 0x11)});
         test::SetU32(b, 0, 0x19801013);
         return b;
       }()},
      {"end beyond 2^31 - 1", [] {
         Bytes b = Records({MakeRecord(Key(0x01), 4, 0x11)});
         test::SetU32(b, 24, 0x7FFFFFE0);
         test::SetU32(b, 28, 0x7FFFFFE0);
         return b;
       }()},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(row.file);
    PatchStream stream;
    EXPECT_FALSE(stream.Open(NativeFiles()));
    EXPECT_NE(stream.handle(), kInvalidFileHandle) << "the file stays open for Close";
    EXPECT_EQ(stream.index.Size(), 0u);
    stream.Close();
    EXPECT_EQ(stream.handle(), kInvalidFileHandle);
  }
}

TEST_F(PatchStreamTest, MissingOrHeldFile) {
  {
    PatchStream stream;
    EXPECT_FALSE(stream.Open(NativeFiles()));
    EXPECT_EQ(stream.handle(), kInvalidFileHandle);
    EXPECT_EQ(stream.index.Size(), 0u);
    stream.Close();
  }
  Write(Records({MakeRecord(Key(0x01), 4, 0x11)}));
  PatchStream first, second;
  ASSERT_TRUE(first.Open(NativeFiles()));
  EXPECT_FALSE(second.Open(NativeFiles()));
  EXPECT_EQ(second.handle(), kInvalidFileHandle);
  EXPECT_EQ(second.index.Size(), 0u);
}

TEST_F(PatchStreamTest, SizeBoundEqualToLengthIsValid) {
  const RecordShape a = MakeRecord(Key(0x00, 0x00), 7, 0x5A, 7);
  Write(Records({a}));
  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  EXPECT_EQ(IndexEntries(stream.index), (Index{{Bytes(16, 0x00), 0}}));
  ExpectRecord(stream, 0, a);
}

TEST_F(PatchStreamTest, LaterRecordOfAKeyWins) {
  const RecordShape first = MakeRecord(Key(0x44), 68, 0x01), second = MakeRecord(Key(0x44), 5, 0x02);
  Write(Records({first, second}));
  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  EXPECT_EQ(IndexEntries(stream.index), (Index{{Key(0x44), 100}}));
  ExpectRecord(stream, 100, second);
}

TEST_F(PatchStreamTest, ScanStopsAtTheFirstRecordThatDoesNotPass) {
  const RecordShape a = MakeRecord(Key(0x01), 3, 0x11), b = MakeRecord(Key(0x02), 5, 0x22), c = MakeRecord(Key(0x03), 2, 0x33);
  struct Row {
    const char* name;
    Bytes tail;  // behind a and b, at offset 72
  } rows[] = {
      {"a few bytes of garbage", Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02}},
      {"an invalid header, then a valid record", [&] {
         Bytes t = Records({MakeRecord(Key(0x09), 4, 0x99, 3), c});
         return t;
       }()},
      {"a valid record cut inside its header", [&] {
         Bytes t = Records({c});
         t.resize(31);
         return t;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = Records({a, b});
    file.insert(file.end(), row.tail.begin(), row.tail.end());
    Write(file);
    PatchStream stream;
    ASSERT_TRUE(stream.Open(NativeFiles()));
    EXPECT_EQ(IndexEntries(stream.index), (Index{{Key(0x01), 0}, {Key(0x02), 35}}));
    ExpectRecord(stream, 35, b);
  }
}

TEST_F(PatchStreamTest, TruncatedLastRecordIsIndexedButCannotBeRead) {
  const RecordShape a = MakeRecord(Key(0x01), 3, 0x11), b = MakeRecord(Key(0x02), 50, 0x22);
  Bytes file = Records({a, b});
  file.pop_back();
  Write(file);
  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  EXPECT_EQ(IndexEntries(stream.index), (Index{{Key(0x01), 0}, {Key(0x02), 35}}));
  ExpectRecord(stream, 0, a);

  // Its data, not a header (offset 1), behind the end of the file, negative.
  for (std::int32_t offset : {35, 1, 1000, -1}) {
    SCOPED_TRACE(offset);
    RecordHeader header{};
    std::uint8_t sentinel = 0;
    std::uint8_t* data = &sentinel;
    EXPECT_FALSE(stream.ReadRecord(offset, &header, &data));
    EXPECT_EQ(data, nullptr);
  }
  ExpectRecord(stream, 0, a);
}

TEST_F(PatchStreamTest, MarkedFileIsResetAndOpened) {
  Write(Records({MakeRecord(Key(0x01), 3, 0x11)}));
  const std::string path = dir_.Join("Data.tmp");
  ASSERT_TRUE(test::MarkReadOnlyHidden(path));
  ASSERT_TRUE(test::IsReadOnly(path));
#ifdef _WIN32
  ASSERT_TRUE(test::IsHidden(path));
#endif
  PatchStream stream;
  EXPECT_TRUE(stream.Open(NativeFiles()));
  EXPECT_EQ(stream.index.Size(), 1u);
  EXPECT_FALSE(test::IsReadOnly(path));
  EXPECT_FALSE(test::IsHidden(path));
}

TEST_F(PatchStreamTest, CloseEmptiesInEveryState) {
  Write(Records({MakeRecord(Key(0x01), 3, 0x11), MakeRecord(Key(0x02), 3, 0x11)}));
  PatchStream never;
  never.Close();
  EXPECT_EQ(never.handle(), kInvalidFileHandle);

  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  stream.Close();
  EXPECT_EQ(stream.handle(), kInvalidFileHandle);
  EXPECT_EQ(stream.index.Size(), 0u);
  RecordHeader header{};
  std::uint8_t* data = nullptr;
  EXPECT_FALSE(stream.ReadRecord(0, &header, &data));
  EXPECT_EQ(data, nullptr);
  stream.Close();
  // The file is free again.
  PatchStream again;
  EXPECT_TRUE(again.Open(NativeFiles()));
}

// Headers are scanned through a 1 MiB buffer from offset 0: a header ending
// at, crossing, or starting at the buffer's end, and records above 16 KiB.
TEST_F(PatchStreamTest, LongRunOfMixedRecordsIsIndexedWhole) {
  for (int delta : {-32, -31, -16, -1, 0}) {
    SCOPED_TRACE(delta);
    test::RecordRun run = test::MixedRun(0, (1 << 20) + delta);
    Bytes file;
    test::PutRun(file, run);
    Write(file);
    Index expected;
    for (std::size_t i = 0; i < run.records.size(); ++i)
      expected[run.records[i].key] = static_cast<std::int32_t>(run.offsets[i]);
    PatchStream stream;
    ASSERT_TRUE(stream.Open(NativeFiles()));
    EXPECT_EQ(IndexEntries(stream.index), expected);
    for (std::size_t i = run.records.size() - 14; i < run.records.size(); ++i)
      ExpectRecord(stream, static_cast<std::int32_t>(run.offsets[i]), run.records[i]);
  }
}

// The scan rules applied straight to the bytes.
Index Model(const Bytes& f) {
  Index index;
  std::int64_t offset = 0;
  const std::int64_t size = static_cast<std::int64_t>(f.size());
  while (offset + 32 <= size) {
    std::size_t at = static_cast<std::size_t>(offset);
    std::int32_t sizeBound = static_cast<std::int32_t>(test::GetU32(f, at + 24));
    std::int32_t length = static_cast<std::int32_t>(test::GetU32(f, at + 28));
    if (test::GetU32(f, at) != 0x13108019 || length <= 0 || sizeBound < length) break;
    std::int64_t next = offset + 32 + length;
    if (next > std::numeric_limits<std::int32_t>::max()) break;
    index[Bytes(f.begin() + offset + 4, f.begin() + offset + 20)] = static_cast<std::int32_t>(offset);
    offset = next;
  }
  return index;
}

TEST_F(PatchStreamTest, DamagedFilesAreReadByTheRules) {
  const std::uint32_t lengths[] = {10, 20, 1, 300, 9000, 33};
  Bytes valid;
  std::vector<std::size_t> fields;
  for (std::uint32_t i = 0; i < 6; ++i) {
    for (std::size_t field : {0, 4, 24, 28}) fields.push_back(valid.size() + field);
    test::PutRecord(valid, MakeRecord(Key(static_cast<std::uint8_t>(0x60 - i * 8), i % 3 == 1 ? 0 : 0xFF), lengths[i],
                                static_cast<std::uint8_t>(0xA0 + i)));
  }
  std::mt19937 random(2202);
  int accepted = 0, rejected = 0, truncated = 0;
  for (int round = 0; round < 2500; ++round) {
    Bytes file = test::Mutate(valid, fields, random);
    // A new file each round: rewriting one in place makes some file systems
    // flush it on close.
    std::remove("Data.tmp");
    Write(file);
    Index expected = Model(file);
    PatchStream stream;
    ASSERT_EQ(stream.Open(NativeFiles()), !expected.empty()) << "round " << round;
    ASSERT_EQ(IndexEntries(stream.index), expected) << "round " << round;
    (expected.empty() ? rejected : accepted)++;
    for (const auto& entry : expected) {
      std::size_t at = static_cast<std::size_t>(entry.second);
      std::int64_t length = static_cast<std::int32_t>(test::GetU32(file, at + 28));
      bool whole = at + 32 + length <= file.size();
      RecordHeader header{};
      std::uint8_t* data = nullptr;
      ASSERT_EQ(stream.ReadRecord(entry.second, &header, &data), whole) << "round " << round;
      ASSERT_EQ(data != nullptr, whole);
      if (!whole) {
        ++truncated;
        continue;
      }
      EXPECT_EQ(Bytes(data, data + length), Bytes(file.begin() + at + 32, file.begin() + at + 32 + length));
      delete[] data;
    }
  }
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(rejected, 100);
  EXPECT_GT(truncated, 100);
}

}  // namespace
}  // namespace halvint
