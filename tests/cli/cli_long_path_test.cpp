// A Chinese game directory as long as the dialog takes it, counted in code
// page 936 and far longer in UTF-8: the tool plans, applies and verifies there
// as the dialog would, and refuses, with the dialog's texts, where it would.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace halvint::test {
namespace {

using nlohmann::json;

// 游 in UTF-8; two bytes in code page 936.
const std::string kYou = "\xe6\xb8\xb8";

// Bytes in code page 936 of a text made of ASCII and kYou, counted here.
std::size_t Cp936Bytes(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kYou.size(), kYou) == 0) {
      n += 2;
      i += kYou.size();
    } else {
      EXPECT_LT(static_cast<unsigned char>(text[i]), 0x80u) << "only ASCII and 游 here";
      n += 1;
      i += 1;
    }
  }
  return n;
}

// A folder below root (ASCII) whose path takes exactly `length` bytes of code
// page 936: names of 80 characters (240 bytes, within Linux's 255 a name).
std::string ChineseFolder(const std::string& root, std::size_t length) {
  std::string folder = root;
  std::size_t used = root.size();
  while (used < length) {
    folder += '/';
    ++used;
    std::size_t characters = std::min<std::size_t>(80, (length - used) / 2);
    for (std::size_t i = 0; i < characters; ++i) folder += kYou;
    used += 2 * characters;
    if (characters < 80 && used < length) {
      folder += 'x';
      ++used;
    }
  }
  return folder;
}

// "\New\Data\Data.zrk" behind the game directory.
constexpr std::size_t kArchiveSuffix = 18;
// The not-opened text is 41 bytes, the archive's path and ")": it names the
// archive of a directory of 451 bytes whole, within 511.
constexpr std::size_t kLongestNamedDirectory = 511 - 41 - 1 - kArchiveSuffix;

class LongChinesePathTest : public ::testing::Test {
 protected:
  // A game directory of `length` bytes of code page 936, and a patch beside
  // it with records 20 and 30, two loose files and the launcher.
  void MakeGame(std::size_t length) {
    game_ = ChineseFolder(root_.Join("g"), length);
    ASSERT_EQ(Cp936Bytes(game_), length);
    ASSERT_GT(game_.size(), 600u) << "far past 511 bytes as Linux spells it";
    std::filesystem::create_directories(game_ + "/New/Data");
    ArchiveShape shape;
    shape.records = {{Key(0x10), 8, 1}, {Key(0x20), 8, 2}};
    archiveBefore_ = BuildArchive(shape);
    ASSERT_TRUE(WriteFileBytes(archive(), archiveBefore_));
    ASSERT_TRUE(WriteFileBytes(game_ + "/New/a.txt", Bytes{'o', 'l', 'd'}));
    PutRecord(records_, MakeRecord(Key(0x20), 4, 7));
    PutRecord(records_, MakeRecord(Key(0x30), 6, 9));
    ASSERT_TRUE(root_.MakeDir("patch"));
    ASSERT_TRUE(WriteFileBytes(root_.Join("patch/Data.tmp"), records_));
    ASSERT_TRUE(root_.Write("patch/a.txt", "new a"));
    ASSERT_TRUE(root_.Write("patch/b.txt", "bee"));
    ASSERT_TRUE(root_.Write("patch/Zandrel.exe", "launcher"));
  }
  ToolRun Run(const std::string& command, bool json) {
    std::vector<std::string> args = {command, "--game-dir", game_, "--patch-dir", root_.Join("patch")};
    if (json) args.push_back("--json");
    return RunHalvint(args);
  }
  std::string archive() const { return game_ + "/New/Data/Data.zrk"; }
  TempDir root_;
  std::string game_;
  Bytes archiveBefore_;
  Bytes records_;
};

TEST_F(LongChinesePathTest, TheLongestDirectoryTheFailureTextNamesIsPlannedAppliedAndVerified) {
  MakeGame(kLongestNamedDirectory);
  ToolRun plan = Run("plan", true);
  ASSERT_EQ(plan.code, 0) << plan.out << plan.err;
  json planned = json::parse(plan.out);
  EXPECT_EQ(planned["outcome"], "done");
  EXPECT_EQ(planned["append"].size(), 1u);
  EXPECT_EQ(planned["archive"], archive());

  ToolRun apply = Run("apply", false);
  ASSERT_EQ(apply.code, 0) << apply.err;
  EXPECT_EQ(apply.out, std::string(kSuccessGbk) + "\n");
  EXPECT_TRUE(ReadFileBytes(archive()) == ExpectedMerge(archiveBefore_, records_));
  EXPECT_EQ(ReadFileBytes(game_ + "/New/a.txt"), (Bytes{'n', 'e', 'w', ' ', 'a'}));
  EXPECT_EQ(ReadFileBytes(game_ + "/New/b.txt"), (Bytes{'b', 'e', 'e'}));
  EXPECT_EQ(ReadFileBytes(game_ + "/Zandrel.exe"), (Bytes{'l', 'a', 'u', 'n', 'c', 'h', 'e', 'r'}));

  ToolRun verify = Run("verify", true);
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  EXPECT_EQ(json::parse(verify.out)["inPlace"], true) << verify.out;
}

// One byte more, and the text that would name the archive no longer fits:
// the dialog's run ends "游戏资源文件打开失败!" with the archive untouched,
// as foreseen.
TEST_F(LongChinesePathTest, OneByteMoreEndsAsTheDialogsRunDoes) {
  MakeGame(kLongestNamedDirectory + 1);
  ToolRun plan = Run("plan", true);
  EXPECT_EQ(plan.code, 2) << plan.err;
  EXPECT_EQ(json::parse(plan.out)["outcome"], "archive-invalid");
  ToolRun apply = Run("apply", false);
  EXPECT_EQ(apply.code, 2);
  EXPECT_EQ(apply.out, "");
  const std::string text = std::string(kArchiveInvalidGbk) + "\n";
  const std::string err = BeforeRunLogLine(apply.err, game_);
  ASSERT_GE(err.size(), text.size());
  EXPECT_EQ(err.substr(err.size() - text.size()), text) << apply.err;
  EXPECT_TRUE(ReadFileBytes(archive()) == archiveBefore_);
}

// The archive's path past 511 bytes of code page 936: no game directory, so
// nothing is read or written.
TEST_F(LongChinesePathTest, AnArchivePathPast511BytesIsNoGameDirectory) {
  MakeGame(511 - kArchiveSuffix + 1);
  ASSERT_EQ(Cp936Bytes(archive()), 512u);
  const auto before = Snapshot(root_.path());
  const std::string refusal = "(from --game-dir) is not the game directory: too long: with New/Data/Data.zrk it "
                              "must stay within 511 bytes of code page 936.";
  for (const char* command : {"apply", "plan", "verify"}) {
    ToolRun run = Run(command, false);
    EXPECT_EQ(run.code, 2) << command;
    EXPECT_NE(run.err.find(refusal), std::string::npos) << command << ": " << run.err;
  }
  EXPECT_TRUE(Snapshot(root_.path()) == before) << "nothing written";
}

}  // namespace
}  // namespace halvint::test
