#include "archive/archive_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/exact_io.h"
#include "archive/key_filter.h"
#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/file_marks.h"
#include "support/record_runs.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::Call;
using test::Fault;
using test::IndexEntries;
using test::Key;
using test::MakeRecord;
using test::RecordShape;
using test::SetU32;

RecordHeader HeaderOf(const RecordShape& r) {
  RecordHeader h;
  h.magic = r.magic;
  h.key = test::RecordKeyOf(r.key);
  std::memcpy(h.opaque, r.opaque, 4);
  h.sizeBound = static_cast<std::int32_t>(r.sizeBound < 0 ? r.length : r.sizeBound);
  h.length = static_cast<std::int32_t>(r.length);
  return h;
}

// The archive most tests start from:
//   0 header (recordBlockOffset 48, fileInfoOffset 462)   48 record block (size 414, count 3)
//   60 key 30.. length 5   97 key 10.. length 1   130 key 20.. length 300
//   462 file-info header (dataSize 5, sizeBound 5, value at 16: 7)   482 "info!"   487 end of file
constexpr std::int32_t kRecord1 = 60, kRecord2 = 97, kRecord3 = 130, kEnd = 462, kFileSize = 487;

test::ArchiveShape BaseShape() {
  test::ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x30), 5, 0x11), MakeRecord(Key(0x10), 1, 0x22), MakeRecord(Key(0x20), 300, 0x33)};
  return shape;
}

// The two ways through AppendRecord and Finalize; a merge that completes
// leaves the same bytes either way.
enum class Merge { kInPlace, kProtected };
constexpr Merge kBothMerges[] = {Merge::kInPlace, Merge::kProtected};
const char* Name(Merge merge) { return merge == Merge::kInPlace ? "in place" : "protected"; }

class ArchiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Join("Data.zrk");
    base_ = test::BuildArchive(BaseShape());
    ASSERT_EQ(test::EndOfRecords(BaseShape()), static_cast<std::uint32_t>(kEnd));
    ASSERT_EQ(base_.size(), static_cast<std::size_t>(kFileSize));
  }
  void Write(const Bytes& b) { ASSERT_TRUE(test::WriteFileBytes(path_, b)); }
  Bytes OnDisk() const { return test::ReadFileBytes(path_); }
  // Finalize with nothing appended, by either form, turns file into expected.
  void ExpectFinalizeAlone(const Bytes& file, const Bytes& expected) {
    for (Merge merge : kBothMerges) {
      SCOPED_TRACE(Name(merge));
      Write(file);
      {
        ArchiveFile archive(NativeFiles());
        std::optional<ArchiveMerge> merging;
        OpenForAppend(archive, merging, merge);
        EXPECT_TRUE(merging->Finalize());
      }
      EXPECT_EQ(OnDisk(), expected);
    }
  }
  // Open as the patch worker does before appending; a protected merge is
  // told how many bytes of records will follow.
  void OpenForAppend(ArchiveFile& archive, std::optional<ArchiveMerge>& merging, Merge merge = Merge::kInPlace,
                     std::int32_t plannedBytes = 0) {
    bool opened = false;
    const bool open = archive.Open(path_.c_str(), opened);
    SeekExact(NativeFiles(), archive.handle(), archive.endOffset);
    // Always there, so that a failed open fails the calls on it and no more.
    merging.emplace(merge == Merge::kProtected ? archive.BeginMerge(plannedBytes) : archive.BeginMergeInPlace());
    ASSERT_TRUE(open);
    ASSERT_TRUE(merging->Begun());
  }

  test::TempDir dir_;
  std::string path_;
  Bytes base_;
};

TEST_F(ArchiveFileTest, MissingFileOrAFolder) {
  ASSERT_TRUE(dir_.MakeDir("Data.zrk.d"));
  for (const char* name : {"nothing.zrk", "Data.zrk.d"}) {
    SCOPED_TRACE(name);
    ArchiveFile archive(NativeFiles());
    bool opened = true;
    ArchiveDiagnosis diagnosis;
    EXPECT_FALSE(archive.Open(dir_.Join(name).c_str(), opened, &diagnosis));
    EXPECT_FALSE(opened);
    // A folder is refused as no file: access denied on Windows, no regular file here.
    if (std::string(name) == "nothing.zrk")
      EXPECT_EQ(diagnosis.refusal, OpenRefusal::kMissing);
    else
      EXPECT_TRUE(diagnosis.refusal == OpenRefusal::kAccessDenied || diagnosis.refusal == OpenRefusal::kOther);
    EXPECT_EQ(diagnosis.failure, "");
    EXPECT_EQ(archive.handle(), kInvalidFileHandle);
    EXPECT_EQ(archive.endOffset, -1);
    EXPECT_EQ(archive.index.Size(), 0u);
    archive.Close();
    archive.Close();
    EXPECT_EQ(archive.handle(), kInvalidFileHandle);
  }
}

