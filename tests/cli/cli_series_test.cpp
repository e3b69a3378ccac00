// apply and plan given --patch-dir more than once: a series, applied in the
// order given after every patch is planned, each with its receipt, taken
// back by undo one at a time; refused whole when one patch would not go
// through.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"

namespace halvint::test {
namespace {

// "未找到补丁文件，请将补丁完整解压后再运行!" in code page 936.
constexpr char kNothingToPatchGbk[] =
    "\xce\xb4\xd5\xd2\xb5\xbd\xb2\xb9\xb6\xa1\xce\xc4\xbc\xfe\xa3\xac\xc7\xeb\xbd\xab\xb2\xb9\xb6\xa1"
    "\xcd\xea\xd5\xfb\xbd\xe2\xd1\xb9\xba\xf3\xd4\xd9\xd4\xcb\xd0\xd0\x21";

// "游戏文件更新失败(" in code page 936.
constexpr char kGameFilesFailedPrefixGbk[] = "\xd3\xce\xcf\xb7\xce\xc4\xbc\xfe\xb8\xfc\xd0\xc2\xca\xa7\xb0\xdc\x28";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The sample's game and patch, and a second patch behind it: three of the
// first patch's records again (in the archive once the first is applied)
// and two of its own, and the first's readme.txt at other bytes.
class SeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSample(s_, SampleShape(40, 12, 25, 30, 0, 7));
    ASSERT_TRUE(second_.MakeDir("two"));
    const Bytes firstRecords = ReadFileBytes(s_.patchRecords());
    const std::vector<RawRecord> records = ReadRecords(firstRecords, 0, 3);
    ASSERT_EQ(records.size(), 3u);
    Bytes own;
    for (const RawRecord& r : records) own.insert(own.end(), r.bytes.begin(), r.bytes.end());
    PutRecord(own, MakeRecord(Key(0xFE, 0x11), 21, 0x5A));
    PutRecord(own, MakeRecord(Key(0x01, 0x22), 9, 0xA5));
    ASSERT_TRUE(WriteFileBytes(second_.Join("two/Data.tmp"), own));
    ASSERT_TRUE(second_.Write("two/readme.txt", "the second patch's notes\n"));
    before_ = ReadFileBytes(s_.archive());
    afterFirst_ = ExpectedMerge(before_, firstRecords);
    afterBoth_ = ExpectedMerge(afterFirst_, own);
  }
  std::string Two() const { return second_.Join("two"); }
  std::vector<std::string> Series(const char* command, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {command, "--game-dir", s_.game(), "--patch-dir", s_.patch(), "--patch-dir", Two()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  Sample s_;
  TempDir second_;
  Bytes before_, afterFirst_, afterBoth_;
};

TEST_F(SeriesTest, ApplyRunsBothInOrderAndUndoTakesThemBackOneAtATime) {
  ToolRun run = RunHalvint(Series("apply"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSuccessGbk) + "\n") << "one final text for the series";
  EXPECT_EQ(Count(run.err, "halvint: patch 1 of 2 ("), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "halvint: patch 2 of 2 (" + Two() + ")\n"), 1u) << run.err;
  EXPECT_LT(run.err.find("patch 1 of 2"), run.err.find("patch 2 of 2"));
  EXPECT_EQ(Count(run.err, "100%\n"), 2u) << "each run's progress: " << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == afterBoth_) << "the second merged behind the first";
  EXPECT_EQ(s_.dir.Read("sample/game/New/readme.txt"), "the second patch's notes\n");
  // Each run of the series leaves its own entry in the log, naming its
  // folder (the home folder in it written short).
  const std::string log = s_.dir.Read("sample/game/.halvint/halvint.log");
  EXPECT_EQ(Count(log, "--- run "), 2u) << log;
  EXPECT_NE(log.find(std::string(1, Two()[second_.path().size()]) + "two"), std::string::npos) << log;

  ToolRun verify = RunHalvint({"verify", "--game-dir", s_.game()});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  ToolRun list = RunHalvint({"undo", "--list", "--json", "--game-dir", s_.game()});
  ASSERT_EQ(list.code, 0) << list.err;

