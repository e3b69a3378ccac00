// The log file: an entry appended whole before the file is trimmed to its
// newest whole runs, whatever stops it, and the user's own folder where the
// game folder takes no log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/run_log/run_log_entry.h"
#include "patch/run_log/run_log_file.h"
#include "patch/temporary_name.h"
#include "support/bytes.h"
#include "support/crash_file_system.h"
#include "support/crash_sweeps.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// An entry of exactly `size` bytes: the mark, a name, filler lines.
std::string Entry(const std::string& name, std::size_t size) {
  std::string text = std::string(kRunLogEntryMark) + name + "\n";
  while (text.size() < size) text += std::string(std::min<std::size_t>(size - text.size(), 60) - 1, 'x') + "\n";
  return text;
}

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
}

TEST(RunLogFile, TheNewestWholeRunsBelowTheLimitAreKept) {
  const std::string a = Entry("a", 300), b = Entry("b", 200), c = Entry("c", 250), d = Entry("d", 400);
  struct Case {
    const char* name;
    std::string log;
    std::int64_t limit;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"all fit", a + b + c, 1000, a + b + c},
      {"exactly the limit is too much", a + b + c, 750, b + c},
      {"one byte more fits all", a + b + c, 751, a + b + c},
      {"the oldest go first", a + b + c + d, 900, b + c + d},
      {"never half of a run", a + b + c + d, 849, c + d},
      {"the newest alone, larger than the limit", a + d, 100, d},
      {"what stands before the first run goes", "no entry\n" + b + c, 10000, b + c},
      {"no run at all", "junk\nmore junk\n", 10000, ""},
      {"a mark inside a line starts nothing", a + "y" + std::string(kRunLogEntryMark) + "z\n" + b, 10000,
       a + "y" + std::string(kRunLogEntryMark) + "z\n" + b},
  };
  for (const Case& c : cases) EXPECT_EQ(NewestRuns(c.log, c.limit), c.kept) << c.name;
}

class RunLogFileTest : public ::testing::Test {
 protected:
  std::string LogPath() const { return dir_.Join("halvint.log"); }
  // Older runs that fill the log up to just below limit.
  std::string Old() const { return Entry("1", 400) + Entry("2", 300) + Entry("3", 250); }
  std::string New() const { return Entry("new", 120); }
  static constexpr std::int64_t kLimit = 1000;
  // What the trim writes: the newest whole runs below the limit.
  std::string Trimmed() const { return Entry("2", 300) + Entry("3", 250) + Entry("new", 120); }

  void Start() {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    WriteText(LogPath(), Old());
  }
  // The folder holds the log and nothing else but, after a stop, one
  // temporary file of the trim.
  void ExpectOnlyTheLog() {
    int others = 0;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename() != "halvint.log") {
        EXPECT_TRUE(IsTemporaryName(e.path().filename().string().c_str())) << e.path();
        ++others;
      }
    EXPECT_LE(others, 1);
  }
  TempDir dir_;
};

TEST_F(RunLogFileTest, AnEntryIsAppendedAndTheLogTrimmedOnceItReachesTheLimit) {
  ASSERT_TRUE(AppendToRunLog(LogPath(), Entry("first", 100), NativeFiles(), kLimit));
  EXPECT_EQ(ReadText(LogPath()), Entry("first", 100)) << "created";
  Start();
  ASSERT_TRUE(AppendToRunLog(LogPath(), New(), NativeFiles(), kLimit));
  EXPECT_EQ(ReadText(LogPath()), Trimmed());
  ExpectOnlyTheLog();
}

TEST_F(RunLogFileTest, AnEntryCutShortBeforeLeavesTheNextOnALineOfItsOwn) {
  WriteText(LogPath(), Entry("1", 100) + std::string(kRunLogEntryMark) + "2\nhalf a li");
  ASSERT_TRUE(AppendToRunLog(LogPath(), New(), NativeFiles(), kLimit));
  EXPECT_EQ(ReadText(LogPath()), Entry("1", 100) + std::string(kRunLogEntryMark) + "2\nhalf a li\n" + New());
  EXPECT_EQ(NewestRuns(ReadText(LogPath()), static_cast<std::int64_t>(New().size()) + 1), New());
}

