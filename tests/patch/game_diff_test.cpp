// The comparisons of two games and of a plan's replaced files read through
// the file system they are given, whatever file system is in place: a read
// that fails there is seen, and a clean one gives the comparison's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "patch/archive_diff.h"
#include "patch/game_diff.h"
#include "patch/run_plan.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

Bytes ArchiveOf(const std::vector<RecordShape>& records) {
  ArchiveShape shape;
  shape.records = records;
  return BuildArchive(shape);
}

class GameDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* game : {"old", "new"}) ASSERT_TRUE(root_.MakeDir(std::string(game) + "/New/Data"));
    // Key 1 the same in both, key 2 with other data, key 3 only in the new one.
    ASSERT_TRUE(WriteFileBytes(root_.Join("old/New/Data/Data.zrk"),
                               ArchiveOf({MakeRecord(Key(1), 6, 1), MakeRecord(Key(2), 6, 2)})));
    ASSERT_TRUE(WriteFileBytes(root_.Join("new/New/Data/Data.zrk"),
                               ArchiveOf({MakeRecord(Key(1), 6, 1), MakeRecord(Key(2), 6, 9), MakeRecord(Key(3), 4, 3)})));
    ASSERT_TRUE(root_.Write("old/New/same.txt", "same bytes"));
    ASSERT_TRUE(root_.Write("new/New/same.txt", "same bytes"));
    ASSERT_TRUE(root_.Write("new/New/added.txt", "new"));
  }
  std::string Game(const char* which) const { return root_.Join(which); }
  TempDir root_;
};

TEST_F(GameDiffTest, TheGamesFilesAreReadThroughTheGivenFileSystem) {
  FaultyFileSystem clean;
  GameFilesDiff diff;
  ASSERT_TRUE(DiffGameFiles(clean, Game("old"), Game("new"), &diff)) << diff.failure;
  ASSERT_EQ(diff.looseFiles.size(), 1u);
  EXPECT_EQ(diff.looseFiles[0].path, "added.txt");
  EXPECT_GT(clean.Count(Call::kRead), 0) << "same.txt was read through it";

  FaultyFileSystem failing;
  failing.Arm(Call::kRead, 1);
  EXPECT_FALSE(DiffGameFiles(failing, Game("old"), Game("new"), &diff));
  EXPECT_TRUE(failing.Fired());
  EXPECT_EQ(diff.failure, "New\\same.txt cannot be compared with the old game's copy: it cannot be read");
}

TEST_F(GameDiffTest, TheArchivesAreReadThroughTheirOwnFileSystem) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    FaultyFileSystem files;
    ArchiveFile oldArchive(files), newArchive(files);
    bool opened = false;
    ASSERT_TRUE(oldArchive.OpenReadOnly((Game("old") + "/New/Data/Data.zrk").c_str(), opened, nullptr));
    ASSERT_TRUE(newArchive.OpenReadOnly((Game("new") + "/New/Data/Data.zrk").c_str(), opened, nullptr));
    if (fail) files.Arm(Call::kRead, files.Count(Call::kRead) + 1);
    ArchiveDiff diff;
    EXPECT_EQ(DiffArchives(oldArchive, newArchive, &diff), !fail) << diff.failure;
    EXPECT_EQ(files.Fired(), fail);
    if (!fail) {
      ASSERT_EQ(diff.added.size(), 1u);
      ASSERT_EQ(diff.conflicts.size(), 1u);
      EXPECT_EQ(diff.sameKeys, 1u);
    }
    oldArchive.Close();
    newArchive.Close();
  }
}

TEST_F(GameDiffTest, AReplacementOfTheSameBytesIsFoundThroughTheGivenFileSystem) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    RunPlan plan;
    PlannedCopy copy;
    copy.from = Game("new") + "/New/same.txt";
    copy.to = Game("old") + "/New/same.txt";
    copy.action = CopyAction::kReplace;
    plan.looseFiles.push_back(copy);
    FaultyFileSystem files;
    if (fail) files.Arm(Call::kRead, 1);
    MarkSameFiles(plan, files);
    EXPECT_EQ(plan.looseFiles[0].action, fail ? CopyAction::kReplace : CopyAction::kSame);
    EXPECT_EQ(files.Fired(), fail);
    EXPECT_EQ(files.OpenHandles(), 0);
  }
}

}  // namespace
}  // namespace halvint::test
