// The run log of the tool's runs: what an entry says after a success and
// after a refusal, the home folder kept out, the user's own folder where the
// game folder takes no log, `halvint log`, and the commands that only read
// writing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/faulty_file_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char kHomeVariable[] = "USERPROFILE";
const char kHomeShown[] = "%USERPROFILE%";
const char kSep[] = "\\";
#else
const char kHomeVariable[] = "HOME";
const char kHomeShown[] = "~";
const char kSep[] = "/";
#endif

// An environment variable set for the life of the scope, and put back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(value.c_str());
  }
  ~ScopedVariable() { Set(had_ ? old_.c_str() : nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name_, value);
    _putenv_s(name_, value ? value : "");
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  const char* name_;
  bool had_ = false;
  std::string old_;
};

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The whole line of text that ends with suffix; empty when none does.
std::string LineEndingWith(const std::string& text, const std::string& suffix) {
  const std::size_t at = text.find(suffix + "\n");
  if (at == std::string::npos) return std::string();
  const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(start, at + suffix.size() - start);
}

bool HasLine(const std::string& text, const std::string& line) {
  return text.compare(0, line.size() + 1, line + "\n") == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

// Every entry below a folder, with its bytes and modification time.
std::map<std::string, FileState> Everything(const std::string& folder) {
  std::map<std::string, FileState> found;
  if (!fs::exists(folder)) return found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    found[e.path().string()] =
        FileState{e.is_regular_file() ? ReadFileBytes(e.path().string()) : Bytes{}, e.last_write_time()};
  return found;
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSample(s_, SampleShape(40, 12, 50, 30, 0, 21));
    archiveBefore_ = ReadFileBytes(s_.archive());
  }
  std::string Log() const { return ReadText(s_.game() + kSep + ".halvint" + kSep + "halvint.log"); }
  // A path below the sample's folder as the log shows it, with the home there.
  std::string Shown(const std::string& relative) const {
    std::string path = std::string(kHomeShown) + kSep + "sample" + kSep + relative;
    for (char& c : path)
      if (c == '/') c = kSep[0];
    return path;
  }
  ToolRun Apply(const std::vector<std::string>& more = {}, FileSystem& files = NativeFiles()) {
    std::vector<std::string> args = {"apply", "--game-dir", s_.game(), "--patch-dir", s_.patch()};
    args.insert(args.end(), more.begin(), more.end());
    return RunHalvint(files, args);
  }

  Sample s_;
  Bytes archiveBefore_;
  ScopedVariable home_{kHomeVariable, s_.dir.path()};
  // The user's own folder for the program, where the game folder takes no log.
  TempDir state_;
#ifdef _WIN32
  // GetTempPath answers TMP first.
  ScopedVariable stateHome_{"TMP", state_.path()};
  std::string OwnLog() const { return state_.Join("halvint.log"); }
#else
  ScopedVariable stateHome_{"XDG_STATE_HOME", state_.path()};
  std::string OwnLog() const { return state_.Join("halvint/halvint.log"); }
#endif
};

TEST_F(RunLogTest, ASuccessfulRunIsLoggedWithTheHomeAsItIsShown) {
#ifndef _WIN32
  // A name that is no UTF-8: its byte is escaped.
  ASSERT_TRUE(s_.dir.Write("sample/patch/New\xff.txt", "odd name"));
#endif
  const Bytes expected = ExpectedMerge(archiveBefore_, ReadFileBytes(s_.patchRecords()));
  const std::size_t appended = ReadRecords(expected, 60, GetU32(expected, 56)).size() -
                               ReadRecords(archiveBefore_, 60, GetU32(archiveBefore_, 56)).size();
  ToolRun run = Apply();
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("logged"), std::string::npos) << "a success names no log";
  const std::string log = Log();

  EXPECT_EQ(log.rfind("--- run ", 0), 0u) << log;
  EXPECT_EQ(log.substr(log.find('\n') - 6, 7), " apply\n") << log;
  EXPECT_TRUE(HasLine(log, "program: halvint 1.0.0.1")) << log;
  EXPECT_TRUE(HasLine(log, "game directory: " + Shown("game") + " (--game-dir)")) << log;
  EXPECT_TRUE(HasLine(log, "patch folder: " + Shown("patch"))) << log;
  EXPECT_TRUE(HasLine(log, "manifest: none")) << log;
  EXPECT_TRUE(HasLine(log, "before the first write: passed (something to patch, permission, space)")) << log;
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/Zandrel.exe")).rfind("copy: placed: ", 0), 0u) << log;
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/New/config.ini")).rfind("copy: replaced: ", 0), 0u) << log;
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/AutoUpdate.bin")).rfind("copy: skipped: already there: ", 0), 0u)
      << log;
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/New/Maps/town.map"))
                .rfind("copy: skipped: its destination folder is missing: ", 0),
            0u)
      << log;