TEST_F(ArchiveFileTest, OpenRules) {
  const std::uint32_t kPastEnd = 0x7FFFFFFFu - kRecord3 - 32 + 1;  // third record ends at 2^31
  struct Row {
    const char* name;
    std::function<void(Bytes&)> change;
    bool result;
    std::size_t indexSize;  // what Open leaves in place
    std::int32_t endOffset;
  } rows[] = {
      {"unchanged", [](Bytes&) {}, true, 3, kEnd},
      {"empty file", [](Bytes& b) { b.clear(); }, false, 0, -1},
      {"47 bytes", [](Bytes& b) { b.resize(47); }, false, 0, -1},
      {"ZRK1 stored in text order", [](Bytes& b) { SetU32(b, 0, 0x314B525A); }, false, 0, -1},
      {"recordBlockOffset 0", [](Bytes& b) { SetU32(b, 24, 0); }, false, 0, -1},
      {"recordBlockOffset -1", [](Bytes& b) { SetU32(b, 24, 0xFFFFFFFF); }, false, 0, -1},
      {"recordBlockOffset top bit", [](Bytes& b) { SetU32(b, 24, 0x80000000); }, false, 0, -1},
      {"recordBlockOffset behind the end", [](Bytes& b) { SetU32(b, 24, 5000); }, false, 0, -1},
      {"fileInfoOffset 0", [](Bytes& b) { SetU32(b, 28, 0); }, false, 0, -1},
      {"fileInfoOffset negative", [](Bytes& b) { SetU32(b, 28, 0x80000001); }, false, 0, -1},
      {"MD5H stored in text order", [](Bytes& b) { SetU32(b, 48, 0x4835444D); }, false, 0, -1},
      {"count 0", [](Bytes& b) { SetU32(b, 56, 0); }, false, 0, -1},
      {"count negative", [](Bytes& b) { SetU32(b, 56, 0xFFFFFFFD); }, false, 0, -1},
      {"size 0", [](Bytes& b) { SetU32(b, 52, 0); }, false, 0, -1},
      {"size negative", [](Bytes& b) { SetU32(b, 52, 0x80000000); }, false, 0, -1},
      {"size not matching the records", [](Bytes& b) { SetU32(b, 52, 1); }, true, 3, kEnd},
      {"count below the records", [](Bytes& b) { SetU32(b, 56, 2); }, true, 2, kRecord3},
      {"count above the records", [](Bytes& b) { SetU32(b, 56, 4); }, false, 3, kEnd},
      {"first record magic", [](Bytes& b) { SetU32(b, kRecord1, 0x13108018); }, false, 0, -1},
      {"second record length 0", [](Bytes& b) { SetU32(b, kRecord2 + 28, 0); }, false, 1, kRecord2},
      {"second record length negative", [](Bytes& b) { SetU32(b, kRecord2 + 28, 0x80000000); }, false, 1, kRecord2},
      {"third record sizeBound length - 1", [](Bytes& b) { SetU32(b, kRecord3 + 24, 299); }, false, 2, kRecord3},
      {"third record sizeBound negative", [](Bytes& b) { SetU32(b, kRecord3 + 24, 0xFFFFFFFF); }, false, 2, kRecord3},
      {"third record ends at 2^31 - 1",
       [=](Bytes& b) {
         SetU32(b, kRecord3 + 24, kPastEnd - 1);
         SetU32(b, kRecord3 + 28, kPastEnd - 1);
       },
       true, 3, 0x7FFFFFFF},
      {"third record ends at 2^31",
       [=](Bytes& b) {
         SetU32(b, kRecord3 + 24, kPastEnd);
         SetU32(b, kRecord3 + 28, kPastEnd);
       },
       false, 2, kRecord3},
      {"FINF stored in text order", [](Bytes& b) { SetU32(b, kEnd, 0x464E4946); }, false, 3, kEnd},
      {"fileInfoOffset one byte off", [](Bytes& b) { SetU32(b, 28, kEnd + 1); }, false, 3, kEnd},
      {"fileInfoOffset at the end of the file", [](Bytes& b) { SetU32(b, 28, kFileSize); }, false, 3, kEnd},
      {"file-info value at 16 is 0", [](Bytes& b) { SetU32(b, kEnd + 16, 0); }, false, 3, kEnd},
      {"file-info value at 16 negative", [](Bytes& b) { SetU32(b, kEnd + 16, 0x80000000); }, false, 3, kEnd},
      {"dataSize 0", [](Bytes& b) { SetU32(b, kEnd + 4, 0); }, false, 3, kEnd},
      {"dataSize negative", [](Bytes& b) { SetU32(b, kEnd + 4, 0xFFFFFFFF); }, false, 3, kEnd},
      {"file-info sizeBound dataSize - 1", [](Bytes& b) { SetU32(b, kEnd + 12, 4); }, false, 3, kEnd},
      {"file-info sizeBound negative", [](Bytes& b) { SetU32(b, kEnd + 12, 0x80000000); }, false, 3, kEnd},
      {"file-info sizeBound above dataSize", [](Bytes& b) { SetU32(b, kEnd + 12, 6); }, true, 3, kEnd},
      {"file-info data one byte short", [](Bytes& b) { b.pop_back(); }, false, 3, kEnd},
      {"dataSize beyond 2 GiB",
       [](Bytes& b) {
         SetU32(b, kEnd + 4, 0x7FFFFFFF);
         SetU32(b, kEnd + 12, 0x7FFFFFFF);
       },
       false, 3, kEnd},
      {"bytes behind the file-info data", [](Bytes& b) { b.insert(b.end(), 100, 0xEE); }, true, 3, kEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = base_;
    row.change(file);
    Write(file);
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    EXPECT_EQ(archive.Open(path_.c_str(), opened), row.result);
    EXPECT_TRUE(opened);
    EXPECT_NE(archive.handle(), kInvalidFileHandle);
    EXPECT_EQ(archive.index.Size(), row.indexSize);
    EXPECT_TRUE(archive.index.Settled()) << "lookups in what Open left would be slow";
    EXPECT_EQ(archive.endOffset, row.endOffset);
    if (row.result) {
      ASSERT_NE(archive.fileInfoData, nullptr);
      EXPECT_EQ(Bytes(archive.fileInfoData, archive.fileInfoData + archive.fileInfoSize),
                (Bytes{'i', 'n', 'f', 'o', '!'}));
      EXPECT_EQ(archive.recordBlock.count, row.indexSize == 2 ? 2 : 3);
    }
    archive.Close();
    EXPECT_EQ(archive.handle(), kInvalidFileHandle);
    EXPECT_EQ(archive.fileInfoData, nullptr);
    EXPECT_EQ(archive.index.Size(), 0u);
    archive.Close();
    EXPECT_EQ(OnDisk(), file) << "opening wrote to the file";
  }
}

// Every read or seek that fails or falls short of the bytes needed fails Open
// with the file open and leaves what was filled in so far for Close.
TEST_F(ArchiveFileTest, FailedCallsInOpenLeaveTheirStateForClose) {
  Write(base_);
  bool sawDataHeld = false;
  for (Call call : {Call::kRead, Call::kSeek}) {
    for (Fault fault : {Fault::kFail, Fault::kShort}) {
      if (call == Call::kSeek && fault == Fault::kShort) continue;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << " fault "
                                          << static_cast<int>(fault) << " n " << n);
        ASSERT_LT(n, 100);
        test::FaultyFileSystem files;
        files.Arm(call, n, fault);
        ArchiveFile archive(files);
        bool opened = false;
        bool result = archive.Open(path_.c_str(), opened);
        if (!files.Fired()) {
          EXPECT_TRUE(result);
          EXPECT_GE(n, 3);
          break;
        }
        EXPECT_TRUE(opened);
        EXPECT_NE(archive.handle(), kInvalidFileHandle);
        if (result) {
          // A short read of a buffer that still holds every byte needed.
          EXPECT_EQ(fault, Fault::kShort);
          EXPECT_EQ(archive.index.Size(), 3u);
          EXPECT_EQ(archive.endOffset, kEnd);
        } else if (archive.fileInfoData) {
          sawDataHeld = true;
          EXPECT_EQ(archive.fileInfoSize, 5);
          EXPECT_EQ(archive.index.Size(), 3u);
          EXPECT_EQ(archive.endOffset, kEnd);
        }
        archive.Close();
        EXPECT_EQ(archive.handle(), kInvalidFileHandle);
        EXPECT_EQ(archive.fileInfoData, nullptr);
      }
    }
  }
  EXPECT_TRUE(sawDataHeld) << "no failure came after the file-info data was allocated";
  EXPECT_EQ(OnDisk(), base_);
}

