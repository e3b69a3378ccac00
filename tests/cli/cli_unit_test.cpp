// The tool's pieces that need no game: its command line, its progress
// display, its texts, and the Wine prefix's registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli/args.h"
#include "cli/outcome_text.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli_fixture.h"
#include "platform/system.h"
#include "platform/wine_prefix.h"

namespace halvint::test {
namespace {

// --- command line -----------------------------------------------------------

struct UsageCase {
  std::vector<std::string> args;
  int code;
  const char* errorPart;  // expected on standard error, or nullptr: no error
  const char* outPart;    // expected on standard output
};
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "halvint";
  for (const std::string& a : c.args) *os << " " << a;
}


class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AnswersWithoutRunning) {
  const UsageCase& c = GetParam();
  ToolRun run = RunHalvint(c.args);
  EXPECT_EQ(run.code, c.code);
  if (c.errorPart) {
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: halvint"), std::string::npos) << "a usage error shows the usage: " << run.err;
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_EQ(run.err, "");
  }
  if (c.outPart) {
    EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{{}, 64, "A subcommand is required", nullptr},
        UsageCase{{"install"}, 64, "unknown command \"install\"", nullptr},
        UsageCase{{"apply", "--force"}, 64, "--force", nullptr},
        UsageCase{{"apply", "--game-dir"}, 64, "--game-dir", nullptr},
        UsageCase{{"apply", "--game-dir", ""}, 64, "an empty folder name names no folder", nullptr},
        UsageCase{{"plan", "--game-dir", ""}, 64, "--game-dir", nullptr},
        UsageCase{{"plan", "--patch-dir"}, 64, "--patch-dir", nullptr},
        UsageCase{{"plan", "--patch-dir", "no/such/folder/anywhere"}, 64, "no/such/folder/anywhere", nullptr},
        UsageCase{{"check"}, 64, "ARCHIVE is required", nullptr},
        UsageCase{{"check", "a.zrk", "b.zrk"}, 64, "b.zrk", nullptr},
        UsageCase{{"apply", "--json"}, 64, "--json", nullptr},
        UsageCase{{"--help"}, 0, nullptr, "Usage: halvint"},
        UsageCase{{"apply", "--help"}, 0, nullptr, "--game-dir"},
        UsageCase{{"check", "--help"}, 0, nullptr, "ARCHIVE"},
        UsageCase{{"plan", "--help"}, 0, nullptr, "--patch-dir"},
        UsageCase{{"--version"}, 0, nullptr, "halvint 1."},
        UsageCase{{"apply", "--version"}, 0, nullptr, "halvint 1."},
        UsageCase{{"check", "--version"}, 0, nullptr, "halvint 1."},
        UsageCase{{"plan", "--version"}, 0, nullptr, "halvint 1."}));

TEST(CommandLine, ReadsEveryOption) {
  TempDir dir;
  cli::CommandLine line;
  int code = -1;
  std::ostringstream out, err;
  std::string patch = dir.path();
  const char* argv[] = {"halvint", "plan", "--game-dir", "C:\\Games\\Zandrel\\", "--patch-dir", patch.c_str(), "--json"};
  ASSERT_TRUE(cli::ParseCommandLine(7, argv, &line, &code, out, err)) << err.str();
  EXPECT_EQ(line.command, cli::Command::kPlan);
  EXPECT_EQ(line.gameDirectory, "C:\\Games\\Zandrel\\") << "taken as given, trailing separator and all";
  EXPECT_EQ(line.patchDirectory, patch);
  EXPECT_TRUE(line.json);

  const char* check[] = {"halvint", "check", "x\\New\\Data\\Data.zrk"};
  ASSERT_TRUE(cli::ParseCommandLine(3, check, &line, &code, out, err));
  EXPECT_EQ(line.command, cli::Command::kCheck);
  EXPECT_EQ(line.archive, "x\\New\\Data\\Data.zrk");
  EXPECT_FALSE(line.json) << "nothing stays from an earlier parse";
}

// --- progress display -------------------------------------------------------

