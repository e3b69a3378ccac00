// apply: the worker's run on generated samples, checked against archives the
// test builds itself, and the exit status and final text of every ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/host.h"
#include "cli_fixture.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace halvint::test {
namespace {

struct ApplyCase {
  const char* name;
  sample::SampleLayout shape;
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

// The progress lines without a terminal: whole tens, rising, ending at 100.
void ExpectProgressLines(const std::string& err, bool success) {
  std::vector<int> values;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.back() != '%') break;
    values.push_back(std::stoi(line));
  }
  ASSERT_FALSE(values.empty()) << err;
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i] % 10, 0) << err;
    if (i > 0) {
      EXPECT_GT(values[i], values[i - 1]) << err;
    }
  }
  if (success) {
    EXPECT_EQ(values.back(), 100) << err;
  }
}

class ApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, MergesExactlyAsTheArchiveFormatSays) {
  Sample s;
  MakeSample(s, GetParam().shape);
  Bytes before = ReadFileBytes(s.archive());
  Bytes expected = ExpectedMerge(before, ReadFileBytes(s.patchRecords()));
  EXPECT_EQ(expected.size(), before.size() + s.summary.expectedGrowth) << "the generator's own account";

  ToolRun run = RunHalvint({"apply", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSuccessGbk) + "\n");
  ExpectProgressLines(run.err, true);
  Bytes merged = ReadFileBytes(s.archive());
  EXPECT_EQ(merged.size(), expected.size());
  EXPECT_TRUE(merged == expected) << "the merged archive differs from the one built here";
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ApplyTest,
    ::testing::Values(ApplyCase{"HalfOverlapWithDuplicates", SampleShape(50, 20, 50, 40, 2, 1)},
                      ApplyCase{"OneArchiveRecordAllNew", SampleShape(1, 30, 0, 3, 0, 2)},
                      ApplyCase{"EverythingPresent", SampleShape(200, 50, 100, 64, 0, 3)},
                      ApplyCase{"ManyRecords", SampleShape(3000, 2000, 30, 200, 7, 4)},
                      ApplyCase{"LargeRecords", SampleShape(10, 6, 50, 300000, 1, 5)}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// The watcher reads the progress state while the worker writes it; under
// ThreadSanitizer this run shows any access that is not ordered.
TEST(ApplyConcurrent, TheWatcherReadsWhileTheWorkerWrites) {
  Sample s;
  MakeSample(s, SampleShape(20000, 20000, 20, 64, 0, 9));
  Bytes expected = ExpectedMerge(ReadFileBytes(s.archive()), ReadFileBytes(s.patchRecords()));
  ToolRun run = RunHalvint({"apply", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  ExpectProgressLines(run.err, true);
  EXPECT_TRUE(ReadFileBytes(s.archive()) == expected);
}

class ApplyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::SampleLayout shape = SampleShape(40, 12, 50, 30, 0, 11);
    MakeSample(s_, shape);
    archiveBefore_ = ReadFileBytes(s_.archive());
  }
  std::string Game(const std::string& relative) const {
    return (std::filesystem::path(s_.game()) / std::filesystem::path(relative).make_preferred()).string();
  }
  Sample s_;
  Bytes archiveBefore_;
};

TEST_F(ApplyRunTest, DeploysLooseFilesAndFixedCopiesLikeTheDialog) {
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(s_.dir.Read("sample/game/New/readme.txt"), "Patch notes of the sample patch.\n");
  EXPECT_EQ(s_.dir.Read("sample/game/New/config.ini"), "[patch]\nversion=2\n") << "replaced";
  EXPECT_EQ(s_.dir.Read("sample/game/New/Data/notes.txt"), "Data notes.\n");
  EXPECT_FALSE(s_.dir.Exists("sample/game/New/Maps")) << "no directory is created";
  EXPECT_EQ(s_.dir.Read("sample/game/Zandrel.exe"), "the launcher, new\n");
  EXPECT_EQ(s_.dir.Read("sample/game/AutoUpdate.bin"), "the updater, as installed\n") << "not overwritten";
  for (const char* excluded : {"Halvint.exe", "msvcr80.dll", "Data.tmp", "Zandrel.exe", "AutoUpdate.bin", ".svn"})
    EXPECT_FALSE(s_.dir.Exists(std::string("sample/game/New/") + excluded)) << excluded;
}

#ifndef _WIN32
TEST_F(ApplyRunTest, TheFinalTextIsConvertedForTheTerminal) {
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()}, "UTF-8");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSuccessUtf8) + "\n");
}
#endif

TEST_F(ApplyRunTest, AnArchiveHeldByTheGameFailsWithItsPath) {
  FileHandle held = NativeFiles().OpenExclusiveReadWrite(s_.archive().c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  NativeFiles().Close(held);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  std::string text = std::string(kNotOpenedPrefixGbk) + ShownArchiveBelow(s_.game()) + ")\n" + "halvint: " +
                     ShownArchiveBelow(s_.game()) + ": it is in use by another program\n";
  const std::string err = BeforeRunLogLine(run.err, s_.game());
  ASSERT_GE(err.size(), text.size());
  EXPECT_EQ(err.substr(err.size() - text.size()), text) << run.err;
  ExpectProgressLines(run.err, false);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
  EXPECT_TRUE(s_.dir.Exists("sample/game/New/readme.txt")) << "the loose files went before the archive";
}

#ifndef _WIN32
TEST_F(ApplyRunTest, TheArchivePathInTheFailureTextKeepsItsBytes) {
  FileHandle held = NativeFiles().OpenExclusiveReadWrite(s_.archive().c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()}, "UTF-8");
  NativeFiles().Close(held);
  EXPECT_EQ(run.code, 2);
  std::string text = std::string(kNotOpenedPrefixUtf8) + ShownArchiveBelow(s_.game()) + ")\n";
  EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
}
#endif

TEST_F(ApplyRunTest, AnArchiveThatDoesNotValidateFailsAndStaysAsItWas) {
  Bytes damaged = archiveBefore_;
  SetU32(damaged, 48 + 8, 0);  // record block count
  ASSERT_TRUE(WriteFileBytes(s_.archive(), damaged));
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  std::string text = std::string(kArchiveInvalidGbk) + "\n";
  const std::string err = BeforeRunLogLine(run.err, s_.game());
  ASSERT_GE(err.size(), text.size());
  EXPECT_EQ(err.substr(err.size() - text.size()), text) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == damaged);
}

TEST_F(ApplyRunTest, APatchWithoutRecordsStillSucceeds) {
  std::filesystem::remove(s_.patchRecords());
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSuccessGbk) + "\n");
  ExpectProgressLines(run.err, true);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
  EXPECT_TRUE(s_.dir.Exists("sample/game/New/readme.txt"));
}

TEST_F(ApplyRunTest, AFolderWithoutTheArchiveIsNoGameDirectory) {
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.patch(), "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(ShownArchiveBelow(s_.patch()) + " does not exist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--game-dir DIR"), std::string::npos) << run.err;
  EXPECT_FALSE(s_.dir.Exists("sample/patch/New")) << "nothing ran";
  EXPECT_FALSE(s_.dir.Exists("sample/game/Zandrel.exe")) << "nothing ran";
}

TEST_F(ApplyRunTest, TheCurrentDirectoryIsThePatchFolderByDefault) {
  {
    CurrentDirectory inPatch(s_.patch());
    ToolRun run = RunHalvint({"apply", "--game-dir", s_.game()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(halvint::CurrentDirectory(), std::filesystem::current_path().string());
  }
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == ExpectedMerge(archiveBefore_, ReadFileBytes(s_.patchRecords())));
}

TEST_F(ApplyRunTest, ARelativeGameDirectoryIsTakenFromWhereTheToolWasStarted) {
  std::string before = std::filesystem::current_path().string();
  {
    CurrentDirectory inRoot(s_.dir.Join("sample"));
    ToolRun run = RunHalvint({"apply", "--game-dir", "game", "--patch-dir", "patch"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(s_.dir.Join("sample")))
        << "the tool goes back to where it was";
  }
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == ExpectedMerge(archiveBefore_, ReadFileBytes(s_.patchRecords())));
}

TEST_F(ApplyRunTest, AGameDirectoryEndingInASeparatorIsUsedAsGiven) {
  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game() + "\\", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == ExpectedMerge(archiveBefore_, ReadFileBytes(s_.patchRecords())));
}