#ifndef _WIN32
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/New/New\\xFF.txt")).rfind("copy: placed: ", 0), 0u) << log;
#endif
  EXPECT_TRUE(HasLine(log, "merge: " + std::to_string(appended) + " records appended, archive " +
                               std::to_string(archiveBefore_.size()) + " bytes before, " +
                               std::to_string(expected.size()) + " bytes after"))
      << log;
  EXPECT_TRUE(HasLine(log, "outcome: done")) << log;
  EXPECT_TRUE(HasLine(log, std::string("text: ") + kSuccessUtf8)) << log;
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1, 10), "duration: ") << log;
  EXPECT_EQ(log.find(s_.dir.path()), std::string::npos) << "the home folder is never written out: " << log;

  // halvint log prints it, and names it on standard error.
  ToolRun shown = RunHalvint({"log", "--game-dir", s_.game()});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, log);
  EXPECT_EQ(shown.err, "halvint: " + ShownRunLogBelow(s_.game()) + ":\n");

  // A second run is appended behind the first.
  ASSERT_EQ(Apply().code, 0);
  const std::string twice = Log();
  EXPECT_EQ(twice.compare(0, log.size(), log), 0);
  EXPECT_EQ(twice.compare(log.size(), 8, "--- run "), 0) << twice;
}

TEST_F(RunLogTest, ARefusedRunIsLoggedWithTheCheckThatRefusedIt) {
  FaultyFileSystem files;
  files.space = VolumeSpace{1, 10, 1};
  ToolRun run;
  {
    run = Apply({}, files);
  }
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(BeforeRunLogLine(run.err, s_.game()).find("halvint: this run is logged"), std::string::npos);
  const std::string log = Log();
  EXPECT_TRUE(HasLine(log, "before the first write: refused: not-enough-space (" + Shown("game") + ")")) << log;
  EXPECT_TRUE(HasLine(log, "outcome: not-enough-space")) << log;
  EXPECT_EQ(LineEndingWith(log, " -> " + Shown("game/Zandrel.exe")).rfind("copy: not made: ", 0), 0u) << log;
  EXPECT_EQ(log.find("merge: "), std::string::npos) << "no merge began: " << log;
  EXPECT_NE(log.find(std::string("\ntext: ") + kNotEnoughSpacePrefixUtf8 + Shown("game") + ")"), std::string::npos)
      << log;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == archiveBefore_);
}