TEST_F(ArchiveFileTest, DuplicateKeysIndexTheLaterRecord) {
  test::ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x77), 8, 1), MakeRecord(Key(0x01), 2, 2), MakeRecord(Key(0x77), 3, 3)};
  Write(test::BuildArchive(shape));
  ArchiveFile archive(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(archive.Open(path_.c_str(), opened));
  // 60: key 77 (40 bytes), 100: key 01 (34 bytes), 134: key 77 again.
  EXPECT_EQ(IndexEntries(archive.index), (std::map<Bytes, std::int32_t>{{Key(0x01), 100}, {Key(0x77), 134}}));
  EXPECT_EQ(archive.recordBlock.count, 3);
  EXPECT_EQ(archive.endOffset, 134 + 35);
}

// A merge asks only after the patch's keys: with a filter, the open indexes
// those the archive holds (the later of two equal ones), and still reads and
// checks every record.
TEST_F(ArchiveFileTest, AFilteredOpenIndexesOnlyTheKeysAskedAfterAndChecksEveryRecord) {
  test::ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x77), 8, 1), MakeRecord(Key(0x01), 2, 2), MakeRecord(Key(0x40), 4, 3),
                   MakeRecord(Key(0x77), 3, 4)};
  KeyIndex wanted;
  for (std::uint8_t k : {0x77, 0x40, 0x99}) wanted.SetOffset(test::RecordKeyOf(Key(k)), 0);
  wanted.Settle();
  const KeyFilter filter(wanted);
  EXPECT_TRUE(filter.Contains(test::RecordKeyOf(Key(0x99))));
  EXPECT_FALSE(filter.Contains(test::RecordKeyOf(Key(0x01))));

  Write(test::BuildArchive(shape));
  ArchiveFile archive(NativeFiles());
  archive.indexOnly = &filter;
  bool opened = false;
  ASSERT_TRUE(archive.Open(path_.c_str(), opened));
  // 60: key 77 (40 bytes), 100: key 01 (34), 134: key 40 (36), 170: key 77 again (35).
  EXPECT_EQ(IndexEntries(archive.index), (std::map<Bytes, std::int32_t>{{Key(0x40), 134}, {Key(0x77), 170}}));
  EXPECT_EQ(archive.endOffset, 170 + 35);
  archive.Close();

  // A record no one asks after still has to be whole.
  Bytes damaged = test::BuildArchive(shape);
  SetU32(damaged, 100, 0x13108018);
  Write(damaged);
  ArchiveFile again(NativeFiles());
  again.indexOnly = &filter;
  ArchiveDiagnosis why;
  EXPECT_FALSE(again.Open(path_.c_str(), opened, &why));
  EXPECT_NE(why.failure.find("record 2 at offset 100"), std::string::npos) << why.failure;
}