// A patch folder written here: the sample's records, a fixed copy the game
// lacks, one the game has, a loose file that lands and one whose folder the
// game lacks.
class ApplySummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::SampleLayout shape;
    shape.archiveRecords = 40;
    shape.patchRecords = 25;
    shape.overlapPercent = 40;
    MakeSample(s_, shape);
    std::filesystem::remove(s_.game() + "/Zandrel.exe");
    ASSERT_TRUE(WriteFileBytes(patch_.Join("Data.tmp"), ReadFileBytes(s_.patchRecords())));
    patch_.Write("Zandrel.exe", "launcher");
    patch_.Write("AutoUpdate.bin", "update");
    patch_.Write("readme.txt", "read me");
    patch_.MakeDir("Maps");
    patch_.Write("Maps/town.map", "map");
    before_ = ReadFileBytes(s_.archive());
    expected_ = ExpectedMerge(before_, ReadFileBytes(s_.patchRecords()));
  }
  std::string InGame(const std::string& relative) const {
#ifdef _WIN32
    std::string path = s_.game() + "\\" + relative;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
#else
    return s_.game() + "/" + relative;
#endif
  }
  Sample s_;
  TempDir patch_;
  Bytes before_;
  Bytes expected_;
};

TEST_F(ApplySummaryTest, JsonIsOneObjectWithTheOutcomeGrowthAndCopies) {
  ToolRun run = RunHalvint({"apply", "--json", "--game-dir", s_.game(), "--patch-dir", patch_.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["outcome"], "done");
  EXPECT_EQ(report["text"], kSuccessUtf8);
  EXPECT_EQ(report["status"], 100);
  EXPECT_EQ(report["exitCode"], 0);
  EXPECT_EQ(report["gameDirectorySource"], "--game-dir");
  EXPECT_EQ(report["archiveSizeBefore"], before_.size());
  EXPECT_EQ(report["archiveSizeAfter"], expected_.size());
  EXPECT_EQ(report["archiveGrowth"], expected_.size() - before_.size());
  EXPECT_EQ(report["filesCopied"], 2) << "Zandrel.exe and readme.txt; the game keeps its AutoUpdate.bin";
  // The worker skips a file whose destination folder is missing, and says nothing of it.
  EXPECT_EQ(report["filesFailed"], 0);
  EXPECT_EQ(report["failedFiles"], nlohmann::json::array());
  EXPECT_EQ(report["skippedFiles"], nlohmann::json::array({InGame("New/Maps/town.map")}));
  ExpectProgressLines(run.err, true);
  EXPECT_EQ(run.err.find(kSuccessGbk), std::string::npos) << "the final text is in the object only";
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);
}

TEST_F(ApplySummaryTest, QuietLeavesOnlyErrors) {
  ToolRun run = RunHalvint({"apply", "--quiet", "--game-dir", s_.game(), "--patch-dir", patch_.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected_);

  // A failure is still told: an archive that no longer validates.
  Bytes damaged = ReadFileBytes(s_.archive());
  damaged[0] ^= 0xFF;
  ASSERT_TRUE(WriteFileBytes(s_.archive(), damaged));
  run = RunHalvint({"-q", "--json", "apply", "--game-dir", s_.game(), "--patch-dir", patch_.path()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, std::string(kArchiveInvalidGbk) + "\n" + "halvint: this run is logged in " +
                         ShownRunLogBelow(s_.game()) + "\n")
      << "no progress, the failure alone, and where the log is";
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["outcome"], "archive-invalid");
  EXPECT_EQ(report["status"], 2);
  EXPECT_EQ(report["exitCode"], 2);
  EXPECT_EQ(report["archiveGrowth"], 0);
}

}  // namespace
}  // namespace halvint::test