TEST(ProgressDisplay, WithoutTerminalWritesOneLinePerWholeTenPercent) {
  std::ostringstream err;
  cli::ProgressDisplay display(err, false);
  for (int p : {0, 0, 5, 10, 10, 13, 40, 41, 99}) display.Show(p, "");
  display.Finish(true);
  EXPECT_EQ(err.str(), "0%\n10%\n40%\n90%\n100%\n");
}

TEST(ProgressDisplay, FailureLeavesTheBarWhereItWas) {
  std::ostringstream err;
  cli::ProgressDisplay display(err, false);
  display.Show(10, "");
  display.Finish(false);
  EXPECT_EQ(err.str(), "10%\n");

  std::ostringstream bar;
  cli::ProgressDisplay terminal(bar, true, 40);
  terminal.Show(37, "");
  terminal.Finish(false);
  std::string last = bar.str().substr(bar.str().rfind('\r') + 1);
  EXPECT_NE(last.find(" 37%"), std::string::npos) << last;
}

TEST(ProgressDisplay, OnATerminalRedrawsOnlyWhenPercentOrTextChange) {
  std::ostringstream err;
  cli::ProgressDisplay display(err, true, 40);
  display.Show(0, "");
  display.Show(0, "");
  display.Show(10, "");
  display.Show(10, "");
  display.Show(10, "busy");
  display.Show(10, "busy");
  display.Finish(true);
  std::string text = err.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << "0, 10, the text, the final 100";
  EXPECT_EQ(text.back(), '\n');
  std::string last = text.substr(text.rfind('\r') + 1);
  EXPECT_EQ(last.substr(0, last.find_last_not_of(" \n") + 1), cli::RenderBar(100, "busy", 40));
}

TEST(ProgressDisplay, ShorterLinesAreBlankedToTheEnd) {
  std::ostringstream err;
  cli::ProgressDisplay display(err, true, 60);
  display.Show(5, "a long status text");
  display.Show(6, "");
  std::string text = err.str();
  std::string first = text.substr(1, text.find('\r', 1) - 1);
  std::string second = text.substr(text.find('\r', 1) + 1);
  EXPECT_EQ(second.size(), first.size()) << "the old text is covered";
  EXPECT_EQ(second.find_last_not_of(' ') + 1, cli::RenderBar(6, "", 60).size());
}

TEST(RenderBar, FillsInProportionAndCutsToTheWidth) {
  EXPECT_EQ(cli::RenderBar(50, "", 48), "[##########..........]  50%");
  EXPECT_EQ(cli::RenderBar(0, "", 48), "[....................]   0%");
  EXPECT_EQ(cli::RenderBar(100, "", 48), "[####################] 100%");
  EXPECT_EQ(cli::RenderBar(99, "", 48), "[###################.]  99%");
  EXPECT_EQ(cli::RenderBar(7, "abcdefghijklmnopqrstuvwxyz", 36), "[..............]   7%  abcdefghijkl");
}

// --- texts ------------------------------------------------------------------

TEST(TextEncoding, SuccessTextForTheTerminal) {
#ifdef _WIN32
  EXPECT_EQ(FromCodePage936(kSuccessGbk, TerminalCodeset()), kSuccessGbk) << "a console takes the bytes";
#else
  EXPECT_EQ(FromCodePage936(kSuccessGbk, "UTF-8"), kSuccessUtf8);
  EXPECT_EQ(FromCodePage936(kSuccessGbk, ""), kSuccessGbk);
  EXPECT_EQ(FromCodePage936(kSuccessGbk, "GBK"), kSuccessGbk);
#endif
  EXPECT_EQ(cli::TextToUtf8("plain ASCII"), "plain ASCII");
}

