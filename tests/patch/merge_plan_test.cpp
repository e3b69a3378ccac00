// The merge plan against patch files written byte by byte and archives that
// exist only as an index and an end offset, so that offsets near 2 GiB cost
// no disk. Every offset below is worked out by hand from 32-byte headers.
#include "patch/merge_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::RecordShape;

RecordKey KeyOf(std::uint8_t first) {
  RecordKey key{};
  Bytes bytes = test::Key(first);
  std::memcpy(key.bytes, bytes.data(), sizeof key.bytes);
  return key;
}

struct ExpectedEntry {
  std::uint8_t key;
  std::int32_t patchOffset;
  bool present;
  std::int32_t span;
  std::int32_t archiveOffset;
};

struct PlanCase {
  const char* name;
  std::vector<std::uint8_t> archiveKeys;
  std::int32_t archiveEnd;
  std::int32_t fileInfoSize;
  std::vector<RecordShape> patch;  // in file order
  std::size_t cutShortBy;         // bytes taken off the end of the patch file
  std::vector<ExpectedEntry> entries;
  std::size_t patchEntries;
  MergeStop stop;
  std::int64_t bytes;
  std::int64_t finalEnd;
  bool fitsLimit;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

RecordShape R(std::uint8_t key, std::uint32_t length) { return test::MakeRecord(test::Key(key), length, key); }

constexpr std::int32_t kMax = 0x7FFFFFFF;

class MergePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MergePlanTest, AgreesWithTheOffsetsWorkedOutByHand) {
  const PlanCase& c = GetParam();
  test::TempDir dir;
  Bytes file;
  for (const RecordShape& r : c.patch) test::PutRecord(file, r);
  file.resize(file.size() - c.cutShortBy);
  ASSERT_TRUE(test::WriteFileBytes(dir.Join("Data.tmp"), file));
  test::CurrentDirectory inPatch(dir.path());
  PatchStream patch;
  ASSERT_TRUE(patch.Open(NativeFiles()));
  ArchiveFile archive(NativeFiles());
  for (std::uint8_t k : c.archiveKeys) archive.index.SetOffset(KeyOf(k), 60);
  archive.endOffset = c.archiveEnd;
  archive.fileInfoSize = c.fileInfoSize;

  MergePlan plan = PlanMerge(patch, archive);

  ASSERT_EQ(plan.entries.size(), c.entries.size());
  std::size_t present = 0, appended = 0;
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedEntry& want = c.entries[i];
    const MergeEntry& got = plan.entries[i];
    EXPECT_EQ(std::memcmp(got.key.bytes, KeyOf(want.key).bytes, 16), 0);
    EXPECT_EQ(got.patchOffset, want.patchOffset);
    EXPECT_EQ(got.present, want.present);
    EXPECT_EQ(got.span, want.span);
    EXPECT_EQ(got.archiveOffset, want.archiveOffset);
    present += want.present;
    appended += !want.present && want.archiveOffset >= 0;
  }
  EXPECT_EQ(plan.patchEntries, c.patchEntries);
  EXPECT_EQ(plan.present, present);
  EXPECT_EQ(plan.appended, appended);
  EXPECT_EQ(plan.stop, c.stop);
  EXPECT_EQ(plan.StopEntry() != nullptr, c.stop != MergeStop::kNone);
  EXPECT_EQ(plan.bytes, c.bytes);
  EXPECT_EQ(plan.recordsEnd, c.archiveEnd + c.bytes);
  EXPECT_EQ(plan.finalEnd, c.finalEnd);
  EXPECT_EQ(plan.fitsLimit, c.fitsLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MergePlanTest,
    ::testing::Values(
        // Records at 0 (37 bytes), 37 (36), 73 (38).
        PlanCase{"AllKeysPresent", {1, 2, 3}, 1000, 5, {R(3, 5), R(1, 4), R(2, 6)}, 0,
                 {{1, 37, true, 0, -1}, {2, 73, true, 0, -1}, {3, 0, true, 0, -1}}, 3, MergeStop::kNone, 0,
                 1000 + 20 + 5, true},
        // Records at 0 (42 bytes) and 42 (36).
        PlanCase{"NonePresent", {9}, 1000, 5, {R(3, 10), R(1, 4)}, 0,
                 {{1, 42, false, 36, 1000}, {3, 0, false, 42, 1036}}, 2, MergeStop::kNone, 78, 1078 + 25, true},
        // Key 2 at 0 (37 bytes) and again at 72 (40); key 1 at 37 (35).
        PlanCase{"DuplicateKeysInThePatch", {5}, 1000, 5, {R(2, 5), R(1, 3), R(2, 8)}, 0,
                 {{1, 37, false, 35, 1000}, {2, 72, false, 40, 1035}}, 2, MergeStop::kNone, 75, 1075 + 25, true},
        // Key 1 at 0 (37), key 3 at 37 (38), key 2 at 75 with one byte of its 7 missing.
        PlanCase{"LastRecordCutShort", {3}, 1000, 5, {R(1, 5), R(3, 6), R(2, 7)}, 1,
                 {{1, 0, false, 37, 1000}, {2, 75, false, 0, -1}}, 3, MergeStop::kPatchCutShort, 37, 1037 + 25, true},
        // 100 bytes below the limit: key 1 (62 bytes) fits, key 2 would end 24 bytes past it.
        PlanCase{"MergeCrossesTwoGiB", {9}, kMax - 100, 5, {R(1, 30), R(2, 30), R(3, 30)}, 0,
                 {{1, 0, false, 62, kMax - 100}, {2, 62, false, 0, -1}}, 3, MergeStop::kPastLimit, 62,
                 static_cast<std::int64_t>(kMax) - 100 + 62 + 25, false},
        // The records end 38 bytes below the limit; the 60-byte file-info block does not fit.
        PlanCase{"FileInfoBlockDoesNotFit", {9}, kMax - 100, 40, {R(1, 30)}, 0, {{1, 0, false, 62, kMax - 100}}, 1,
                 MergeStop::kNone, 62, static_cast<std::int64_t>(kMax) - 38 + 60, false},
        // The file-info block ends exactly at the largest offset.
        PlanCase{"FileInfoBlockEndsAtTheLimit", {9}, kMax - 87, 5, {R(1, 30)}, 0, {{1, 0, false, 62, kMax - 87}}, 1,
                 MergeStop::kNone, 62, kMax, true}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvint
