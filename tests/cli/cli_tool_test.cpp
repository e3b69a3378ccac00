// The built tool as a child process: what main adds to the commands, the
// exit status the shell sees and the terminal's character set.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "cli_fixture.h"
#include "support/bytes.h"

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace halvint::test {
namespace {

std::string ToolPath() {
  std::string path = HALVINT_TOOL;
#ifdef _WIN32
  // The Windows build's tests run under Wine, which shows the Linux root as Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// A Windows program writes its text streams with "\r\n".
std::string Unix(std::string text) {
#ifdef _WIN32
  std::string::size_type at;
  while ((at = text.find("\r\n")) != std::string::npos) text.erase(at, 1);
#endif
  return text;
}

struct ChildRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool with arguments through the shell, standard output and
// standard error into files. environment is put in front on Linux.
ChildRun RunTool(const TempDir& dir, const std::string& arguments, const std::string& environment = "") {
  std::string command = "\"" + ToolPath() + "\" " + arguments + " >\"" + dir.Join("out.txt") + "\" 2>\"" +
                        dir.Join("err.txt") + "\"";
#ifdef _WIN32
  (void)environment;
  // cmd.exe drops the outer quotes of a command line that starts with one.
  command = "\"" + command + "\"";
  int status = std::system(command.c_str());
  int code = status;
#else
  if (!environment.empty()) command = "env " + environment + " " + command;
  int status = std::system(command.c_str());
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return {code, Unix(dir.Read("out.txt")), Unix(dir.Read("err.txt"))};
}

TEST(BuiltTool, ExitStatusOfEachKindOfEnding) {
  TempDir dir;
  ChildRun run = RunTool(dir, "--version");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.substr(0, 9), "halvint 1");

  run = RunTool(dir, "apply --no-such-option");
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--no-such-option"), std::string::npos) << run.err;

  run = RunTool(dir, "check \"" + dir.Join("none.zrk") + "\"");
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
}

TEST(BuiltTool, AppliesASampleWithProgressLinesOnAFile) {
  Sample s;
  sample::SampleLayout shape;
  shape.archiveRecords = 30;
  shape.patchRecords = 20;
  MakeSample(s, shape);
  Bytes expected = ExpectedMerge(ReadFileBytes(s.archive()), ReadFileBytes(s.patchRecords()));
  ChildRun run = RunTool(s.dir, "apply --game-dir \"" + s.game() + "\" --patch-dir \"" + s.patch() + "\"",
                         "LC_ALL=C.UTF-8");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 5), "100%\n") << run.err;
#ifdef _WIN32
  EXPECT_EQ(run.out, std::string(kSuccessGbk) + "\n") << "a console takes the bytes as they are";
#else
  EXPECT_EQ(run.out, std::string(kSuccessUtf8) + "\n") << "converted for a UTF-8 terminal";
#endif
  EXPECT_TRUE(ReadFileBytes(s.archive()) == expected);
}

// Two patch folders: the sample's patch, then a second whose one record
// is new, applied by the tool itself in that order.
TEST(BuiltTool, AppliesTwoPatchFoldersInTheOrderGiven) {
  Sample s;
  MakeSample(s, SampleShape(30, 10, 20, 30, 0, 5));
  ASSERT_TRUE(s.dir.MakeDir("second"));
  Bytes second;
  PutRecord(second, MakeRecord(Key(0xFD, 0x33), 17, 0x42));
  ASSERT_TRUE(WriteFileBytes(s.dir.Join("second/Data.tmp"), second));
  const Bytes expected = ExpectedMerge(ExpectedMerge(ReadFileBytes(s.archive()), ReadFileBytes(s.patchRecords())),
                                       second);
  ChildRun run = RunTool(s.dir, "apply --game-dir \"" + s.game() + "\" --patch-dir \"" + s.patch() +
                                    "\" --patch-dir \"" + s.dir.Join("second") + "\"",
                         "LC_ALL=C.UTF-8");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("halvint: patch 2 of 2 ("), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFileBytes(s.archive()) == expected);
  run = RunTool(s.dir, "undo --list --json --game-dir \"" + s.game() + "\"");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["receipts"].size(), 2u) << run.out;
}

TEST(BuiltTool, AMistakeIsTwoLinesWithTheNearestWord) {
  TempDir dir;
  ChildRun run = RunTool(dir, "plna");
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "halvint: unknown command \"plna\" (did you mean plan?)\nRun 'halvint --help' for usage.\n");

  run = RunTool(dir, "list --jsn x.tmp");
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.err, "halvint: unknown option \"--jsn\" (did you mean --json?)\nRun 'halvint list --help' for usage.\n");
}

TEST(BuiltTool, HelpOnAPipeHasEightyColumnsAndItsFooter) {
  TempDir dir;
  ChildRun help = RunTool(dir, "help apply");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.compare(0, 20, "Usage: halvint apply"), 0) << help.out;
  EXPECT_EQ(RunTool(dir, "apply --help").out, help.out) << "one help, two ways to ask";
  std::size_t longest = 0, start = 0;
  for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
    longest = std::max(longest, end - start);
  EXPECT_LE(longest, 80u) << help.out;
  EXPECT_GT(longest, 70u) << "the lines are filled, not cut short: " << help.out;
  for (const char* part : {"\nExamples:\n", "\nExit status:\n", "\n  64  Usage error"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
#ifndef _WIN32
  EXPECT_NE(help.out.find("\nEnvironment:\n  WINEPREFIX  "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  HOME  "), std::string::npos) << help.out;
#endif
}

TEST(BuiltTool, JsonBeforeTheCommandAndQuietKeepTheStreamsApart) {
  Sample s;
  sample::SampleLayout shape;
  shape.archiveRecords = 30;
  shape.patchRecords = 20;
  MakeSample(s, shape);
  std::string folders = " --game-dir \"" + s.game() + "\" --patch-dir \"" + s.patch() + "\"";
  ChildRun run = RunTool(s.dir, "--json plan" + folders);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\"append\":["), std::string::npos) << run.out;

  run = RunTool(s.dir, "--json apply" + folders);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
  EXPECT_NE(run.out.find("\"outcome\":\"done\""), std::string::npos) << run.out;
  EXPECT_EQ(run.err.substr(run.err.size() - 5), "100%\n") << "progress stays on standard error: " << run.err;

  run = RunTool(s.dir, "apply --quiet" + folders);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

#ifndef _WIN32
TEST(BuiltTool, TheFinalTextFollowsTheLocalesCharacterSet) {
  Sample s;
  sample::SampleLayout shape;
  shape.archiveRecords = 3;
  shape.patchRecords = 2;
  MakeSample(s, shape);
  std::string args = "apply --game-dir \"" + s.game() + "\" --patch-dir \"" + s.patch() + "\"";
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  bool haveGbk = std::setlocale(LC_CTYPE, "zh_CN.gbk") != nullptr;
  std::setlocale(LC_CTYPE, saved.c_str());
  if (haveGbk) {
    EXPECT_EQ(RunTool(s.dir, args, "LC_ALL=zh_CN.gbk").out, std::string(kSuccessGbk) + "\n");
  }
  EXPECT_EQ(RunTool(s.dir, args, "LC_ALL=C LANG= LANGUAGE=").out, std::string(kSuccessUtf8) + "\n")
      << "the plain C locale gets UTF-8";
}
#endif

}  // namespace
}  // namespace halvint::test