#ifndef _WIN32
TEST(TextEncoding, ThePathInTheNotOpenedTextKeepsItsOwnBytes) {
  // A Linux path in UTF-8 ("游戏" as the folder name), named by the outcome.
  std::string path = "/home/p/\xe6\xb8\xb8\xe6\x88\x8f\\New\\Data\\Data.zrk";
  RunOutcome notOpened;
  notOpened.kind = OutcomeKind::kArchiveNotOpened;
  std::snprintf(notOpened.path, sizeof notOpened.path, "%s", path.c_str());
  // Shown with "/" as on the rest of the line.
  const std::string shown = "/home/p/\xe6\xb8\xb8\xe6\x88\x8f/New/Data/Data.zrk";
  EXPECT_EQ(cli::OutcomeForTerminal(notOpened, "UTF-8"), std::string(kNotOpenedPrefixUtf8) + shown + ")");
  EXPECT_EQ(cli::OutcomeForTerminal(notOpened, ""), std::string(kNotOpenedPrefixGbk) + shown + ")");
  RunOutcome invalid;
  invalid.kind = OutcomeKind::kArchiveInvalid;
  const std::string invalidUtf8 =
      "\xe6\xb8\xb8\xe6\x88\x8f\xe8\xb5\x84\xe6\xba\x90\xe6\x96\x87\xe4\xbb\xb6\xe6\x89\x93\xe5\xbc\x80\xe5"
      "\xa4\xb1\xe8\xb4\xa5\x21";
  EXPECT_EQ(cli::OutcomeForTerminal(invalid, "UTF-8"), invalidUtf8);
  EXPECT_EQ(cli::TextToUtf8(kArchiveInvalidGbk), invalidUtf8);
  EXPECT_EQ(cli::OutcomeForTerminal(RunOutcome{}, "UTF-8"), kSuccessUtf8);
}

TEST(TextEncoding, BytesThatAreNoCharacterShowAsQuestionMarks) {
  EXPECT_EQ(FromCodePage936("ok\xff", "UTF-8"), "ok?");
  EXPECT_EQ(FromCodePage936(kSuccessGbk, "ISO-8859-1"), "????" "!") << "characters the target lacks";
}
#endif

#ifndef _WIN32
// A prefix with drive C: on drive_c and Z: on the root, as Wine makes it.
struct FakePrefix {
  TempDir dir;
  std::string prefix = dir.Join("wine");
  FakePrefix() {
    dir.MakeDir("wine/dosdevices");
    dir.MakeDir("wine/drive_c/Games/Zandrel/New/Data");
    dir.Write("wine/drive_c/Games/Zandrel/New/Data/Data.zrk", "x");
    std::filesystem::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    std::filesystem::create_directory_symlink("/", prefix + "/dosdevices/z:");
  }
  std::string driveC() const { return std::filesystem::canonical(prefix + "/drive_c").string(); }
};

TEST(WinePaths, DriveLettersFollowTheDosdevicesLinks) {
  FakePrefix fake;
  std::string path, problem;
  ASSERT_TRUE(MapWindowsPath(fake.prefix, "C:\\Games\\Zandrel", &path, &problem)) << problem;
  EXPECT_EQ(path, fake.driveC() + "/Games/Zandrel");
  ASSERT_TRUE(MapWindowsPath(fake.prefix, "c:\\games\\ZANDREL\\", &path, &problem)) << problem;
  EXPECT_EQ(path, fake.driveC() + "/Games/Zandrel/") << "names are found whatever their case; the end is kept";
  ASSERT_TRUE(MapWindowsPath(fake.prefix, "Z:\\tmp\\x", &path, &problem)) << problem;
  EXPECT_EQ(path, "/tmp/x");
  ASSERT_TRUE(MapWindowsPath(fake.prefix, "Z:\\", &path, &problem)) << problem;
  EXPECT_EQ(path, "/");
  EXPECT_FALSE(MapWindowsPath(fake.prefix, "D:\\Games", &path, &problem));
  EXPECT_NE(problem.find("drive D: is not mapped"), std::string::npos) << problem;
  EXPECT_FALSE(MapWindowsPath(fake.prefix, "\\\\server\\share", &path, &problem));
}

