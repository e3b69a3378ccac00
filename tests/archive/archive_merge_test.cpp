// A merge is an object with an order: begun on an open archive, records
// appended (or placed and taken), then finalized or abandoned. Calls out of
// that order are refused and change nothing; a merge left unended is
// abandoned.
#include "archive/archive_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/exact_io.h"
#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::Key;
using test::MakeRecord;
using test::RecordShape;
using test::SetU32;

// The archive every row starts from:
//   0 header (recordBlockOffset 48, fileInfoOffset 462)   48 record block (size 414, count 3)
//   60 key 30.. length 5   97 key 10.. length 1   130 key 20.. length 300
//   462 file-info header   482 "info!"   487 end of file
test::ArchiveShape BaseShape() {
  test::ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x30), 5, 0x11), MakeRecord(Key(0x10), 1, 0x22), MakeRecord(Key(0x20), 300, 0x33)};
  return shape;
}
constexpr std::int32_t kEnd = 462;
const RecordShape kAdded = MakeRecord(Key(0x99), 1, 0xAB);  // 33 bytes, at 462

// The base archive with kAdded merged: the record at 462, the file-info
// block behind it at 495, the header and the record block saying so.
Bytes WithAdded(const Bytes& base) {
  Bytes expected(base.begin(), base.begin() + kEnd);
  SetU32(expected, 28, 495);
  SetU32(expected, 52, 495 - 48);
  SetU32(expected, 56, 4);
  test::PutRecord(expected, kAdded);
  expected.insert(expected.end(), base.begin() + kEnd, base.end());
  return expected;
}

RecordHeader AddedHeader() {
  Bytes bytes;
  test::PutRecord(bytes, kAdded);
  return DecodeRecordHeader(bytes.data());
}

enum class Form { kProtected, kInPlace };

enum class Call {
  kAppend,       // AppendRecord of kAdded
  kPlace,        // PlaceRecord of kAdded's bytes at 462
  kTake,         // TakePlaced of kAdded
  kFinalize,
  kAbandon,
  kBeginAnother, // a second merge begun while this one stands, then dropped
  kClose,        // the archive closed under the merge
  kFailFlushes,  // every flush fails from here on
  kHealFlushes,  // and works again
};

struct Step {
  Call call;
  bool result;  // what the call returns (kBeginAnother: whether it began)
};

enum class After {
  kOld,          // the file as it was, byte for byte
  kWithAdded,    // the file with kAdded merged, byte for byte
  kOldRecords,   // a valid archive with the old records (a stop between the steps)
};

struct MergeCase {
  const char* name;
  Form form;
  std::vector<Step> steps;
  After after;
};

const MergeCase kCases[] = {
    {"AppendThenFinalize", Form::kProtected, {{Call::kAppend, true}, {Call::kFinalize, true}}, After::kWithAdded},
    {"AppendThenFinalizeInPlace", Form::kInPlace, {{Call::kAppend, true}, {Call::kFinalize, true}},
     After::kWithAdded},
    {"PlaceThenTakeThenFinalize", Form::kProtected,
     {{Call::kPlace, true}, {Call::kTake, true}, {Call::kFinalize, true}}, After::kWithAdded},
    {"NothingAfterTheEnd", Form::kProtected,
     {{Call::kAppend, true}, {Call::kFinalize, true}, {Call::kAppend, false}, {Call::kPlace, false},
      {Call::kTake, false}, {Call::kFinalize, false}, {Call::kAbandon, false}},
     After::kWithAdded},
    {"AbandonPutsTheFileBack", Form::kProtected, {{Call::kAppend, true}, {Call::kAbandon, true}}, After::kOld},
    {"NothingAfterAbandon", Form::kProtected,
     {{Call::kAppend, true}, {Call::kAbandon, true}, {Call::kAppend, false}, {Call::kFinalize, false},
      {Call::kAbandon, false}},
     After::kOld},
    {"DroppedUnendedIsAbandoned", Form::kProtected, {{Call::kAppend, true}}, After::kOld},
    {"OneMergeAtATime", Form::kProtected,
     {{Call::kBeginAnother, false}, {Call::kAppend, true}, {Call::kBeginAnother, false}, {Call::kFinalize, true}},
     After::kWithAdded},
    {"AnotherOnceThisEnded", Form::kProtected, {{Call::kFinalize, true}, {Call::kBeginAnother, true}},
     After::kOld},
    {"PlacingNeedsTheProtectedForm", Form::kInPlace,
     {{Call::kPlace, false}, {Call::kTake, false}, {Call::kAppend, true}, {Call::kFinalize, true}},
     After::kWithAdded},
    {"NoPlacingOverWhatIsAppended", Form::kProtected,
     {{Call::kAppend, true}, {Call::kPlace, false}, {Call::kFinalize, true}}, After::kWithAdded},
    {"AFailedFinalizeCanOnlyBeAbandoned", Form::kProtected,
     {{Call::kAppend, true}, {Call::kFailFlushes, true}, {Call::kFinalize, false}, {Call::kAppend, false},
      {Call::kFinalize, false}, {Call::kHealFlushes, true}, {Call::kAbandon, true}, {Call::kAbandon, false}},
     After::kOld},
    {"ClosedUnderTheMergeIsAStopThere", Form::kProtected,
     {{Call::kAppend, true}, {Call::kClose, true}, {Call::kAppend, false}, {Call::kFinalize, false},
      {Call::kAbandon, false}},
     After::kOldRecords},
};