// The file-info block ahead of the record block, and stray bytes behind the
// records: Open leaves the file at the end of the last record.
// Opened without its records: the header, record block header and file-info
// block are read and checked, the records are not, and nothing is indexed.
TEST_F(ArchiveFileTest, OpenWithoutRecordsChecksTheFrontAndTheFileInfoBlockOnly) {
  Bytes b;
  test::PutBytes(b, {0x31, 0x4B, 0x52, 0x5A});
  test::PutFill(b, 20, 0x01);
  test::PutU32(b, 48);   // recordBlockOffset
  test::PutU32(b, 131);  // fileInfoOffset
  test::PutFill(b, 16, 0x02);
  test::PutBytes(b, {0x48, 0x35, 0x44, 0x4D, 83, 0, 0, 0, 2, 0, 0, 0});
  test::PutRecord(b, MakeRecord(Key(0x01), 3, 0x55));  // 60
  test::PutRecord(b, MakeRecord(Key(0x02), 4, 0x66));  // 95; the file-info block at 131
  test::PutBytes(b, {0x46, 0x4E, 0x49, 0x46, 5, 0, 0, 0, 9, 9, 9, 9, 5, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});
  ASSERT_EQ(b.size(), 156u);
  struct Row {
    const char* name;
    std::size_t at;  // the byte damaged; b.size() for none
    bool whole, withoutRecords;
  };
  const Row rows[] = {
      {"valid", b.size(), true, true},
      {"the second record's magic", 95, false, true},
      {"the file-info block's magic", 131, false, false},
      {"the record block's magic", 48, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes damaged = b;
    if (row.at < damaged.size()) damaged[row.at] ^= 0xFF;
    Write(damaged);
    ArchiveFile whole(NativeFiles());
    bool opened = false;
    EXPECT_EQ(whole.Open(path_.c_str(), opened), row.whole);
    whole.Close();
    ArchiveFile front(NativeFiles());
    EXPECT_EQ(front.OpenWithoutRecords(path_.c_str(), opened, nullptr), row.withoutRecords);
    EXPECT_TRUE(opened);
    EXPECT_EQ(front.index.Size(), 0u);
    EXPECT_EQ(front.endOffset, -1);
    if (row.withoutRecords) {
      EXPECT_EQ(front.fileInfoSize, 5);
      EXPECT_EQ(std::memcmp(front.fileInfoData, "abcde", 5), 0);
    }
  }
}

TEST_F(ArchiveFileTest, OpenLeavesTheFileAtTheEndOfTheRecords) {
  Bytes b;
  test::PutBytes(b, {0x31, 0x4B, 0x52, 0x5A});
  test::PutFill(b, 20, 0x01);
  test::PutU32(b, 73);  // recordBlockOffset
  test::PutU32(b, 48);  // fileInfoOffset
  test::PutFill(b, 16, 0x02);
  test::PutBytes(b, {0x46, 0x4E, 0x49, 0x46, 5, 0, 0, 0, 9, 9, 9, 9, 5, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});
  test::PutBytes(b, {0x48, 0x35, 0x44, 0x4D, 83, 0, 0, 0, 2, 0, 0, 0});
  test::PutRecord(b, MakeRecord(Key(0x01), 3, 0x55));  // 85
  test::PutRecord(b, MakeRecord(Key(0x02), 4, 0x66));  // 120
  test::PutFill(b, 10, 0xEE);                    // 156
  ASSERT_EQ(b.size(), 166u);
  Write(b);

  {
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    ASSERT_TRUE(archive.Open(path_.c_str(), opened));
    EXPECT_EQ(archive.endOffset, 156);
    ASSERT_TRUE(WriteExact(NativeFiles(), archive.handle(), "XYZ", 3));
  }
  Bytes expected = b;
  expected[156] = 'X', expected[157] = 'Y', expected[158] = 'Z';
  EXPECT_EQ(OnDisk(), expected);

  // Finalize moves the file-info block behind the records.
  const Bytes written = expected;
  SetU32(expected, 28, 156);
  expected.resize(156);
  test::PutBytes(expected,
                 {0x46, 0x4E, 0x49, 0x46, 5, 0, 0, 0, 9, 9, 9, 9, 5, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});
  ExpectFinalizeAlone(written, expected);
}

TEST_F(ArchiveFileTest, SecondOpenFailsWhileTheFirstHoldsTheFile) {
  Write(base_);
  ArchiveFile first(NativeFiles()), second(NativeFiles()), reader(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(first.Open(path_.c_str(), opened));
  ArchiveDiagnosis diagnosis;
  EXPECT_FALSE(second.Open(path_.c_str(), opened, &diagnosis));
  EXPECT_FALSE(opened);
  EXPECT_EQ(diagnosis.refusal, OpenRefusal::kSharingViolation);
  EXPECT_EQ(second.endOffset, -1);
  EXPECT_FALSE(reader.OpenReadOnly(path_.c_str(), opened, &diagnosis));
  EXPECT_FALSE(opened);
  EXPECT_EQ(diagnosis.refusal, OpenRefusal::kSharingViolation);
  second.Close();
  first.Close();
  EXPECT_TRUE(second.Open(path_.c_str(), opened, &diagnosis));
  EXPECT_EQ(diagnosis.refusal, OpenRefusal::kNone);
}

// The read-only mark keeps the merge out, even where the process could write
// anyway, and is told apart from a file in use; reading is still allowed.
TEST_F(ArchiveFileTest, ReadOnlyMarkRefusesWritingWithItsReason) {
  Write(base_);
  ASSERT_TRUE(test::MarkReadOnlyHidden(path_));
  ArchiveFile archive(NativeFiles()), reader(NativeFiles());
  bool opened = true;
  ArchiveDiagnosis diagnosis;
  EXPECT_FALSE(archive.Open(path_.c_str(), opened, &diagnosis));
  EXPECT_FALSE(opened);
  EXPECT_EQ(diagnosis.refusal, OpenRefusal::kAccessDenied);
  EXPECT_TRUE(reader.OpenReadOnly(path_.c_str(), opened, &diagnosis));
  EXPECT_EQ(diagnosis.refusal, OpenRefusal::kNone);
  reader.Close();
  ASSERT_TRUE(NativeFiles().SetAttributesNormal(path_.c_str()));
}

// Watches how long the files it writes grow.
class LengthWatch : public FileSystemWrapper {
 public:
  LengthWatch() : FileSystemWrapper(NativeFiles()) {}
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    bool ok = target_.Write(h, b, n, t);
    longest = std::max(longest, target_.FileSize(h));
    return ok;
  }
  bool SetFileEnd(FileHandle h, std::int64_t length) override {
    bool ok = target_.SetFileEnd(h, length);
    longest = std::max(longest, target_.FileSize(h));
    return ok;
  }
  std::int64_t longest = 0;
};

// The sizes told before a merge are the ones the merge goes through. The
// base archive's block (462..487, 25 bytes) is copied straight to its final
// place behind the new records, or, where bytes that are no part of the
// archive lie behind it, staged behind them with the 24-byte trailer, ending
// inside one 512-byte sector.
TEST_F(ArchiveFileTest, SizesOfMergeAreTheOnesTheMergeGoesThrough) {
  struct Row {
    const char* name;
    std::size_t tail;                  // bytes behind the file-info block
    std::vector<std::uint32_t> lengths;  // data lengths of the records appended
    std::int64_t peak, after;
    bool cutShort;  // a merge staged its copy and stopped before the one measured
  } rows[] = {
      {"nothing appended", 0, {}, 487, 487, false},
      {"one record of 1 byte", 0, {1}, 520, 520, false},
      {"two records", 0, {1, 68}, 620, 620, false},
      // 487 + 1000: the copy at 1487 ends at 1512, the trailer at 1536 within its sector.
      {"1000 bytes behind", 1000, {1}, 1536, 1487, false},
      // 487 + 1001: a copy at 1488 would put the trailer across 1536, so it goes to 1511.
      {"1001 bytes behind", 1001, {1}, 1560, 1488, false},
      // The records reach past the tail: the block goes behind them.
      {"records past the tail", 10, {100}, 619, 619, false},
      // The file holds the staged copy at 1487 and its trailer (1536 bytes);
      // the merge cuts it back to the 1487 the trailer records.
      {"a merge cut short behind 1000 bytes", 1000, {1}, 1536, 1487, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = base_;
    file.insert(file.end(), row.tail, 0x5A);
    Write(file);
    std::int64_t bytes = 0;
    for (std::uint32_t length : row.lengths) bytes += 32 + length;
    if (row.cutShort) {
      ArchiveFile stopped(NativeFiles());
      std::optional<ArchiveMerge> merging;
      OpenForAppend(stopped, merging, Merge::kProtected, static_cast<std::int32_t>(bytes));
      // Closed without Finalize or Abandon, as a process that ends there.
      stopped.Close();
    }
    const std::int64_t start = static_cast<std::int64_t>(OnDisk().size());
    if (row.cutShort) {
      ASSERT_EQ(start, 1536);
    }
    LengthWatch watch;
    ArchiveFile archive(watch);
    bool opened = false;
    ASSERT_TRUE(archive.Open(path_.c_str(), opened));
    MergeSizes sizes = SizesOfMerge(archive, bytes);
    EXPECT_EQ(sizes.before, start);
    EXPECT_EQ(sizes.peak, row.peak);
    EXPECT_EQ(sizes.after, row.after);
    EXPECT_TRUE(sizes.fits);

    watch.longest = 0;
    ArchiveMerge merging = archive.BeginMerge(static_cast<std::int32_t>(bytes));
    ASSERT_TRUE(merging.Begun());
    std::uint8_t key = 0x50;
    for (std::uint32_t length : row.lengths) {
      Bytes data(length, 0xC4);
      ASSERT_TRUE(merging.AppendRecord(HeaderOf(MakeRecord(Key(key++), length, 0xC4)), data.data(),
                                       static_cast<std::int32_t>(length)));
    }
    ASSERT_TRUE(merging.Finalize());
    archive.Close();
    EXPECT_EQ(std::max(watch.longest, start), row.peak);
    EXPECT_EQ(static_cast<std::int64_t>(OnDisk().size()), row.after);
  }
}

// Everything a merge writes must stay below 2^31: the last byte of the
// file-info block behind the records may be byte 2^31 - 2.
TEST_F(ArchiveFileTest, SizesOfMergeTellWhereTheOffsetsEnd) {
  Write(base_);
  ArchiveFile archive(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(archive.Open(path_.c_str(), opened));
  const std::int64_t largest = 0x7FFFFFFFll - kEnd - 25;
  EXPECT_TRUE(SizesOfMerge(archive, largest).fits);
  EXPECT_EQ(SizesOfMerge(archive, largest).after, 0x7FFFFFFFll);
  EXPECT_FALSE(SizesOfMerge(archive, largest + 1).fits);
  EXPECT_FALSE(SizesOfMerge(archive, 0x7FFFFFFFll).fits);
}

// Three records appended to the base archive:
//   462 key 05.. length 1   495 key 40.. length 40 (sizeBound 64)   567 key 25.. length 9000
//   9599 the file-info block, moved; 9624 end of file
TEST_F(ArchiveFileTest, AppendThenFinalizeLaysOutTheFile) {
  RecordShape added[] = {MakeRecord(Key(0x05), 1, 0xC1), MakeRecord(Key(0x40), 40, 0xC2, 64), MakeRecord(Key(0x25), 9000, 0xC3)};
  added[0].opaque[0] = 0x00, added[0].opaque[3] = 0xFF;
  const std::int32_t at[] = {462, 495, 567}, end = 9599;
  Bytes expected(base_.begin(), base_.begin() + kEnd);
  SetU32(expected, 28, end);
  SetU32(expected, 52, end - 48);
  SetU32(expected, 56, 6);
  for (const RecordShape& r : added) test::PutRecord(expected, r);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(end));
  expected.insert(expected.end(), base_.begin() + kEnd, base_.end());
  for (Merge merge : kBothMerges) {
    SCOPED_TRACE(Name(merge));
    Write(base_);
    {
      ArchiveFile archive(NativeFiles());
      std::optional<ArchiveMerge> merging;
      OpenForAppend(archive, merging, merge, end - kEnd);
      for (int i = 0; i < 3; ++i) {
        Bytes data(added[i].length, added[i].dataByte);
        ASSERT_TRUE(merging->AppendRecord(HeaderOf(added[i]), data.data(), static_cast<std::int32_t>(data.size())));
        std::int32_t offset = -1;
        EXPECT_TRUE(archive.index.Find(test::RecordKeyOf(added[i].key), &offset));
        EXPECT_EQ(offset, at[i]);
        EXPECT_EQ(archive.endOffset, i < 2 ? at[i + 1] : end);
        EXPECT_EQ(archive.recordCount, 4 + i);
      }
      EXPECT_EQ(archive.index.Size(), 6u);
      ASSERT_TRUE(merging->Finalize());
      EXPECT_EQ(archive.header.fileInfoOffset, end);
      EXPECT_EQ(archive.recordBlock.size, end - 48);
      EXPECT_EQ(archive.recordBlock.count, 6);
    }
    EXPECT_EQ(OnDisk(), expected);

    ArchiveFile again(NativeFiles());
    bool opened = false;
    ASSERT_TRUE(again.Open(path_.c_str(), opened));
    EXPECT_EQ(IndexEntries(again.index),
              (std::map<Bytes, std::int32_t>{{Key(0x05), 462}, {Key(0x10), kRecord2}, {Key(0x20), kRecord3},
                                             {Key(0x25), 567}, {Key(0x30), kRecord1}, {Key(0x40), 495}}));
    EXPECT_EQ(again.endOffset, end);
    EXPECT_EQ(again.recordBlock.count, 6);
  }
}

TEST_F(ArchiveFileTest, FinalizeWithoutAppendOnlySettlesTheRecordBlockSize) {
  Bytes file = base_;
  SetU32(file, 52, 999);
  ExpectFinalizeAlone(file, base_);
  SetU32(file, 52, kEnd - 48);
  EXPECT_EQ(file, base_);
}

TEST_F(ArchiveFileTest, FinalizeNeverShortensTheFile) {
  Bytes file = base_;
  for (int i = 0; i < 5000; ++i) file.push_back(static_cast<std::uint8_t>(i * 7));
  RecordShape added = MakeRecord(Key(0x99), 1, 0xAB);
  Bytes expected(file.begin(), file.begin() + kEnd);
  SetU32(expected, 28, 495);
  SetU32(expected, 52, 495 - 48);
  SetU32(expected, 56, 4);
  test::PutRecord(expected, added);
  expected.insert(expected.end(), base_.begin() + kEnd, base_.end());  // 495..520
  expected.insert(expected.end(), file.begin() + 520, file.end());
  ASSERT_EQ(expected.size(), file.size());
  for (Merge merge : kBothMerges) {
    SCOPED_TRACE(Name(merge));
    Write(file);
    {
      ArchiveFile archive(NativeFiles());
      std::optional<ArchiveMerge> merging;
      OpenForAppend(archive, merging, merge, 33);
      std::uint8_t data = 0xAB;
      ASSERT_TRUE(merging->AppendRecord(HeaderOf(added), &data, 1));
      ASSERT_TRUE(merging->Finalize());
    }
    EXPECT_EQ(OnDisk(), expected);
  }
}

TEST_F(ArchiveFileTest, NothingIsWrittenWithoutARecordRead) {
  Bytes file = base_;
  SetU32(file, 0, 0);
  Write(file);
  RecordShape added = MakeRecord(Key(0x99), 1, 0xAB);
  std::uint8_t data = 0xAB;
  ArchiveFile never(NativeFiles());
  {
    ArchiveMerge merging = never.BeginMergeInPlace();
    EXPECT_FALSE(merging.AppendRecord(HeaderOf(added), &data, 1));
    EXPECT_FALSE(merging.Finalize());
  }
  EXPECT_FALSE(never.BeginMerge(33).Begun());
  {
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    ASSERT_FALSE(archive.Open(path_.c_str(), opened));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(archive.BeginMergeInPlace().Finalize());
  }
  EXPECT_EQ(OnDisk(), file);
}

TEST_F(ArchiveFileTest, FailedAppendChangesNoMember) {
  RecordShape added = MakeRecord(Key(0x40), 40, 0xC2);
  Bytes data(40, 0xC2);
  struct Row {
    int write;  // 1: the header, 2: the data
    Fault fault;
  } rows[] = {{1, Fault::kFail}, {1, Fault::kShort}, {2, Fault::kFail}, {2, Fault::kShort}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "write " << row.write << " fault " << static_cast<int>(row.fault));
    Write(base_);
    {
      test::FaultyFileSystem files;
      ArchiveFile archive(files);
      std::optional<ArchiveMerge> merging;
      OpenForAppend(archive, merging);
      files.Arm(Call::kWrite, files.Count(Call::kWrite) + row.write, row.fault);
      EXPECT_FALSE(merging->AppendRecord(HeaderOf(added), data.data(), 40));
      EXPECT_TRUE(files.Fired());
      EXPECT_FALSE(archive.index.Contains(test::RecordKeyOf(added.key)));
      EXPECT_EQ(archive.index.Size(), 3u);
      EXPECT_EQ(archive.endOffset, kEnd);
      EXPECT_EQ(archive.recordCount, 3);
      // The file-info block goes over the partly written record.
      files.Arm(Call::kWrite, 0);
      EXPECT_TRUE(merging->Finalize());
    }
    Bytes after = OnDisk();
    ASSERT_GE(after.size(), base_.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + kFileSize), base_);
    ArchiveFile again(NativeFiles());
    bool opened = false;
    EXPECT_TRUE(again.Open(path_.c_str(), opened));
    EXPECT_EQ(again.index.Size(), 3u);
  }
}

