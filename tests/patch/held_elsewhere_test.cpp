// A file of the run held by another process, as by a second patcher or the
// running game: on Windows opened with sharing mode 0, elsewhere open without
// a lock. The run ends with the text that names the file, leaves the held file
// and the archive as the row says, leaves no stray file in the update
// directory, and once the file is let go a second run finishes the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "patch/game_paths.h"
#include "patch/run_preparation.h"
#include "patch_fixture.h"
#include "support/bytes.h"
#include "support/other_process_holder.h"

namespace halvint::test {
namespace {

struct HeldCase {
  const char* name;
  std::function<std::string(const PatchFolders&)> held;
  // The final text, made from the folders the run used.
  std::function<std::string(const PatchFolders&)> text;
  bool merged;        // the archive is opened and merged despite the held file
  bool looseArrives;  // loose.txt holds the patch's bytes afterwards
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldElsewhere : public PatchFolders, public ::testing::WithParamInterface<HeldCase> {
 protected:
  // Everything below the update directory, as relative paths with '/'.
  std::set<std::string> InUpdateDirectory() const {
    std::set<std::string> names;
    std::filesystem::path top(GamePath("New"));
    for (const auto& e : std::filesystem::recursive_directory_iterator(top))
      names.insert(e.path().lexically_relative(top).generic_string());
    return names;
  }
  bool ArchiveWasOpened() const {
    for (const std::string& line : files.log)
      if (line.rfind("open archive ", 0) == 0) return true;
    return false;
  }
};

TEST_P(HeldElsewhere, NamesTheHeldFileAndARerunFinishes) {
  const HeldCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  const Bytes before = ReadFileBytes(ArchivePath());
  const std::set<std::string> afterRun = {"Data", "Data/Data.zrk", "loose.txt", "other.txt"};

  OtherProcessHolder holder(c.held(*this));
  ASSERT_TRUE(holder.Holding());
  std::uint32_t code = Run();
  holder.Release();

  const std::string want = c.text(*this);
  EXPECT_EQ(Message(), want);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(ArchiveWasOpened(), c.merged);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), c.merged ? MergedArchive() : before);
  const Bytes loose = c.looseArrives ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'};
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), loose);
  // The walk goes on past a destination that is held.
  EXPECT_EQ(ReadFileBytes(GamePath("New/other.txt")), Bytes{'o'});
  EXPECT_EQ(InUpdateDirectory(), afterRun);
  EXPECT_EQ(files.OpenHandles(), 0u);

  // With the file let go, the same patch runs through.
  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(Status(), 100);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(ReadFileBytes(ArchivePath()), MergedArchive());
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(InUpdateDirectory(), afterRun);
}

// A plan that is only shown reads a file another process holds beside it,
// where the system lets it (a Windows holder that shares nothing lets nobody
// in), and still foretells how the run ends on it; the run's own plan does
// not read it at all. Neither writes to the held file.
class HeldPlan : public PatchFolders {
 protected:
  std::unique_ptr<const RunPlan> Plan(HeldFiles held) {
    CurrentDirectory here(root.Join("patch"));
    RunRequest request;
    request.gameDirectory = gameDirectory;
    request.held = held;
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, NativeFiles());
    if (plan->patch) plan->patch->Close();
    return plan;
  }
};

TEST_F(HeldPlan, AHeldArchiveIsReadAsItStandsAndTheRunStillFails) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  const Bytes before = ReadFileBytes(ArchivePath());
  OtherProcessHolder holder(ArchivePath());
  ASSERT_TRUE(holder.Holding());
  const auto asTheRunPlan = Plan(HeldFiles::kRefused);
  const auto shownPlan = Plan(HeldFiles::kReadShared);
  const RunPlan& asTheRun = *asTheRunPlan;
  const RunPlan& shown = *shownPlan;
  holder.Release();

  EXPECT_EQ(asTheRun.archive, ArchiveState::kRefused);
  EXPECT_TRUE(asTheRun.merge.entries.empty());
  for (const RunPlan* plan : {&asTheRun, &shown}) {
    EXPECT_TRUE(plan->archiveHeld);
    EXPECT_EQ(plan->archiveAccess, WriteAccess::kHeld);
    EXPECT_EQ(plan->refusal.kind, OutcomeKind::kDone);
    EXPECT_EQ(plan->foreseen.kind, OutcomeKind::kArchiveNotOpened);
  }
#ifndef _WIN32
  // Keys 1 and 3 are missing from the archive; key 4 is there.
  EXPECT_EQ(shown.archive, ArchiveState::kValid);
  EXPECT_EQ(shown.merge.appended, 2u);
  EXPECT_EQ(shown.merge.present, 1u);
  EXPECT_EQ(shown.archiveSizeBefore, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(shown.archiveSizeAfter, static_cast<std::int64_t>(MergedArchive().size()));
#endif
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
}

TEST_F(HeldPlan, AHeldPatchRecordFileIsReadAsItStandsAndTheRunStillFails) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  const Bytes before = ReadFileBytes(PatchPath("Data.tmp"));
  OtherProcessHolder holder(PatchPath("Data.tmp"));
  ASSERT_TRUE(holder.Holding());
  const auto asTheRunPlan = Plan(HeldFiles::kRefused);
  const auto shownPlan = Plan(HeldFiles::kReadShared);
  const RunPlan& asTheRun = *asTheRunPlan;
  const RunPlan& shown = *shownPlan;
  holder.Release();

  EXPECT_FALSE(asTheRun.patchHeld);
  EXPECT_EQ(asTheRun.patchState, PatchFileState::kUnreadable);
  EXPECT_FALSE(asTheRun.patchHasRecords);
  EXPECT_TRUE(shown.patchHeld);
  for (const RunPlan* plan : {&asTheRun, &shown}) {
    EXPECT_EQ(plan->foreseen.kind, OutcomeKind::kPatchUnreadable);
    char text[kMessageSize];
    ASSERT_TRUE(FormatOutcome(plan->foreseen, text));
    EXPECT_EQ(std::string(text), PatchUnreadableText(root.Join("patch/Data.tmp")));
  }
#ifndef _WIN32
  EXPECT_TRUE(shown.patchHasRecords);
  EXPECT_EQ(shown.patchKeys, 3u);
  EXPECT_EQ(shown.archive, ArchiveState::kValid);
  EXPECT_EQ(shown.merge.appended, 2u);
#endif
  EXPECT_EQ(ReadFileBytes(PatchPath("Data.tmp")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldElsewhere,
    ::testing::Values(
        // The patch record file, by a second patcher started in the same folder.
        HeldCase{"PatchRecordFile", [](const PatchFolders& f) { return f.PatchPath("Data.tmp"); },
                 [](const PatchFolders& f) { return PatchUnreadableText(f.root.Join("patch/Data.tmp")); }, false,
                 true},
        // A loose file's destination, by the running game.
        HeldCase{"LooseDestination", [](const PatchFolders& f) { return f.GamePath("New/loose.txt"); },
                 [](const PatchFolders& f) { return GameFilesFailedText(f.gameDirectory + "\\New\\loose.txt"); },
                 true, false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvint::test
