// An entry of the run log as its lines, written out here; the words a log is
// filled with keep the home folder out and every line valid UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/run_log/run_log_entry.h"

namespace halvint {
namespace {

RunLogEntry SampleEntry() {
  RunLogEntry e;
  e.time = 1798416977;  // 2026-12-28 00:16:17 UTC
  e.program = "halvint 1.0.0.1";
  e.command = "apply";
  e.system = "Linux 6.1.0";
  e.gameDirectory = "~/games/zandrel";
  e.origin = "--game-dir";
  e.patchFolder = "~/downloads/patch";
  e.manifest = "none";
  e.checks = "passed";
  e.copies = {{"./Zandrel.exe", "~/games/zandrel/Zandrel.exe", "placed"},
              {"./readme.txt", "~/games/zandrel/New/readme.txt", "failed"}};
  e.recordsAppended = 3;
  e.archiveSizeBefore = 1000;
  e.archiveSizeAfter = 1096;
  e.outcome = "done";
  e.text = "\xe6\x9b\xb4\xe6\x96\xb0\xe5\xae\x8c\xe6\x88\x90!";  // 更新完成! in UTF-8
  e.seconds = 1.25;
  return e;
}

TEST(RunLogEntry, IsOneLinePerFieldBehindTheMark) {
  EXPECT_EQ(FormatRunLogEntry(SampleEntry()),
            "--- run 2026-12-28 00:16:17 UTC apply\n"
            "program: halvint 1.0.0.1\n"
            "system: Linux 6.1.0\n"
            "game directory: ~/games/zandrel (--game-dir)\n"
            "patch folder: ~/downloads/patch\n"
            "manifest: none\n"
            "before the first write: passed\n"
            "copy: placed: ./Zandrel.exe -> ~/games/zandrel/Zandrel.exe\n"
            "copy: failed: ./readme.txt -> ~/games/zandrel/New/readme.txt\n"
            "merge: 3 records appended, archive 1000 bytes before, 1096 bytes after\n"
            "outcome: done\n"
            "text: \xe6\x9b\xb4\xe6\x96\xb0\xe5\xae\x8c\xe6\x88\x90!\n"
            "duration: 1.250 s\n");
}

TEST(RunLogEntry, ListsCopiesOnlyUpToItsLimitAndCountsTheRest) {
  RunLogEntry e = SampleEntry();
  e.copies.assign(5000, RunLogCopy{"./" + std::string(40, 'a'), "~/g/" + std::string(40, 'b'), "placed"});
  const std::string text = FormatRunLogEntry(e);
  EXPECT_LE(text.size(), kRunLogEntryLimit);
  const std::string copyLine = "copy: placed: ./" + std::string(40, 'a') + " -> ~/g/" + std::string(40, 'b') + "\n";
  std::size_t listed = 0;
  for (std::size_t at = text.find(copyLine); at != std::string::npos; at = text.find(copyLine, at + 1)) ++listed;
  ASSERT_GT(listed, 100u);
  ASSERT_LT(listed, 5000u);
  EXPECT_NE(text.find("copies: " + std::to_string(5000 - listed) + " more not listed\nmerge: 3 records"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 18), "duration: 1.250 s\n") << "the lines after the copies are all there";
}

TEST(RunLogEntry, EscapesWhatIsNoUtf8AndEveryControlCharacter) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ASCII", "plain text", "plain text"},
      {"two, three and four bytes", "\xc3\xa9\xe6\xb8\xb8\xf0\x9f\x98\x80", "\xc3\xa9\xe6\xb8\xb8\xf0\x9f\x98\x80"},
      {"a lone byte of code page 936", "a\xff" "b", "a\\xFFb"},
      {"a lead byte at the end", "name\xe6\xb8", "name\\xE6\\xB8"},
      {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a line feed cannot start a line", "a\n--- run b", "a\\x0A--- run b"},
      {"tab, return, delete", "\t\r\x7f", "\\x09\\x0D\\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << c.name;
}

TEST(RunLogEntry, EveryFieldIsEscaped) {
  RunLogEntry e = SampleEntry();
  e.gameDirectory = "~/g\xff";
  e.copies = {{"./a\nb", "~/g\xff/New/a", "placed"}};
  e.text = "x\xfe";
  const std::string text = FormatRunLogEntry(e);
  EXPECT_NE(text.find("game directory: ~/g\\xFF (--game-dir)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("copy: placed: ./a\\x0Ab -> ~/g\\xFF/New/a\n"), std::string::npos) << text;
  EXPECT_NE(text.find("text: x\\xFE\n"), std::string::npos) << text;
}

#ifdef _WIN32
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

TEST(LogWords, WritesAHomeFolderAtTheStartOfAPathAsItIsShown) {
  const std::string home = std::string(kSep) + "home" + kSep + "pat";
  LogWords words({HomeFolder{home, "~"}}, {});
  struct Case {
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {home, "~"},
      {home + kSep + "games" + kSep + "zandrel", std::string("~") + kSep + "games" + kSep + "zandrel"},
      // The core joins its paths with "\"; the log shows the system's separator.
      {home + "\\New\\Data", std::string("~") + kSep + "New" + kSep + "Data"},
      {home + "ricia" + kSep + "g", home + "ricia" + kSep + "g"},  // another user's folder
      {std::string(kSep) + "srv" + home + kSep + "g", std::string(kSep) + "srv" + home + kSep + "g"},
  };
  for (const Case& c : cases) EXPECT_EQ(words.Path(c.path), c.shown) << c.path;
}

TEST(LogWords, AnOutcomeNamesItsPathInUtf8WithTheHomeReplaced) {
  const std::string home = std::string(kSep) + "home" + kSep + "pat";
  LogWords words({HomeFolder{home, "~"}}, {});
  RunOutcome outcome = MakeOutcome(OutcomeKind::kNotEnoughSpace, (home + kSep + "g").c_str());
  // 磁盘空间不足( ... )，无法完成更新!
  EXPECT_EQ(words.Outcome(outcome), "\xe7\xa3\x81\xe7\x9b\x98\xe7\xa9\xba\xe9\x97\xb4\xe4\xb8\x8d\xe8\xb6\xb3(~" +
                                        std::string(kSep) +
                                        "g)\xef\xbc\x8c\xe6\x97\xa0\xe6\xb3\x95\xe5\xae\x8c\xe6\x88\x90\xe6\x9b\xb4"
                                        "\xe6\x96\xb0!");
  EXPECT_EQ(words.Message("the receipt " + home + kSep + "g cannot be written, nor " + home + "x"),
            "the receipt ~" + std::string(kSep) + "g cannot be written, nor " + home + "x");
}

TEST(LogWords, WritesAFolderNamedAsTheUserOrTheComputerAsItIsShown) {
  LogWords words({}, {PrivateName{"pat", "<user>"}, PrivateName{"box7", "<host>"}});
  const std::string s = kSep;
  struct Case {
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {s + "media" + s + "pat" + s + "disk" + s + "zandrel", s + "media" + s + "<user>" + s + "disk" + s + "zandrel"},
      {s + s + "box7" + s + "games" + s + "pat", s + s + "<host>" + s + "games" + s + "<user>"},
      {"pat", "<user>"},
      // Only a whole folder's name: a name that holds it stays.
      {s + "media" + s + "patricia" + s + "spat" + s + "pat.txt", s + "media" + s + "patricia" + s + "spat" + s + "pat.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(words.Path(c.path), c.shown) << c.path;
  EXPECT_EQ(words.Message("the kept files " + s + "mnt" + s + "pat" + s + "g cannot be removed"),
            "the kept files " + s + "mnt" + s + "<user>" + s + "g cannot be removed");
}

TEST(RunLogEntry, OnlyTheEntriesOfOneGameAreKept) {
  RunLogEntry a = SampleEntry(), b = SampleEntry();
  b.gameDirectory = "~/games/other";
  const std::string log = FormatRunLogEntry(a) + FormatRunLogEntry(b) + FormatRunLogEntry(a);
  EXPECT_EQ(EntriesOfGame(log, "~/games/zandrel"), FormatRunLogEntry(a) + FormatRunLogEntry(a));
  EXPECT_EQ(EntriesOfGame(log, "~/games/other"), FormatRunLogEntry(b));
  EXPECT_EQ(EntriesOfGame(log, "~/games"), "");
}

}  // namespace
}  // namespace halvint