  ToolRun undo = RunHalvint({"undo", "--game-dir", s_.game()});
  ASSERT_EQ(undo.code, 0) << undo.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == afterFirst_) << "the newest run, the second, is taken back first";
  EXPECT_EQ(s_.dir.Read("sample/game/New/readme.txt"), "Patch notes of the sample patch.\n");
  undo = RunHalvint({"undo", "--game-dir", s_.game()});
  ASSERT_EQ(undo.code, 0) << undo.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == before_);
  EXPECT_FALSE(s_.dir.Exists("sample/game/New/readme.txt"));
}

TEST_F(SeriesTest, JsonHoldsEachRunsSummaryUnderSeries) {
  ToolRun run = RunHalvint(Series("apply", {"--json", "--quiet"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["patches"], 2);
  EXPECT_EQ(report["begun"], true);
  EXPECT_TRUE(report["stoppedAt"].is_null());
  EXPECT_EQ(report["outcome"], "done");
  EXPECT_EQ(report["text"], kSuccessUtf8);
  EXPECT_EQ(report["exitCode"], 0);
  ASSERT_EQ(report["series"].size(), 2u);
  EXPECT_EQ(report["series"][1]["patchFolder"], Two());
  EXPECT_EQ(report["series"][0]["archiveSizeBefore"], before_.size());
  EXPECT_EQ(report["series"][0]["archiveSizeAfter"], afterFirst_.size());
  EXPECT_EQ(report["series"][1]["archiveSizeBefore"], afterFirst_.size());
  EXPECT_EQ(report["series"][1]["archiveSizeAfter"], afterBoth_.size());
  EXPECT_EQ(report["series"][1]["recordsAppended"], 2) << "the first's three records are there by then";
  for (const nlohmann::json& each : report["series"]) EXPECT_EQ(each["outcome"], "done");
}

// A second patch with nothing to bring: the first is not applied either,
// and the refusal is the one a single apply of the second gives.
TEST_F(SeriesTest, ASecondPatchThatWouldNotBeginKeepsTheFirstFromBeingApplied) {
  ASSERT_TRUE(second_.MakeDir("empty"));
  const std::string empty = second_.Join("empty");
  ToolRun alone = RunHalvint({"apply", "--json", "--game-dir", s_.game(), "--patch-dir", empty});
  ASSERT_EQ(alone.code, 2);
  const nlohmann::json single = nlohmann::json::parse(alone.out);
  AgeFiles(s_.game());
  const auto before = Snapshot(s_.game());

  ToolRun run = RunHalvint({"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch(), "--patch-dir", empty});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(BeforeRunLogLine(run.err, s_.game()), std::string(kNothingToPatchGbk) + "\nhalvint: patch 2 of 2 (" + empty +
                         ") would not go through; nothing was written, no patch of the series was applied\n");
  EXPECT_TRUE(Snapshot(s_.game()) == before) << "nothing written";

  run = RunHalvint({"apply", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch(), "--patch-dir", empty});
  EXPECT_EQ(run.code, 2);
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["begun"], false);
  EXPECT_EQ(report["stoppedAt"]["patch"], 2);
  EXPECT_EQ(report["stoppedAt"]["patchFolder"], empty);
  EXPECT_EQ(report["series"], nlohmann::json::array());
  for (const char* field : {"outcome", "text", "status", "exitCode"}) EXPECT_EQ(report[field], single[field]) << field;
  EXPECT_TRUE(Snapshot(s_.game()) == before) << "nothing written";
}

// Every copy out of one folder fails, as a write error would, only when
// the run makes it: the plan makes none.
class CopiesFail : public FileSystemWrapper {
 public:
  explicit CopiesFail(std::string folder) : FileSystemWrapper(NativeFiles()), folder_(std::move(folder)) {}
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    if (std::string(from).rfind(folder_, 0) == 0) return false;
    return target_.DuplicateFile(from, to, failIfExists);
  }

 private:
  std::string folder_;
};

TEST_F(SeriesTest, ARunThatFailsEndsTheSeriesWithTheOnesBeforeItInPlace) {
  ASSERT_TRUE(second_.MakeDir("three"));
  ASSERT_TRUE(second_.Write("three/three.txt", "never"));
  CopiesFail failing(Two());
  ToolRun run;
  {
    run = RunHalvint(failing, Series("apply", {"--patch-dir", second_.Join("three")}));
  }
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("halvint: patch 2 of 3 (" + Two() +
                         ") failed; the patch before it is in place with its receipt, and can be taken back with "
                         "'halvint undo', newest first; the patches after it were not applied\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(std::string("\n") + kGameFilesFailedPrefixGbk), std::string::npos)
      << "the failed run's text: " << run.err;
  EXPECT_EQ(run.err.find("patch 3 of 3"), std::string::npos) << "never run: " << run.err;
  EXPECT_FALSE(s_.dir.Exists("sample/game/New/three.txt"));
  EXPECT_EQ(s_.dir.Read("sample/game/New/readme.txt"), "Patch notes of the sample patch.\n") << "the first's";
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == afterBoth_) << "a copy that fails does not stop the merge";

  ToolRun list = RunHalvint({"undo", "--list", "--json", "--game-dir", s_.game()});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(nlohmann::json::parse(list.out)["receipts"].size(), 2u) << list.out;
  ASSERT_EQ(RunHalvint({"undo", "--game-dir", s_.game()}).code, 0);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == afterFirst_);
  ASSERT_EQ(RunHalvint({"undo", "--game-dir", s_.game()}).code, 0);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == before_);
  EXPECT_FALSE(s_.dir.Exists("sample/game/New/readme.txt"));
}

