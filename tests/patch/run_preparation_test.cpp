// Preparing a run: a series of patches planned before anything is written,
// the plan's queries, and refusals that later checks cannot undo.
#include "patch/run_preparation.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "patch/run_execution.h"
#include "patch_fixture.h"
#include "support/bytes.h"

namespace halvint::test {
namespace {

// Everything a plan decides that the run and the printers read, one line a
// fact, so that two plans compare as texts and a difference shows where.
std::string Describe(const RunPlan& plan) {
  std::ostringstream out;
  for (const std::vector<PlannedCopy>* copies : {&plan.fixedCopies, &plan.looseFiles})
    for (const PlannedCopy& copy : *copies)
      out << "copy " << copy.from << " -> " << copy.to << " " << CopyActionName(copy.action) << " reason "
          << static_cast<int>(copy.reason) << " bytes " << copy.bytes << " replaces " << copy.replacedBytes
          << " access " << static_cast<int>(copy.access) << "\n";
  out << "archive " << static_cast<int>(plan.archive) << " before " << plan.archiveSizeBefore << " after "
      << plan.archiveSizeAfter << " peak " << plan.archivePeakSize << "\n";
  const MergePlan& merge = plan.merge;
  for (const MergeEntry& entry : merge.entries) {
    out << "entry";
    for (std::uint8_t byte : entry.key.bytes) out << " " << static_cast<int>(byte);
    out << (entry.present ? " present" : " appended") << " span " << entry.span << " at " << entry.archiveOffset
        << "\n";
  }
  out << "merge present " << merge.present << " appended " << merge.appended << " bytes " << merge.bytes
      << " records end " << merge.recordsEnd << " final end " << merge.finalEnd << " sizes " << merge.sizes.before
      << "/" << merge.sizes.peak << "/" << merge.sizes.after << " fits " << merge.fitsLimit << "\n";
  for (const PlannedWrite& write : plan.writes)
    out << "write " << write.folder << " " << write.bytes << " frees " << write.frees << " later "
        << write.afterCopies << "\n";
  out << "refusal " << OutcomeName(plan.refusal.kind) << " foreseen " << OutcomeName(plan.foreseen.kind) << " "
      << plan.foreseen.path << "\n";
  return out.str();
}

class RunSeries : public PatchFolders {
 protected:
  void SetUp() override {
    PatchFolders::SetUp();
    ASSERT_TRUE(root.MakeDir("a"));
    ASSERT_TRUE(root.MakeDir("b"));
  }
  std::string In(const std::string& patch, const std::string& relative) const {
    return root.Join(patch + "/" + relative);
  }
  void WritePatchRecords(const std::string& patch, const std::vector<RecordShape>& records) {
    Bytes b;
    for (const RecordShape& r : records) PutRecord(b, r);
    ASSERT_TRUE(WriteFileBytes(In(patch, "Data.tmp"), b));
  }
  std::unique_ptr<const RunPlan> Plan(const std::string& patch, std::shared_ptr<const GameState> start,
                                      bool holdArchive = true, FileSystem& files = NativeFiles()) {
    CurrentDirectory here(root.Join(patch));
    RunRequest request;
    request.gameDirectory = gameDirectory;
    // Named whole: what the state says of one patch's files holds in another's folder.
    request.patchFolder = root.Join(patch) + "/";
    request.start = std::move(start);
    request.holdArchive = holdArchive;
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
    plan->patch->Close();
    return plan;
  }
  void Apply(const std::string& patch) {
    CurrentDirectory here(root.Join(patch));
    ProgressState progress;
    ASSERT_EQ(ApplyPatch(gameDirectory.c_str(), progress, NativeFiles()).outcome.kind, OutcomeKind::kDone);
  }
};

// The game holds keys 2 and 4 and New/loose.txt. Patch a brings keys 3, 1
// and 4, a new a.txt, a longer loose.txt and the launcher; patch b brings
// keys 1, 5, 3 and 6, a.txt and loose.txt again at other sizes, a new b.txt,
// the launcher once more and AutoUpdate.bin.
TEST_F(RunSeries, PlanningTheSecondPatchFromTheStateTheFirstLeavesIsPlanningItAfterTheFirstRan) {
  WriteArchive(OldArchive());
  ASSERT_TRUE(WriteFileBytes(GamePath("New/loose.txt"), Bytes{'o', 'l', 'd'}));
  WritePatchRecords("a", {Numbered(3, 7), Numbered(1, 9), Numbered(4, 2)});
  ASSERT_TRUE(WriteFileBytes(In("a", "a.txt"), Bytes(11, 'a')));
  ASSERT_TRUE(WriteFileBytes(In("a", "loose.txt"), Bytes(6, 'l')));
  ASSERT_TRUE(WriteFileBytes(In("a", "Zandrel.exe"), Bytes(4, 'z')));
  WritePatchRecords("b", {Numbered(1, 9), Numbered(5, 12), Numbered(3, 7), Numbered(6, 3)});
  ASSERT_TRUE(WriteFileBytes(In("b", "a.txt"), Bytes(17, 'A')));
  ASSERT_TRUE(WriteFileBytes(In("b", "loose.txt"), Bytes(2, 'L')));
  ASSERT_TRUE(WriteFileBytes(In("b", "b.txt"), Bytes(5, 'b')));
  ASSERT_TRUE(WriteFileBytes(In("b", "Zandrel.exe"), Bytes(8, 'Z')));
  ASSERT_TRUE(WriteFileBytes(In("b", "AutoUpdate.bin"), Bytes(3, 'u')));

  std::unique_ptr<const RunPlan> first = Plan("a", nullptr, false);
  ASSERT_EQ(first->foreseen.kind, OutcomeKind::kDone) << OutcomeName(first->foreseen.kind);
  EXPECT_FALSE(first->archiveOpen) << "a plan another starts from leaves the archive closed";
  const auto left = std::make_shared<const GameState>(first->StateAfter());
  EXPECT_TRUE(left->merged);
  EXPECT_EQ(left->appendedKeys.size(), 2u);
  const std::string planned = Describe(*Plan("b", left));

  Apply("a");
  const std::unique_ptr<const RunPlan> onDisk = Plan("b", nullptr);
  EXPECT_EQ(planned, Describe(*onDisk));
  // What makes the comparison worth having: after a, b's keys 1 and 3 are
  // there and only 5 and 6 are appended; its a.txt and the launcher meet
  // what a put in place.
  EXPECT_EQ(onDisk->merge.present, 2u);
  EXPECT_EQ(onDisk->merge.appended, 2u);
  EXPECT_EQ(onDisk->fixedCopies[0].reason, CopyReason::kAlreadyPresent);
  ASSERT_EQ(onDisk->looseFiles.size(), 3u);
  for (const PlannedCopy& copy : onDisk->looseFiles)
    EXPECT_EQ(copy.action, copy.to.find("b.txt") != std::string::npos ? CopyAction::kCopy : CopyAction::kReplace)
        << copy.to;
}

// A first patch that ships an archive of its own puts that file in the
// game's place; the second merges into it as it stands behind the first's
// merge.
TEST_F(RunSeries, BehindAShippedArchiveTheSecondPatchMergesIntoIt) {
  WriteArchive(OldArchive());
  ArchiveShape shipped;
  shipped.records = {Numbered(7), Numbered(8, 30)};
  ASSERT_TRUE(root.MakeDir("a/Data"));
  ASSERT_TRUE(WriteFileBytes(In("a", "Data/Data.zrk"), BuildArchive(shipped)));
  WritePatchRecords("a", {Numbered(2, 4)});
  WritePatchRecords("b", {Numbered(2, 4), Numbered(4, 6), Numbered(8, 30), Numbered(9, 1)});

  std::unique_ptr<const RunPlan> first = Plan("a", nullptr, false);
  ASSERT_TRUE(first->ArchiveReplaced());
  ASSERT_EQ(first->foreseen.kind, OutcomeKind::kDone) << OutcomeName(first->foreseen.kind);
  const std::string planned = Describe(*Plan("b", std::make_shared<const GameState>(first->StateAfter())));

  Apply("a");
  const std::unique_ptr<const RunPlan> onDisk = Plan("b", nullptr);
  EXPECT_EQ(planned, Describe(*onDisk));
  // Key 2 came with a, key 8 with its archive; 4 was the game's own only.
  EXPECT_EQ(onDisk->merge.present, 2u);
  EXPECT_EQ(onDisk->merge.appended, 2u);
}

// The room a first patch takes on a volume is not there for the second.
TEST_F(RunSeries, TheRoomAnEarlierRunTakesIsNotThereForTheNext) {
  constexpr std::int64_t kUnit = 4096;
  WriteArchive(OldArchive());
  ASSERT_TRUE(WriteFileBytes(In("a", "a.txt"), Bytes(3 * kUnit - 1, 'a')));
  ASSERT_TRUE(WriteFileBytes(In("b", "b.txt"), Bytes(2 * kUnit, 'b')));
  FaultyFileSystem files;
  files.space = VolumeSpace{1, 4 * kUnit, kUnit};
  std::unique_ptr<const RunPlan> first = Plan("a", nullptr, false, files);
  ASSERT_EQ(first->refusal.kind, OutcomeKind::kDone) << OutcomeName(first->refusal.kind);
  EXPECT_EQ(Plan("b", nullptr, true, files)->refusal.kind, OutcomeKind::kDone) << "alone it fits";
  const auto left = std::make_shared<const GameState>(first->StateAfter());
  EXPECT_EQ(Plan("b", left, true, files)->refusal.kind, OutcomeKind::kNotEnoughSpace) << "behind a, one unit is left";
}

// A run that would not begin leaves the game as it was.
TEST_F(RunSeries, ARefusedPlanLeavesTheStateItStartedFrom) {
  WriteArchive(OldArchive());
  std::unique_ptr<const RunPlan> nothing = Plan("a", nullptr, false);
  ASSERT_EQ(nothing->refusal.kind, OutcomeKind::kNothingToPatch);
  GameState earlier;
  earlier.placed.push_back({GamePath("New/x.txt"), 3});
  GameState after = Plan("a", std::make_shared<const GameState>(earlier))->StateAfter();
  ASSERT_EQ(after.placed.size(), 1u);
  EXPECT_EQ(after.placed[0].path, earlier.placed[0].path);
  EXPECT_FALSE(after.merged);
}

// The queries: each fact of the plan that the run and the printers need,
// answered in one place.
class PlanQueries : public PatchFolders {
 protected:
  std::unique_ptr<const RunPlan> Plan() {
    CurrentDirectory here(root.Join("patch"));
    RunRequest request;
    request.gameDirectory = gameDirectory;
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, NativeFiles());
    plan->patch->Close();
    return plan;
  }
};

TEST_F(PlanQueries, TheFirstFailedCopyIsTheFirstThatCannotArriveAndNoRejectedArchive) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  // In the walk's order: the rejected archive (Data/), then two folders in the way.
  ASSERT_TRUE(root.MakeDir("patch/Data"));
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data/Data.zrk"), Bytes{'n', 'o'}));
  for (const char* name : {"x.txt", "y.txt"}) {
    ASSERT_TRUE(WriteFileBytes(PatchPath(name), Bytes{'x'}));
    ASSERT_TRUE(root.MakeDir(std::string("game/New/") + name));
  }
  std::unique_ptr<const RunPlan> plan = Plan();
  ASSERT_NE(plan->RejectedArchive(), nullptr);
  EXPECT_EQ(plan->RejectedArchive()->reason, CopyReason::kNotAnArchive);
  EXPECT_FALSE(plan->ArchiveReplaced()) << "a rejected archive replaces nothing";
  std::string first = plan->FirstFailedCopy();
  const PlannedCopy* expected = nullptr;
  for (const PlannedCopy& copy : plan->looseFiles)
    if (!expected && copy.reason == CopyReason::kFolderInTheWay) expected = &copy;
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(first, expected->to);
  EXPECT_EQ(plan->foreseen.kind, OutcomeKind::kPatchDamaged) << "the rejected archive says more";
}

