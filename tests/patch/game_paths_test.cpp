// The paths below a game directory: their exact text, and the 511-character
// limit each of them keeps on its own.
#include "patch/game_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

struct LengthCase {
  std::size_t length;  // of the game directory
  bool update, archive, launcher, updater;
};

// The suffixes add 5 ("\New\"), 18 ("\New\Data\Data.zrk"), 12
// ("\Zandrel.exe") and 15 ("\AutoUpdate.bin") characters to the directory.
TEST(GamePathsTest, EachPathIsWholeOrNotBuilt) {
  const LengthCase cases[] = {
      {0, true, true, true, true},         {493, true, true, true, true},     {494, true, false, true, true},
      {496, true, false, true, true},      {497, true, false, true, false},   {499, true, false, true, false},
      {500, true, false, false, false},    {506, true, false, false, false},  {507, false, false, false, false},
      {511, false, false, false, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.length);
    std::string dir(c.length, 'g');
    if (c.length > 2) dir[1] = ':';
    GamePaths paths = BuildGamePaths(dir.c_str());
    EXPECT_EQ(std::string(paths.updateDirectory), c.update ? dir + "\\New\\" : "");
    EXPECT_EQ(std::string(paths.archive), c.archive ? dir + "\\New\\Data\\Data.zrk" : "");
    EXPECT_EQ(std::string(paths.fixedTargets[0]), c.launcher ? dir + "\\Zandrel.exe" : "");
    EXPECT_EQ(std::string(paths.fixedTargets[1]), c.updater ? dir + "\\AutoUpdate.bin" : "");
    EXPECT_EQ(GamePaths::Has(paths.archive), c.archive);
  }
}

TEST(GamePathsTest, ATrailingSeparatorIsKeptAndDoubled) {
  GamePaths paths = BuildGamePaths("D:\\Game\\");
  EXPECT_EQ(std::string(paths.updateDirectory), "D:\\Game\\\\New\\");
  EXPECT_EQ(std::string(paths.archive), "D:\\Game\\\\New\\Data\\Data.zrk");
  EXPECT_EQ(std::string(paths.fixedTargets[0]), "D:\\Game\\\\Zandrel.exe");
  EXPECT_EQ(std::string(paths.fixedTargets[1]), "D:\\Game\\\\AutoUpdate.bin");
}

// Answers the existence check for one path and records every query.
class OnePath : public FileSystemWrapper {
 public:
  explicit OnePath(std::string existing) : FileSystemWrapper(NativeFiles()), existing_(std::move(existing)) {}
  bool Exists(const char* path) override {
    ++queries;
    return path == existing_;
  }
  int queries = 0;

 private:
  std::string existing_;
};

TEST(GamePathsTest, TheGameDirectoryIsTheOneHoldingTheArchive) {
  OnePath files("D:\\Game\\New\\Data\\Data.zrk");
  EXPECT_TRUE(HoldsGameArchive("D:\\Game", files));
  EXPECT_FALSE(HoldsGameArchive("D:\\Other", files));
  EXPECT_FALSE(HoldsGameArchive("", files));
  EXPECT_EQ(files.queries, 3);
  // Too long to be named: never looked up, whatever is there.
  EXPECT_FALSE(HoldsGameArchive(std::string(494, 'g').c_str(), files));
  EXPECT_EQ(files.queries, 3);
}

// The name a receipt and a report give a path the run built: what follows
// the game directory, without the separators between.
TEST(GamePathsTest, BelowGameIsWhatFollowsTheGameDirectory) {
  struct Row {
    const char* gameDirectory;
    const char* path;
    const char* below;
  } rows[] = {
      {"C:\\Zandrel", "C:\\Zandrel\\New\\Data\\Data.zrk", "New\\Data\\Data.zrk"},
      {"C:\\Zandrel", "C:\\Zandrel\\Zandrel.exe", "Zandrel.exe"},
      // A trailing separator doubles the one the run puts behind it.
      {"C:\\Zandrel\\", "C:\\Zandrel\\\\New\\a.txt", "New\\a.txt"},
      {"/home/p/zandrel", "/home/p/zandrel\\New\\a.txt", "New\\a.txt"},
      {"/home/p/zandrel", "/home/p/zandrel/New/a.txt", "New/a.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(BelowGame(row.gameDirectory, row.path), row.below);
  }
  // As the run builds them.
  GamePaths paths = BuildGamePaths("D:\\Game");
  EXPECT_EQ(BelowGame("D:\\Game", paths.archive), "New\\Data\\Data.zrk");
  EXPECT_EQ(BelowGame("D:\\Game", std::string(paths.updateDirectory) + "sub\\b.txt"), "New\\sub\\b.txt");
}

}  // namespace
}  // namespace halvint