TEST_F(RunLogFileTest, AtItsOwnLimitTheLogStaysBelowAMebibyteInWholeRuns) {
  // Runs of 70,000 bytes: fifteen take 1,050,000 bytes, past 1 MiB (1,048,576).
  std::vector<std::string> runs;
  std::string log;
  for (int i = 0; i < 15; ++i) {
    runs.push_back(Entry("old " + std::to_string(i), 70000));
    log += runs.back();
  }
  WriteText(LogPath(), log);
  const std::string added = Entry("new", 5000);
  ASSERT_TRUE(AppendToRunLog(LogPath(), added, NativeFiles()));
  // 1,048,576 - 5,000 leaves room for 14 of the old runs (980,000 bytes), not 15.
  std::string expected;
  for (int i = 1; i < 15; ++i) expected += runs[static_cast<std::size_t>(i)];
  expected += added;
  const std::string trimmed = ReadText(LogPath());
  EXPECT_LT(trimmed.size(), 1048576u);
  EXPECT_TRUE(trimmed == expected) << "the oldest run goes, whole";
  ExpectOnlyTheLog();
}

// Whatever call fails, the log holds the new run whole once the append said
// so, and otherwise the old runs whole and at most a part of the new one.
TEST_F(RunLogFileTest, AFailedCallNeverCostsTheNewRunOrHalfAnOldOne) {
  const std::vector<FaultKind> kinds = {
      {Call::kOpen, Fault::kFail, "open"},         {Call::kRead, Fault::kFail, "read"},
      {Call::kRead, Fault::kShort, "short read"},   {Call::kSeek, Fault::kFail, "seek"},
      {Call::kWrite, Fault::kFail, "write"},       {Call::kWrite, Fault::kShort, "short write"},
      {Call::kFlush, Fault::kFail, "flush"},       {Call::kCreateFile, Fault::kFail, "create"},
      {Call::kRename, Fault::kFail, "rename"},     {Call::kFlushFolder, Fault::kFail, "flush folder"},
  };
  bool appended = false;
  auto run = [&](FileSystem& files) { appended = AppendToRunLog(LogPath(), New(), files, kLimit); };
  auto after = [&](const FaultKind&, const FaultyFileSystem&) {
    const std::string log = ReadText(LogPath());
    if (appended) {
      EXPECT_TRUE(log == Trimmed() || log == Old() + New()) << log;
    } else {
      ASSERT_EQ(log.compare(0, Old().size(), Old()), 0) << "the old runs stay";
      EXPECT_EQ(New().compare(0, log.size() - Old().size(), log, Old().size()), 0) << "a part of the new one at most";
    }
    ExpectOnlyTheLog();
  };
  int covered = 0;
  if (!FailEachCall(NativeFiles(), kinds, [&] { Start(); }, run, after, covered)) return;
  EXPECT_GT(covered, 10);
}

// After a stop at any change from the append's write on: the old runs and the
// new one, or the trimmed log with the new one.
void ExpectTheNewRunKept(const std::string& log, const std::string& old, const std::string& added,
                         const std::string& trimmed) {
  if (log == old) return;  // stopped before anything of the entry was down
  if (log == old + added || log == trimmed) return;
  ASSERT_EQ(log.compare(0, old.size(), old), 0) << log;
  EXPECT_EQ(added.compare(0, log.size() - old.size(), log, old.size()), 0) << "a torn append: " << log;
}

