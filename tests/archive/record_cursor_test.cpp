// The walk over records back to back that every reader of a run of records
// uses: where it stops and why, and that it steps over the data of records
// that lie far apart instead of reading it.
#include "archive/record_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::Key;
using test::MakeRecord;
using test::PutRecord;

// A header written out field by field, for lengths whose data is not there.
void PutHeader(Bytes& b, std::uint8_t keyByte, std::uint32_t sizeBound, std::uint32_t length) {
  test::PutU32(b, 0x13108019);
  Bytes key = Key(keyByte);
  b.insert(b.end(), key.begin(), key.end());
  test::PutFill(b, 4, 0xEE);
  test::PutU32(b, sizeBound);
  test::PutU32(b, length);
}

// Every byte the walk brings in.
class CountingFiles : public FileSystemWrapper {
 public:
  CountingFiles() : FileSystemWrapper(NativeFiles()) {}
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    bool read = FileSystemWrapper::Read(h, b, n, t);
    if (read) brought += *t;
    return read;
  }
  std::uint64_t brought = 0;
};

struct CursorCase {
  const char* name;
  std::function<Bytes()> file;
  std::int64_t first;
  bool checked;                       // Next, or NextUnchecked
  std::vector<std::int64_t> offsets;  // of the records the walk takes
  RecordCursor::Stop stop;
  std::int64_t stopAt;
  HeaderFault fault;
  std::uint64_t broughtAtMost;  // 0: not looked at
};

Bytes ThreeRecords() {
  Bytes b;  // 0 length 5, 37 length 1, 70 length 300, 402 end
  PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
  PutRecord(b, MakeRecord(Key(0x10), 1, 0x22));
  PutRecord(b, MakeRecord(Key(0x20), 300, 0x33));
  return b;
}

const CursorCase kCases[] = {
    {"RunToTheEndOfTheFile", ThreeRecords, 0, true, {0, 37, 70}, RecordCursor::Stop::kUnreadable, 402,
     HeaderFault::kNone, 0},
    {"FromAnArchivesRecordBlockToItsFileInfoBlock",
     [] {
       test::ArchiveShape shape;
       shape.records = {MakeRecord(Key(0x30), 5, 0x11), MakeRecord(Key(0x10), 1, 0x22)};
       shape.fileInfoData = Bytes(20, 'i');  // a block as long as a record header
       return test::BuildArchive(shape);      // records at 60 and 97, "FINF" at 130
     },
     60, true, {60, 97}, RecordCursor::Stop::kInvalidHeader, 130, HeaderFault::kMagic, 0},
    {"LastRecordCutShortIsTakenThenTheWalkEnds",
     [] {
       Bytes b = ThreeRecords();
       b.resize(70 + 32 + 10);  // the last record's data ends 290 bytes early
       return b;
     },
     0, true, {0, 37, 70}, RecordCursor::Stop::kUnreadable, 402, HeaderFault::kNone, 0},
    {"HeaderCutShort",
     [] {
       Bytes b = ThreeRecords();
       b.resize(70 + 31);
       return b;
     },
     0, true, {0, 37}, RecordCursor::Stop::kUnreadable, 70, HeaderFault::kNone, 0},
    {"LengthZero",
     [] {
       Bytes b;
       PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
       PutRecord(b, MakeRecord(Key(0x10), 0, 0x22));
       PutRecord(b, MakeRecord(Key(0x20), 1, 0x33));
       return b;
     },
     0, true, {0}, RecordCursor::Stop::kInvalidHeader, 37, HeaderFault::kLength, 0},
    {"SizeBoundBelowLength",
     [] {
       Bytes b;
       PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
       PutRecord(b, MakeRecord(Key(0x10), 4, 0x22, 3));
       return b;
     },
     0, true, {0}, RecordCursor::Stop::kInvalidHeader, 37, HeaderFault::kSizeBound, 0},
    {"UncheckedTakesWhatIsThere",
     [] {
       Bytes b;  // 0 length 5, 37 length 0, 69 length 1, 102 end
       PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
       PutRecord(b, MakeRecord(Key(0x10), 0, 0x22));
       PutRecord(b, MakeRecord(Key(0x20), 1, 0x33));
       return b;
     },
     0, false, {0, 37, 69}, RecordCursor::Stop::kUnreadable, 102, HeaderFault::kNone, 0},
    {"EndPastTheOffsetLimit",
     [] {
       Bytes b;  // 37 + 32 + 0x7FFFFFBB = 2^31
       PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
       PutHeader(b, 0x10, 0x7FFFFFBB, 0x7FFFFFBB);
       return b;
     },
     0, true, {0}, RecordCursor::Stop::kPastOffsetLimit, 37, HeaderFault::kNone, 0},
    {"EndJustBelowTheOffsetLimit",
     [] {
       Bytes b;  // 37 + 32 + 0x7FFFFFBA = 2^31 - 1: taken, and nothing is there
       PutRecord(b, MakeRecord(Key(0x30), 5, 0x11));
       PutHeader(b, 0x10, 0x7FFFFFBA, 0x7FFFFFBA);
       return b;
     },
     0, true, {0, 37}, RecordCursor::Stop::kUnreadable, 0x7FFFFFFF, HeaderFault::kNone, 0},
    {"RecordsFarApartAreSteppedOver",
     [] {
       Bytes b;  // three records of 1 MiB: the first page, then each header alone
       for (std::uint8_t i = 0; i < 3; ++i) PutRecord(b, MakeRecord(Key(i), 1 << 20, i));
       return b;
     },
     0, true, {0, (1 << 20) + 32, 2 * ((1 << 20) + 32)}, RecordCursor::Stop::kUnreadable, 3 * ((1 << 20) + 32),
     HeaderFault::kNone, 4096 + 2 * 32},
    {"EmptyFile", [] { return Bytes{}; }, 0, true, {}, RecordCursor::Stop::kUnreadable, 0, HeaderFault::kNone, 0},
};