// Points WINEPREFIX somewhere for one test.
class ScopedWinePrefix {
 public:
  explicit ScopedWinePrefix(const std::string& prefix) {
    if (const char* old = std::getenv("WINEPREFIX")) old_ = old, hadOld_ = true;
    setenv("WINEPREFIX", prefix.c_str(), 1);
  }
  ~ScopedWinePrefix() {
    if (hadOld_) {
      setenv("WINEPREFIX", old_.c_str(), 1);
    } else {
      unsetenv("WINEPREFIX");
    }
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(WinePrefix, ApplyFindsTheGameThroughTheRegistry) {
  FakePrefix fake;
  fake.dir.Write("wine/system.reg", "WINE REGISTRY Version 2\n\n[Software\\\\Orvalde] 1\n"
                                    "\"InstallPath\"=\"C:\\\\Games\\\\Zandrel\"\n");
  ScopedWinePrefix scoped(fake.prefix);
  EXPECT_EQ(WinePrefixFromEnvironment(), fake.prefix);
  TempDir patch;  // no Data.tmp: only the loose files would go
  patch.Write("note.txt", "n");
  ToolRun run = RunHalvint({"apply", "--patch-dir", patch.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fake.dir.Exists("wine/drive_c/Games/Zandrel/New/note.txt")) << "the registry's directory was patched";
}

TEST(WinePrefix, AMissingKeyOrGameSaysWhatWasTriedAndHowToNameTheFolder) {
  FakePrefix fake;
  fake.dir.Write("wine/system.reg", "WINE REGISTRY Version 2\n\n[Software\\\\Other] 1\n");
  ScopedWinePrefix scoped(fake.prefix);
  ToolRun run = RunHalvint({"plan"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(fake.prefix + "/system.reg: key [Software\\Orvalde] not found"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--game-dir DIR"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  // The value names a folder without the archive.
  fake.dir.Write("wine/system.reg", "[Software\\\\Orvalde] 1\n\"InstallPath\"=\"C:\\\\Games\"\n");
  run = RunHalvint({"apply"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("\"C:\\Games\" -> " + fake.driveC() + "/Games"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(fake.driveC() + "/Games/New/Data/Data.zrk does not exist"), std::string::npos) << run.err;
}

// What the dialog would read in the prefix: a 32-bit installer's value, below
// Wow6432Node in a 64-bit prefix. The other view holds a decoy that is a
// game directory too, listed first.
TEST(WinePrefix, TheValueIsReadInTheViewOfThe32BitInstaller) {
  struct Case {
    const char* arch;
    const char* installerKey;
    const char* decoyKey;
  };
  const Case cases[] = {
      {"#arch=win64", "Software\\\\Wow6432Node\\\\Orvalde", "Software\\\\Orvalde"},
      {"#arch=win32", "Software\\\\Orvalde", "Software\\\\Wow6432Node\\\\Orvalde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arch);
    FakePrefix fake;
    fake.dir.MakeDir("wine/drive_c/Decoy/New/Data");
    fake.dir.Write("wine/drive_c/Decoy/New/Data/Data.zrk", "x");
    fake.dir.Write("wine/system.reg", std::string("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n") +
                                          c.arch + "\n\n[" + c.decoyKey + "] 1\n\"InstallPath\"=\"C:\\\\Decoy\"\n\n[" +
                                          c.installerKey + "] 2\n\"InstallPath\"=\"C:\\\\Games\\\\Zandrel\"\n");
    ScopedWinePrefix scoped(fake.prefix);
    TempDir patch;
    patch.Write("note.txt", "n");
    ToolRun run = RunHalvint({"apply", "--patch-dir", patch.path()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fake.dir.Exists("wine/drive_c/Games/Zandrel/New/note.txt"));
    EXPECT_FALSE(fake.dir.Exists("wine/drive_c/Decoy/New/note.txt")) << "the other view's value was taken";
  }
}

TEST(WinePrefix, WithoutWineprefixTheHomeFolderIsUsed) {
  ScopedWinePrefix scoped("");
  unsetenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(WinePrefixFromEnvironment(), std::string(home ? home : "") + "/.wine");
}
#endif

}  // namespace
}  // namespace halvint::test