TEST_F(RunLogFileTest, APowerLossAtAnyChangeKeepsTheNewRunOnceItWasDown) {
  UnsyncedFileSystem unsynced;
  bool appended = false;
  auto run = [&](FileSystem& files) { appended = AppendToRunLog(LogPath(), New(), files, kLimit); };
  int covered = 0;
  if (!LosePowerAtEachChange(
          unsynced, {kNoneKept, kAllKept}, [&] { Start(); }, run,
          [&] {
            const std::string log = ReadText(LogPath());
            ExpectTheNewRunKept(log, Old(), New(), Trimmed());
            // Flushed before the trim: once the append said so, the entry stays.
            if (appended) {
              EXPECT_TRUE(log == Old() + New() || log == Trimmed()) << log;
            }
            ExpectOnlyTheLog();
          },
          covered))
    return;
  EXPECT_GT(covered, 3);
}

TEST_F(RunLogFileTest, AKillAtAnyChangeKeepsTheNewRunOnceItWasDown) {
  auto childArgs = [&](int k, bool torn) -> std::vector<std::string> {
    return {"--killed-append", std::to_string(k), torn ? "1" : "0", LogPath(), New()};
  };
  int covered = 0;
  int pastTheAppend = 0;
  if (!KillAtEachChange(
          [&] { Start(); }, childArgs,
          [&] {
            const std::string log = ReadText(LogPath());
            ExpectTheNewRunKept(log, Old(), New(), Trimmed());
            if (log == Old() + New() || log == Trimmed()) ++pastTheAppend;
            ExpectOnlyTheLog();
          },
          covered))
    return;
  EXPECT_GT(pastTheAppend, 2) << "kills between the append and the end of the trim";
}

// In the child: the append, ended at once at the chosen change.
int AppendKilled(int at, bool torn, const std::string& path, const std::string& entry) {
  UnsyncedFileSystem unsynced;
  CrashFileSystem files(Stop::kKill, at, torn, unsynced);
  AppendToRunLog(path, entry, files, 1000);
  return 0;
}

TEST(RunLogPlace, TheGameFolderFirstAndTheUsersOwnWhereItTakesNone) {
  TempDir game, own;
  const std::string ownFolder = own.Join("state/halvint");
  const std::string entry = Entry("run", 80);

  // A game folder whose .halvint cannot be made: the user's own folder,
  // made with the folders above it.
  {
    FaultyFileSystem files;
    files.Arm(Call::kCreateFolder, 1);
    const std::string path = AppendRunLogEntry(game.path(), ownFolder, entry, files);
    EXPECT_EQ(path, FallbackRunLogPath(ownFolder));
    EXPECT_EQ(ReadText(own.Join("state/halvint/halvint.log")), entry);
    EXPECT_FALSE(game.Exists(".halvint"));
  }
  // A .halvint whose log cannot be created: the same.
  {
    ASSERT_TRUE(game.MakeDir(".halvint"));
    FaultyFileSystem files;
    files.Arm(Call::kCreateFile, 1);
    EXPECT_EQ(AppendRunLogEntry(game.path(), ownFolder, entry, files), FallbackRunLogPath(ownFolder));
    EXPECT_EQ(ReadText(own.Join("state/halvint/halvint.log")), entry + entry);
    EXPECT_FALSE(game.Exists(".halvint/halvint.log"));
  }
  // The game folder takes it.
  EXPECT_EQ(AppendRunLogEntry(game.path(), ownFolder, entry, NativeFiles()), GameRunLogPath(game.path()));
  EXPECT_EQ(ReadText(game.Join(".halvint/halvint.log")), entry);
  // Neither: no log, and nothing is said to hold it.
  {
    TempDir other;
    FaultyFileSystem none;
    none.Arm(Call::kCreateFolder, 1);
    EXPECT_EQ(AppendRunLogEntry(other.path(), "", entry, none), "");
  }
}

}  // namespace
}  // namespace halvint::test

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--killed-append") == 0)
    return halvint::test::AppendKilled(std::atoi(argv[2]), argv[3][0] == '1', argv[4], argv[5]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