TEST_F(RunLogTest, AnArchiveThatDoesNotValidateIsLoggedAfterTheChecksPassed) {
  Bytes damaged = archiveBefore_;
  SetU32(damaged, 48 + 8, 0);  // record block count
  ASSERT_TRUE(WriteFileBytes(s_.archive(), damaged));
  ToolRun run = Apply({"--json"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "nothing but the object: " << run.out;
  BeforeRunLogLine(run.err, s_.game());
  const std::string log = Log();
  EXPECT_TRUE(HasLine(log, "before the first write: passed (something to patch, permission, space)")) << log;
  EXPECT_TRUE(HasLine(log, "outcome: archive-invalid")) << log;
  // 游戏资源文件打开失败!
  EXPECT_TRUE(HasLine(log, "text: \xe6\xb8\xb8\xe6\x88\x8f\xe8\xb5\x84\xe6\xba\x90\xe6\x96\x87\xe4\xbb\xb6\xe6\x89\x93"
                           "\xe5\xbc\x80\xe5\xa4\xb1\xe8\xb4\xa5!"))
      << log;
  EXPECT_TRUE(HasLine(log, "merge: 0 records appended, archive " + std::to_string(damaged.size()) + " bytes before, " +
                               std::to_string(damaged.size()) + " bytes after"))
      << log;
}

TEST_F(RunLogTest, WhereTheGameFolderTakesNoLogItGoesToTheUsersOwnFolder) {
  const std::string own = OwnLog();
  FaultyFileSystem files;
  files.Arm(Call::kCreateFolder, 1);  // the log's .halvint: a run without receipt makes no other
  ToolRun run;
  {
    run = Apply({"--no-receipt"}, files);
  }
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(files.Fired());
  EXPECT_FALSE(fs::exists(fs::path(s_.game()) / ".halvint"));
  const std::string log = ReadText(own);
  EXPECT_TRUE(HasLine(log, "game directory: " + Shown("game") + " (--game-dir)")) << log;
  EXPECT_TRUE(HasLine(log, "outcome: done")) << log;

  // Another game's runs there are not this game's.
  Sample other;
  MakeSample(other, SampleShape(5, 3, 0, 10, 0, 22));
  {
    FaultyFileSystem again;
    again.Arm(Call::kCreateFolder, 1);
    ASSERT_EQ(RunHalvint(again, {"apply", "--no-receipt", "--game-dir", other.game(), "--patch-dir", other.patch()}).code, 0);
  }
  ASSERT_GT(ReadText(own).size(), log.size());
  ToolRun shown = RunHalvint({"log", "--game-dir", s_.game()});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, log);
  EXPECT_EQ(shown.err, "halvint: " + own + ":\n");
}

TEST_F(RunLogTest, WithoutAnyLogTheCommandSaysSo) {
  ToolRun shown = RunHalvint({"log", "--game-dir", s_.game()});
  EXPECT_EQ(shown.code, 2);
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "halvint: no run of this game is logged: " + ShownRunLogBelow(s_.game()) + " does not exist\n");
  ToolRun json = RunHalvint({"log", "--json", "--game-dir", s_.game()});
  EXPECT_EQ(json.code, 2);
  EXPECT_NE(json.out.find("\"logs\":[],\"exitCode\":2}"), std::string::npos) << json.out;
}

TEST_F(RunLogTest, AnUndoIsLoggedToo) {
  ASSERT_EQ(Apply().code, 0);
  const std::string applied = Log();
  ToolRun undo = RunHalvint({"undo", "--game-dir", s_.game()});
  ASSERT_EQ(undo.code, 0) << undo.err;
  const std::string log = Log();
  ASSERT_EQ(log.compare(0, applied.size(), applied), 0);
  const std::string entry = log.substr(applied.size());
  EXPECT_EQ(entry.substr(entry.find('\n') - 5, 6), " undo\n") << entry;
  EXPECT_TRUE(HasLine(entry, "detail: receipt 1, complete")) << entry;
  EXPECT_TRUE(HasLine(entry, std::string("detail: put back: New") + kSep + "Data" + kSep + "Data.zrk")) << entry;
  EXPECT_TRUE(HasLine(entry, "outcome: undone")) << entry;

  // Nothing left to take back: a failure, and its log named.
  ToolRun again = RunHalvint({"undo", "--game-dir", s_.game()});
  EXPECT_EQ(again.code, 2);
  BeforeRunLogLine(again.err, s_.game());
  EXPECT_TRUE(HasLine(Log().substr(log.size()), "outcome: nothing-to-undo")) << Log();
}

// plan, check, list, verify and log read: the receipts' folder stays as it
// was, and a game without one gets none.
TEST_F(RunLogTest, TheCommandsThatOnlyReadWriteNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {"plan", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"plan", "--json", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"check", s_.archive()},
      {"list", s_.archive()},
      {"list", "--patch", s_.patchRecords()},
      {"verify", "--game-dir", s_.game(), "--patch-dir", s_.patch()},
      {"verify", "--game-dir", s_.game()},
      {"undo", "--list", "--game-dir", s_.game()},
      {"log", "--game-dir", s_.game()},
  };
  const std::string folder = s_.game() + kSep + ".halvint";
  const std::string own = state_.path();
  for (bool applied : {false, true}) {
    SCOPED_TRACE(applied ? "after a run" : "before any run");
    if (applied) {
      ASSERT_EQ(Apply().code, 0);
      AgeFiles(folder);
    }
    const auto before = Everything(folder);
    const auto ownBefore = Everything(own);
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + " " + command[1]);
      RunHalvint(command);
      EXPECT_EQ(Everything(folder), before);
      EXPECT_EQ(Everything(own), ownBefore);
    }
    EXPECT_EQ(fs::exists(folder), applied);
  }
}

}  // namespace
}  // namespace halvint::test