TEST_F(PlanQueries, WithoutAFailedCopyThereIsNone) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  std::unique_ptr<const RunPlan> plan = Plan();
  EXPECT_STREQ(plan->FirstFailedCopy(), "");
  EXPECT_EQ(plan->RejectedArchive(), nullptr);
  EXPECT_EQ(plan->ArchiveReplacement(), nullptr);
  EXPECT_TRUE(plan->Appends());
}

TEST_F(PlanQueries, AShippedArchiveReplacesTheGamesAndIsMergedInto) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  ArchiveShape shipped;
  shipped.records = {Numbered(3, 7)};
  ASSERT_TRUE(root.MakeDir("patch/Data"));
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data/Data.zrk"), BuildArchive(shipped)));
  std::unique_ptr<const RunPlan> plan = Plan();
  ASSERT_TRUE(plan->ArchiveReplaced());
  EXPECT_EQ(plan->archiveSource, plan->ArchiveReplacement()->from);
  EXPECT_TRUE(plan->Appends());
  // Against the shipped file: only key 3 is there.
  EXPECT_EQ(plan->merge.present, 1u);
  EXPECT_FALSE(plan->archiveOpen) << "the run opens the file the copy puts there";
}

// Appends: the run begins, and the archive takes the merge.
TEST_F(PlanQueries, NoMergeWhereTheArchiveIsInvalidOrTheRunDoesNotBegin) {
  struct Row {
    const char* name;
    std::function<void(PlanQueries&)> twist;
    OutcomeKind foreseen;
  };
  const Row rows[] = {
      {"the archive does not validate",
       [](PlanQueries& t) { ASSERT_TRUE(WriteFileBytes(t.ArchivePath(), Bytes{'Z', 'R', 'K'})); },
       OutcomeKind::kArchiveInvalid},
      {"nothing to patch",
       [](PlanQueries& t) {
         for (const char* name : {"Data.tmp", "loose.txt", "other.txt"}) std::remove(t.PatchPath(name).c_str());
       },
       OutcomeKind::kNothingToPatch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
    row.twist(*this);
    std::unique_ptr<const RunPlan> plan = Plan();
    EXPECT_FALSE(plan->Appends());
    EXPECT_EQ(plan->foreseen.kind, row.foreseen) << OutcomeName(plan->foreseen.kind);
  }
}

// However often the plan is checked, the first refusal is the run's.
TEST(PlanRefusal, AFirstRefusalIsNeitherErasedNorReplacedByALaterCheck) {
  RunPlan plan;  // nothing to patch, were it checked afresh
  plan.Refuse(MakeOutcome(OutcomeKind::kAccessDenied, "first"));
  CheckBeforeFirstWrite(plan, NativeFiles());
  plan.Refuse(MakeOutcome(OutcomeKind::kNotEnoughSpace, "second"));
  EXPECT_EQ(plan.refusal.kind, OutcomeKind::kAccessDenied);
  EXPECT_STREQ(plan.refusal.path, "first");
  EXPECT_EQ(plan.foreseen.kind, OutcomeKind::kAccessDenied);
  EXPECT_FALSE(plan.Appends());

  RunPlan unrefused;
  CheckBeforeFirstWrite(unrefused, NativeFiles());
  EXPECT_EQ(unrefused.refusal.kind, OutcomeKind::kNothingToPatch) << "the check itself refuses an empty plan";
}

}  // namespace
}  // namespace halvint::test