class RecordCursorWalk : public ::testing::TestWithParam<CursorCase> {};

TEST_P(RecordCursorWalk, TakesTheRecordsAndStopsWhereAndWhyItShould) {
  const CursorCase& c = GetParam();
  const Bytes file = c.file();
  test::TempDir dir;
  const std::string path = dir.Join("run.bin");
  ASSERT_TRUE(test::WriteFileBytes(path, file));
  CountingFiles files;
  FileHandle handle = files.OpenExclusiveRead(path.c_str());
  ASSERT_NE(handle, kInvalidFileHandle);
  RecordCursor cursor(files, handle, c.first, static_cast<std::int64_t>(file.size()) - c.first);
  std::vector<std::int64_t> offsets;
  while (c.checked ? cursor.Next() : cursor.NextUnchecked()) {
    offsets.push_back(cursor.Offset());
    // The header as the file holds it, at the record's offset.
    ASSERT_LE(static_cast<std::size_t>(cursor.Offset()) + 32, file.size());
    EXPECT_EQ(Bytes(cursor.Bytes(), cursor.Bytes() + 32),
              Bytes(file.begin() + cursor.Offset(), file.begin() + cursor.Offset() + 32));
    EXPECT_EQ(static_cast<std::uint32_t>(cursor.Header().length), test::GetU32(file, cursor.Offset() + 28));
    ASSERT_LE(offsets.size(), 8u);
  }
  files.Close(handle);
  EXPECT_EQ(offsets, c.offsets);
  EXPECT_EQ(cursor.Why(), c.stop);
  EXPECT_EQ(cursor.At(), c.stopAt);
  EXPECT_EQ(cursor.Fault(), c.fault);
  EXPECT_FALSE(cursor.ReadFailed());
  if (c.broughtAtMost) {
    EXPECT_LE(files.brought, c.broughtAtMost);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RecordCursorWalk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

// A read that fails is no end of the file: the walk says which it met.
TEST(RecordCursor, AFailedReadIsToldFromTheEnd) {
  const Bytes file = ThreeRecords();
  test::TempDir dir;
  const std::string path = dir.Join("run.bin");
  ASSERT_TRUE(test::WriteFileBytes(path, file));
  test::FaultyFileSystem files;
  FileHandle handle = files.OpenExclusiveRead(path.c_str());
  ASSERT_NE(handle, kInvalidFileHandle);
  RecordCursor cursor(files, handle, 0, static_cast<std::int64_t>(file.size()));
  files.Arm(test::Call::kRead, files.Count(test::Call::kRead) + 1);
  EXPECT_FALSE(cursor.Next());
  EXPECT_TRUE(files.Fired());
  EXPECT_EQ(cursor.Why(), RecordCursor::Stop::kUnreadable);
  EXPECT_TRUE(cursor.ReadFailed());
  EXPECT_EQ(cursor.At(), 0);
  files.Close(handle);
}

}  // namespace
}  // namespace halvint
