// The tool's pieces that need no game: its command line, its progress
// display, its texts, and the Wine prefix's registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "cli/args.h"
#include "cli/command_table.h"
#include "cli/outcome_text.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli_fixture.h"
#include "platform/system.h"
#ifndef _WIN32
#include "game_location/wine_prefix.h"
#endif

namespace halvint::test {
namespace {

// --- command line -----------------------------------------------------------

struct UsageCase {
  std::vector<std::string> args;
  int code;
  const char* error;  // the whole first line on standard error, or nullptr: no error
  const char* helpOf;  // usage errors: the command whose help the second line names ("" for the tool's)
  const char* outPart;  // expected on standard output
};
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "halvint";
  for (const std::string& a : c.args) *os << " " << (a.empty() ? "''" : a);
}

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AnswersWithoutRunning) {
  const UsageCase& c = GetParam();
  ToolRun run = RunHalvint(c.args);
  EXPECT_EQ(run.code, c.code);
  if (c.error) {
    // One line naming the problem, one naming the help; never the whole usage.
    std::string hint = std::string("Run 'halvint ") + c.helpOf + (*c.helpOf ? " " : "") + "--help' for usage.\n";
    EXPECT_EQ(run.err, "halvint: " + std::string(c.error) + "\n" + hint);
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_EQ(run.err, "");
  }
  if (c.outPart) {
    EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageTest,
    ::testing::Values(
        UsageCase{{}, 64, "no command given: apply, plan, check, list or make", "", nullptr},
        UsageCase{{"install"}, 64, "unknown command \"install\"", "", nullptr},
        UsageCase{{"plna"}, 64, "unknown command \"plna\" (did you mean plan?)", "", nullptr},
        UsageCase{{"chekc", "a.zrk"}, 64, "unknown command \"chekc\" (did you mean check?)", "", nullptr},
        UsageCase{{"apply", "--forse"}, 64, "unknown option \"--forse\"", "apply", nullptr},
        UsageCase{{"apply", "--force"}, 64, "apply takes no --force", "apply", nullptr},
        UsageCase{{"plan", "--jsn"}, 64, "unknown option \"--jsn\" (did you mean --json?)", "plan", nullptr},
        UsageCase{{"apply", "--game"}, 64, "unknown option \"--game\" (did you mean --game-dir?)", "apply", nullptr},
        UsageCase{{"make", "--form", "a"}, 64, "unknown option \"--form\" (did you mean --from?)", "make", nullptr},
        UsageCase{{"apply", "--game-dir"}, 64, "--game-dir needs a value: --game-dir DIR", "apply", nullptr},
        UsageCase{{"apply", "--game-dir", ""}, 64, "--game-dir needs a value, not an empty DIR", "apply", nullptr},
        UsageCase{{"plan", "--game-dir", ""}, 64, "--game-dir needs a value, not an empty DIR", "plan", nullptr},
        UsageCase{{"apply", "--game-dir=", "x"}, 64, "--game-dir needs a value, not an empty DIR", "apply", nullptr},
        UsageCase{{"apply", "--game-dir", "--json"}, 64, "--game-dir needs a value: --game-dir DIR", "apply",
                  nullptr},
        UsageCase{{"plan", "--patch-dir"}, 64, "--patch-dir needs a value: --patch-dir DIR", "plan", nullptr},
        UsageCase{{"plan", "--patch-dir", "no/such/folder/anywhere"}, 64,
                  "--patch-dir \"no/such/folder/anywhere\" is no folder", "plan", nullptr},
        UsageCase{{"check"}, 64, "missing ARCHIVE", "check", nullptr},
        UsageCase{{"list", "--json"}, 64, "missing FILE", "list", nullptr},
        UsageCase{{"check", "a.zrk", "b.zrk"}, 64, "unexpected argument \"b.zrk\"", "check", nullptr},
        UsageCase{{"check", "--game-dir", "x", "a.zrk"}, 64, "check takes no --game-dir", "check", nullptr},
        UsageCase{{"list", "--patch=yes", "f"}, 64, "--patch takes no value", "list", nullptr},
        UsageCase{{"plan", "--json", "--json"}, 64, "--json is given more than once", "plan", nullptr},
        UsageCase{{"--json", "plan", "--json"}, 64, "--json is given more than once", "plan", nullptr},
        UsageCase{{"--quiet", "plan"}, 64, "plan takes no --quiet", "plan", nullptr},
        UsageCase{{"--game-dir", "x", "apply"}, 64,
                  "--game-dir belongs after the command, as in 'halvint apply --game-dir DIR'", "", nullptr},
        UsageCase{{"--jsn", "plan"}, 64, "unknown option \"--jsn\" (did you mean --json?)", "", nullptr},
        UsageCase{{"make", "--from", "a", "--to", "b"}, 64, "missing --out PATCH_DIR", "make", nullptr},
        UsageCase{{"make", "--out", "p", "--to", "b"}, 64, "missing --from OLD_GAME", "make", nullptr},
        // A label is counted in characters; 33 is one too many, before anything is read.
        UsageCase{{"make", "--from", "a", "--to", "b", "--out", "p", "--name", std::string(33, 'n')}, 64,
                  "--name takes at most 32 characters, not 33", "make", nullptr},
        UsageCase{{"make", "--from", "a", "--to", "b", "--out", "p", "--to-version=" + std::string(40, '9')}, 64,
                  "--to-version takes at most 32 characters, not 40", "make", nullptr},
        // Told before the game directory is looked for.
        UsageCase{{"undo", "--forget", "--game-dir", "no/such/game", "--list"}, 64,
                  "--list and --forget cannot be given together", "undo", nullptr},
        UsageCase{{"help", "lisst"}, 64, "no command \"lisst\" (did you mean list?)", "", nullptr},
        UsageCase{{"help", "plan", "apply"}, 64, "unexpected argument \"apply\"", "", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, UsageTest,
    ::testing::Values(UsageCase{{"--help"}, 0, nullptr, nullptr, "Usage: halvint COMMAND"},
                      UsageCase{{"-h"}, 0, nullptr, nullptr, "Usage: halvint COMMAND"},
                      UsageCase{{"help"}, 0, nullptr, nullptr, "Usage: halvint COMMAND"},
                      UsageCase{{"help", "make"}, 0, nullptr, nullptr, "Usage: halvint make --from OLD_GAME"},
                      UsageCase{{"apply", "--help"}, 0, nullptr, nullptr, "--game-dir"},
                      UsageCase{{"apply", "--no-such", "--help"}, 64, "unknown option \"--no-such\"", "apply",
                                nullptr},
                      UsageCase{{"check", "-h"}, 0, nullptr, nullptr, "ARCHIVE"},
                      UsageCase{{"plan", "--help"}, 0, nullptr, nullptr, "--patch-dir"},
                      UsageCase{{"--version"}, 0, nullptr, nullptr, "halvint 1."},
                      UsageCase{{"apply", "--version"}, 0, nullptr, nullptr, "halvint 1."},
                      UsageCase{{"check", "--version"}, 0, nullptr, nullptr, "halvint 1."},
                      UsageCase{{"plan", "--version"}, 0, nullptr, nullptr, "halvint 1."}));

struct ParseResult {
  bool run;
  cli::CommandLine line;
  std::string err;
};
ParseResult Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"halvint"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  ParseResult result;
  int code = -1;
  std::ostringstream out, err;
  result.run = cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &result.line, &code, out, err,
                                     NativeFiles());
  result.err = err.str();
  return result;
}

TEST(CommandLine, ReadsEveryOption) {
  TempDir dir;
  ParseResult r = Parse({"plan", "--game-dir", "C:\\Games\\Zandrel\\", "--patch-dir", dir.path(), "--json"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.line.command, cli::Command::kPlan);
  EXPECT_EQ(r.line.gameDirectory, "C:\\Games\\Zandrel\\") << "taken as given, trailing separator and all";
  EXPECT_EQ(r.line.patchDirectory, dir.path());
  EXPECT_TRUE(r.line.json);

  r = Parse({"check", "x\\New\\Data\\Data.zrk"});
  ASSERT_TRUE(r.run);
  EXPECT_EQ(r.line.command, cli::Command::kCheck);
  EXPECT_EQ(r.line.archive, "x\\New\\Data\\Data.zrk");
  EXPECT_FALSE(r.line.json) << "nothing stays from an earlier parse";

  r = Parse({"make", "--to=new", "--from", "old", "--out", "p", "--installer=H.exe", "--allow-conflicts"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.line.command, cli::Command::kMake);
  EXPECT_EQ(r.line.fromGame, "old");
  EXPECT_EQ(r.line.toGame, "new");
  EXPECT_EQ(r.line.patchOut, "p");
  EXPECT_EQ(r.line.installer, "H.exe");
  EXPECT_TRUE(r.line.allowConflicts);
}

// A label is taken from the command line's character set into UTF-8 and
// counted in characters: 32 Chinese characters fit, though their bytes are more.
TEST(CommandLine, LabelsAreReadIntoUtf8AndCountedInCharacters) {
  std::string given, utf8;
  for (int i = 0; i < 32; ++i) {
#ifdef _WIN32
    given += "\xb2\xb9";  // 补 in code page 936, the narrow command line's
#else
    given += "\xe8\xa1\xa5";  // 补 in UTF-8
#endif
    utf8 += "\xe8\xa1\xa5";
  }
  ParseResult r = Parse({"make", "--from", "a", "--to", "b", "--out", "p", "--name", given, "--from-version", "2.0",
                         "--to-version=" + std::string(32, '1')});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.line.patchName, utf8);
  EXPECT_EQ(r.line.fromVersion, "2.0");
  EXPECT_EQ(r.line.toVersion, std::string(32, '1'));
  r = Parse({"make", "--from", "a", "--to", "b", "--out", "p", "--name", given + "x"});
  EXPECT_FALSE(r.run);
  EXPECT_NE(r.err.find("--name takes at most 32 characters, not 33"), std::string::npos) << r.err;
}

TEST(CommandLine, FlagsBeforeTheCommandAndOperandsAfterTheEndOfOptions) {
  ParseResult r = Parse({"--json", "list", "--patch", "--", "--odd-name.tmp"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.line.command, cli::Command::kList);
  EXPECT_TRUE(r.line.json) << "--json before the command counts";
  EXPECT_TRUE(r.line.listPatch);
  EXPECT_EQ(r.line.archive, "--odd-name.tmp");

  r = Parse({"-q", "--json", "apply", "--game-dir=g"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_TRUE(r.line.quiet);
  EXPECT_TRUE(r.line.json);
  EXPECT_EQ(r.line.gameDirectory, "g");
#ifndef _WIN32
  r = Parse({"plan", "--wine-prefix", "/p"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.line.winePrefix, "/p");
#endif
}

// Each option's row sets its own field of the command line or acts, and each
// command's row names what runs it: a row missing either would be taken
// without effect, or end the tool.
TEST(CommandTable, EveryRowDoesWhatItSays) {
  std::set<std::string> names;
  for (const cli::OptionInfo& option : cli::Options()) {
    SCOPED_TRACE(option.name);
    EXPECT_TRUE(names.insert(option.name).second) << "one row per option";
    const int ways = (option.flag ? 1 : 0) + (option.text ? 1 : 0) + (option.action != cli::OptionAction::kSet ? 1 : 0);
    EXPECT_EQ(ways, 1);
    EXPECT_EQ(option.text != nullptr, option.value != nullptr) << "a value has a name in the help, a flag none";
    if (option.excludes) {
      auto other = std::find_if(cli::Options().begin(), cli::Options().end(),
                                [&](const cli::OptionInfo& o) { return std::string(o.name) == option.excludes; });
      ASSERT_NE(other, cli::Options().end());
      EXPECT_EQ(other->commands, option.commands);
    }
  }
  // Distinct fields: two options never set one.
  const auto& options = cli::Options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    for (std::size_t j = i + 1; j < options.size(); ++j) {
      EXPECT_FALSE(options[i].flag && options[i].flag == options[j].flag) << options[i].name << options[j].name;
      EXPECT_FALSE(options[i].text && options[i].text == options[j].text) << options[i].name << options[j].name;
    }
  }
  for (const cli::CommandInfo& command : cli::Commands()) {
    EXPECT_NE(command.run, nullptr) << command.name;
    EXPECT_EQ(&cli::InfoOf(command.command), &command) << command.name;
  }
}

// --- help -------------------------------------------------------------------

TEST(Help, WrappedToTheWidthWithExamplesExitCodesAndEnvironment) {
  for (int width : {40, 60, 80, 132}) {
    const cli::CommandInfo* topics[] = {nullptr, cli::FindCommand("apply"), cli::FindCommand("make")};
    for (const cli::CommandInfo* topic : topics) {
      std::string help = cli::HelpText(topic, width);
      std::istringstream lines(help);
      std::string line;
      bool wider = false;
      while (std::getline(lines, line)) {
        // Only a single word longer than the whole line may stick out.
        if (static_cast<int>(line.size()) > width && line.find(' ', line.find_first_not_of(' ')) != std::string::npos)
          wider = true;
        EXPECT_FALSE(wider) << "width " << width << ": \"" << line << "\"";
        if (wider) break;
      }
      EXPECT_NE(help.find("\nExamples:\n  "), std::string::npos) << help;
      EXPECT_NE(help.find("\n  halvint " + std::string(topic ? topic->name : "apply") + " "), std::string::npos)
          << help;
      EXPECT_NE(help.find("\nExit status:\n  0 "), std::string::npos) << help;
      EXPECT_NE(help.find("\n  64"), std::string::npos) << help;
#ifndef _WIN32
      EXPECT_NE(help.find("\nEnvironment:\n  WINEPREFIX"), std::string::npos) << help;
      EXPECT_NE(help.find("\n  HOME "), std::string::npos) << help;
#endif
    }
  }
  std::string narrow = cli::HelpText(cli::FindCommand("plan"), 40);
  EXPECT_NE(narrow.find("\n      --game-dir DIR\n      The game's"), std::string::npos)
      << "a narrow terminal gets the descriptions below the names: " << narrow;
  // A wide one beside them, in one column.
  std::string wide = cli::HelpText(cli::FindCommand("plan"), 100);
  std::size_t name = wide.find("\n      --patch-dir DIR ");
  ASSERT_NE(name, std::string::npos) << wide;
  std::size_t text = wide.find("The unpacked patch folder", name);
  EXPECT_LT(text, wide.find('\n', name + 1)) << wide;
  EXPECT_EQ(text - name, wide.find("The game's installation folder") - wide.find("\n      --game-dir DIR ")) << wide;
}

TEST(Help, WrapTextBreaksBetweenWordsOnly) {
  EXPECT_EQ(cli::WrapText("aaa bbb ccc ddd", 11, 2), "  aaa bbb\n  ccc ddd\n");
  EXPECT_EQ(cli::WrapText("a verylongwordindeed b", 10, 0), "a\nverylongwordindeed\nb\n");
  EXPECT_EQ(cli::WrapText("", 10, 0), "\n");
}

TEST(Help, NearestWordIsOnlyOfferedWhenClose) {
  const std::vector<std::string> words = {"apply", "plan", "check", "list", "make", "help"};
  struct Case {
    const char* typed;
    const char* offered;
  } cases[] = {{"aply", "apply"}, {"plna", "plan"},  {"cehck", "check"}, {"lsit", "list"},
               {"mkae", "make"},  {"app", "apply"},  {"install", ""},    {"x", ""},
               {"remove", ""},    {"listing", ""}};
  for (const Case& c : cases) EXPECT_EQ(cli::NearestWord(c.typed, words), c.offered) << c.typed;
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
using location::MapWindowsPath;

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
  EXPECT_EQ(run.err.find("no file"), std::string::npos) << "nothing about a file that is there: " << run.err;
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

#endif

}  // namespace
}  // namespace halvint::test