// Fails every flush once armed.
class FlushFailing : public FileSystemWrapper {
 public:
  FlushFailing() : FileSystemWrapper(NativeFiles()) {}
  bool Flush(FileHandle h) override { return !failing && FileSystemWrapper::Flush(h); }
  bool failing = false;
};

class ArchiveMergeOrder : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ArchiveMergeOrder, RefusesCallsOutOfOrderAndLeavesTheFileAsItsEnd) {
  const MergeCase& c = GetParam();
  const Bytes base = test::BuildArchive(BaseShape());
  ASSERT_EQ(test::EndOfRecords(BaseShape()), static_cast<std::uint32_t>(kEnd));
  test::TempDir dir;
  const std::string path = dir.Join("Data.zrk");
  ASSERT_TRUE(test::WriteFileBytes(path, base));
  Bytes added;
  test::PutRecord(added, kAdded);
  const RecordHeader header = AddedHeader();
  {
    FlushFailing files;
    ArchiveFile archive(files);
    bool opened = false;
    ASSERT_TRUE(archive.Open(path.c_str(), opened));
    std::optional<ArchiveMerge> merge;
    merge.emplace(c.form == Form::kProtected ? archive.BeginMerge(static_cast<std::int32_t>(added.size()))
                                             : archive.BeginMergeInPlace());
    ASSERT_TRUE(merge->Begun());
    EXPECT_EQ(archive.recordCount, 3);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i);
      const Step& step = c.steps[i];
      bool result = false;
      switch (step.call) {
        case Call::kAppend: result = merge->AppendRecord(header, added.data() + 32, 1); break;
        case Call::kPlace:
          result = merge->PlaceRecord(kEnd, added.data(), static_cast<std::int32_t>(added.size()));
          break;
        case Call::kTake:
          result = merge->TakePlaced(header.key, static_cast<std::int32_t>(added.size()));
          break;
        case Call::kFinalize: result = merge->Finalize(); break;
        case Call::kAbandon: result = merge->Abandon(); break;
        case Call::kBeginAnother: {
          ArchiveMerge another = archive.BeginMerge(0);
          result = another.Begun();
          if (result) {
            EXPECT_TRUE(another.Abandon());
          }
          break;
        }
        case Call::kClose:
          archive.Close();
          result = true;
          break;
        case Call::kFailFlushes:
        case Call::kHealFlushes:
          files.failing = step.call == Call::kFailFlushes;
          result = true;
          break;
      }
      EXPECT_EQ(result, step.result);
    }
    files.failing = false;
    merge.reset();
  }
  const Bytes after = test::ReadFileBytes(path);
  switch (c.after) {
    case After::kOld: EXPECT_EQ(after, base); break;
    case After::kWithAdded: EXPECT_EQ(after, WithAdded(base)); break;
    case After::kOldRecords: {
      ArchiveFile again(NativeFiles());
      bool opened = false;
      ASSERT_TRUE(again.Open(path.c_str(), opened));
      EXPECT_TRUE(test::HoldsExactly(again, after, BaseShape().records));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, ArchiveMergeOrder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// A merge that cannot begin is abandoned at once: nothing of it stays.
TEST(ArchiveMerge, ABeginThatFailsLeavesTheFileAsItWas) {
  const Bytes base = test::BuildArchive(BaseShape());
  test::TempDir dir;
  const std::string path = dir.Join("Data.zrk");
  ASSERT_TRUE(test::WriteFileBytes(path, base));
  {
    test::FaultyFileSystem files;
    ArchiveFile archive(files);
    bool opened = false;
    ASSERT_TRUE(archive.Open(path.c_str(), opened));
    // The copy of the file-info block that the records will cover is the
    // merge's first write.
    files.Arm(test::Call::kWrite, files.Count(test::Call::kWrite) + 1);
    ArchiveMerge merge = archive.BeginMerge(33);
    EXPECT_TRUE(files.Fired());
    EXPECT_FALSE(merge.Begun());
    EXPECT_FALSE(merge.AppendRecord(AddedHeader(), &kAdded.dataByte, 1));
    EXPECT_FALSE(merge.Finalize());
    EXPECT_FALSE(merge.Abandon());
  }
  EXPECT_EQ(test::ReadFileBytes(path), base);
}

}  // namespace
}  // namespace halvint