// One record appended (462..495), then Finalize meets a failed call. Its
// steps: seek 1 and writes 1, 2 place the file-info block, seek 2 and write 3
// the header, seek 3 and write 4 the record block header.
TEST_F(ArchiveFileTest, FailedFinalizeKeepsTheStepsDone) {
  const Bytes fileInfoBlock(base_.begin() + kEnd, base_.end());
  struct Row {
    Call call;
    int n;
    Fault fault;
    int failedStep;
  } rows[] = {
      {Call::kSeek, 1, Fault::kFail, 2},  {Call::kWrite, 1, Fault::kFail, 2}, {Call::kWrite, 2, Fault::kFail, 2},
      {Call::kWrite, 2, Fault::kShort, 2}, {Call::kSeek, 2, Fault::kFail, 3}, {Call::kWrite, 3, Fault::kFail, 3},
      {Call::kWrite, 3, Fault::kShort, 3}, {Call::kSeek, 3, Fault::kFail, 4}, {Call::kWrite, 4, Fault::kFail, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(row.call) << " n " << row.n << " fault "
                                      << static_cast<int>(row.fault));
    Write(base_);
    {
      test::FaultyFileSystem files;
      ArchiveFile archive(files);
      std::optional<ArchiveMerge> merging;
      OpenForAppend(archive, merging);
      std::uint8_t data = 0xAB;
      ASSERT_TRUE(merging->AppendRecord(HeaderOf(MakeRecord(Key(0x99), 1, 0xAB)), &data, 1));
      files.Arm(row.call, files.Count(row.call) + row.n, row.fault);
      EXPECT_FALSE(merging->Finalize());
      EXPECT_TRUE(files.Fired());
      EXPECT_EQ(archive.header.fileInfoOffset, row.failedStep >= 3 ? 495 : kEnd);
      EXPECT_EQ(archive.recordBlock.count, row.failedStep >= 4 ? 4 : 3);
    }
    Bytes after = OnDisk();
    ASSERT_GE(after.size(), 495u);
    EXPECT_EQ(Bytes(after.begin() + 60, after.begin() + kEnd), Bytes(base_.begin() + 60, base_.begin() + kEnd));
    if (row.failedStep >= 3) {
      ASSERT_EQ(after.size(), 520u);
      EXPECT_EQ(Bytes(after.begin() + 495, after.end()), fileInfoBlock);
    }
    EXPECT_EQ(test::GetU32(after, 28), row.failedStep >= 4 ? 495u : static_cast<std::uint32_t>(kEnd));
    EXPECT_EQ(test::GetU32(after, 52), static_cast<std::uint32_t>(kEnd - 48));
    EXPECT_EQ(test::GetU32(after, 56), 3u);
  }
}

