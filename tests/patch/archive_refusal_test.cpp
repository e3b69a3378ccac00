// Why the archive would not open decides what the player is told: a file the
// system refuses for want of permission asks for an administrator, one that
// the running game holds asks to close the game. On the real file system of
// each build; nothing is written either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patch/game_paths.h"
#include "patch/run_execution.h"
#include "patch/run_preparation.h"
#include "patch_fixture.h"
#include "support/other_process_holder.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// The read-only mark, taken away again before the folder goes.
class ReadOnlyMark {
 public:
  explicit ReadOnlyMark(const std::string& path) : path_(path) {
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  ~ReadOnlyMark() { fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add); }

 private:
  std::string path_;
};

TEST_F(PatchFolders, ReadOnlyArchiveAsksForAnAdministratorAndNothingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  Bytes before = ReadFileBytes(ArchivePath());
  ReadOnlyMark mark(ArchivePath());
  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(outcome.kind, OutcomeKind::kAccessDenied);
  EXPECT_EQ(Message(), AccessDeniedText(ArchiveName()));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(PatchFolders, ArchiveHeldByTheGameAsksToCloseIt) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  Bytes before = ReadFileBytes(ArchivePath());
  OtherProcessHolder game(ArchivePath());
  ASSERT_TRUE(game.Holding());
  EXPECT_EQ(Run(), 2u);
  game.Release();
  EXPECT_EQ(outcome.kind, OutcomeKind::kArchiveNotOpened);
  EXPECT_EQ(Message(), NotOpenedText(ArchiveName()));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
}

// The plan opens the archive as the run does and holds it, indexed, until
// the run has merged: what happens to the file's name in between (a
// player's tool marks it read-only) cannot stop a run that was allowed to
// begin, and nothing is read twice.
TEST_F(PatchFolders, TheArchiveThePlanOpenedIsHeldThroughTheRun) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  CurrentDirectory here(root.Join("patch"));
  RunRequest request;
  request.gameDirectory = gameDirectory;
  std::unique_ptr<const RunPlan> prepared = PrepareRun(request, NativeFiles());
  const RunPlan& plan = *prepared;
  ASSERT_EQ(plan.refusal.kind, OutcomeKind::kDone);
  ASSERT_TRUE(plan.archiveOpen);
  {
    ReadOnlyMark mark(ArchivePath());
    RunReport report = ExecuteRun(plan, NativeFiles(), state);
    plan.patch->Close();
    EXPECT_EQ(report.outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(report.appended, 2u);
  }
  EXPECT_EQ(ReadFileBytes(ArchivePath()), MergedArchive());
  EXPECT_EQ(plan.archiveOpen->handle(), kInvalidFileHandle) << "the run lets go of it";
}

}  // namespace
}  // namespace halvint::test