TEST_F(SeriesTest, PlanShowsEachPatchsPlanInOrder) {
  AgeFiles(s_.game());
  const auto before = Snapshot(s_.game());
  ToolRun run = RunHalvint(Series("plan"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::size_t first = run.out.find("=== patch 1 of 2 (");
  const std::size_t second = run.out.find("=== patch 2 of 2 (" + Two() + ") ===\n");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_EQ(Count(run.out, "apply would end with status 100 (exit 0)\n"), 2u) << run.out;
  EXPECT_NE(run.out.find("3 already in the archive, 2 to append", second), std::string::npos)
      << "the second planned behind the first: " << run.out;
  EXPECT_NE(run.out.find("the series would apply all 2 patches in this order (exit 0)\n"), std::string::npos);

  run = RunHalvint(Series("plan", {"--json"}));
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["begins"], true);
  EXPECT_EQ(report["exitCode"], 0);
  ASSERT_EQ(report["series"].size(), 2u);
  EXPECT_EQ(report["series"][1]["patchFolder"], Two());
  EXPECT_EQ(report["series"][1]["alreadyPresent"], 3);
  ASSERT_EQ(report["series"][1]["append"].size(), 2u);
  // The second planned from the archive as the first's merge leaves it.
  EXPECT_EQ(report["series"][0]["archiveSizeAfter"], afterFirst_.size());
  EXPECT_EQ(report["series"][1]["archiveSizeBefore"], afterFirst_.size());
  EXPECT_EQ(report["series"][1]["archiveSizeAfter"], afterBoth_.size());
  EXPECT_TRUE(Snapshot(s_.game()) == before) << "plan writes nothing";

  // One --patch-dir is the plan of one patch, as it always was.
  run = RunHalvint({"plan", "--json", "--game-dir", s_.game(), "--patch-dir", Two()});
  report = nlohmann::json::parse(run.out);
  EXPECT_FALSE(report.contains("series"));
  EXPECT_EQ(report["patchFolder"], Two());
}

TEST_F(SeriesTest, PlanNamesThePatchThatKeepsTheSeriesFromBeginning) {
  ASSERT_TRUE(second_.MakeDir("empty"));
  const std::string empty = second_.Join("empty");
  ToolRun run = RunHalvint(
      {"plan", "--game-dir", s_.game(), "--patch-dir", empty, "--patch-dir", s_.patch(), "--patch-dir", Two()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.out.find("=== patch 1 of 3 (" + empty + ") ==="), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("=== patch 2 of 3"), std::string::npos) << "nothing planned behind it";
  EXPECT_NE(run.out.find("the series would not begin, and would write nothing: patch 1 of 3 (" + empty +
                         ") would not go through:\n  " + kNothingToPatchGbk + "\nthe 2 patches after it are not "
                         "planned\napply would end with status 2 (exit 2)\n"),
            std::string::npos)
      << run.out;
}

TEST(SeriesUsage, OnlyApplyAndPlanTakeMoreThanOnePatchFolder) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("a"));
  ToolRun run = RunHalvint({"verify", "--patch-dir", dir.Join("a"), "--patch-dir", dir.Join("a")});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("--patch-dir is given more than once"), std::string::npos) << run.err;
  run = RunHalvint({"apply", "--patch-dir", dir.Join("a"), "--patch-dir", dir.Join("none")});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("--patch-dir \"" + dir.Join("none") + "\" is no folder"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace halvint::test