TEST_F(ArchiveFileTest, DiagnosisNamesTheBrokenRule) {
  struct Row {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* failure;  // expected within the text; empty: valid
    std::int32_t recordsRead;
  } rows[] = {
      {"valid", [](Bytes&) {}, "", 3},
      {"header magic", [](Bytes& b) { SetU32(b, 0, 0x314B525A); }, "magic is not ZRK1", 0},
      {"fileInfoOffset", [](Bytes& b) { SetU32(b, 28, 0); }, "fileInfoOffset is not greater than 0", 0},
      {"count", [](Bytes& b) { SetU32(b, 56, 0); }, "count is not greater than 0", 0},
      {"record 1 magic", [](Bytes& b) { SetU32(b, kRecord1, 0); }, "record 1 at offset 60: magic", 0},
      {"record 2 length", [](Bytes& b) { SetU32(b, kRecord2 + 28, 0); },
       "record 2 at offset 97: length is not greater than 0", 1},
      {"record 3 sizeBound", [](Bytes& b) { SetU32(b, kRecord3 + 24, 299); },
       "record 3 at offset 130: sizeBound is less than length", 2},
      {"value at 16 before dataSize",
       [](Bytes& b) {
         SetU32(b, kEnd + 16, 0);
         SetU32(b, kEnd + 4, 0);
       },
       "value at offset 16 is not greater than 0", 3},
      {"file-info sizeBound", [](Bytes& b) { SetU32(b, kEnd + 12, 4); }, "sizeBound is less than dataSize", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = base_;
    row.change(file);
    Write(file);
    ArchiveFile archive(NativeFiles());
    ArchiveDiagnosis diagnosis{"stale", -5};
    bool opened = false;
    EXPECT_EQ(archive.OpenReadOnly(path_.c_str(), opened, &diagnosis), *row.failure == '\0');
    EXPECT_TRUE(opened);
    if (*row.failure == '\0')
      EXPECT_EQ(diagnosis.failure, "");
    else
      EXPECT_NE(diagnosis.failure.find(row.failure), std::string::npos) << diagnosis.failure;
    EXPECT_EQ(diagnosis.recordsRead, row.recordsRead);
    archive.Close();
    EXPECT_EQ(OnDisk(), file);
  }
}

// Headers are read through a 1 MiB buffer from the first record (offset 60):
// a header ending at, crossing, or starting at the buffer's end.
TEST_F(ArchiveFileTest, LongRunOfMixedRecordsIsIndexedWhole) {
  for (int delta : {-32, -31, -16, -1, 0}) {
    SCOPED_TRACE(delta);
    test::ArchiveShape shape;
    test::RecordRun run = test::MixedRun(60, 60 + (1 << 20) + delta);
    shape.records = run.records;
    Write(test::BuildArchive(shape));
    std::map<Bytes, std::int32_t> expected;
    for (std::size_t i = 0; i < run.records.size(); ++i)
      expected[run.records[i].key] = static_cast<std::int32_t>(run.offsets[i]);
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    ASSERT_TRUE(archive.Open(path_.c_str(), opened));
    EXPECT_EQ(IndexEntries(archive.index), expected);
    EXPECT_EQ(archive.endOffset, static_cast<std::int32_t>(run.end));
  }
}

}  // namespace
}  // namespace halvint
