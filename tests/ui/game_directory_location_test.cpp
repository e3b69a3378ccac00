// Locating the game directory with a scripted user: the registry's value or
// none, OK or Cancel on the confirmation box, and the folders the user picks
// in the browser one after the other. The existence check is answered by a
// file system that knows which archive paths exist.
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/game_directory.h"
#include "platform/file_system.h"
#include "support/faulty_file_system.h"
#include "ui/game_directory_location.h"

namespace halvint {
namespace {

const std::string kCaption = "<<Zandrel>>补丁程序";
const std::string kErrorText = "<<Zandrel>>游戏目录不正确，请指定游戏目录。";

std::string ConfirmText(const std::string& directory) {
  return "请确认游戏目录是否正确:\n\"" + directory + "\"\n选择\"取消\"可以进行手动选择游戏目录!";
}

// What the user saw, in order.
std::string Confirmation(const std::string& directory) { return "OKCANCEL " + kCaption + " | " + ConfirmText(directory); }
const std::string kError = "OK " + kCaption + " | " + kErrorText;
const std::string kBrowser = "browser";

class ScriptedUser : public LocationServices {
 public:
  std::optional<std::string> registry;
  BoxAnswer confirmAnswer = BoxAnswer::kOk;
  std::vector<std::string> picks;  // "" cancels the browser
  std::vector<std::string> seen;

  void ReadInstallPath(char* directory) override {
    if (registry) std::snprintf(directory, kPathSize, "%s", registry->c_str());
  }
  BoxAnswer ShowBox(const char* text, const char* caption, BoxButtons buttons) override {
    bool okCancel = buttons == BoxButtons::kOkCancel;
    seen.push_back(std::string(okCancel ? "OKCANCEL " : "OK ") + caption + " | " + text);
    return okCancel ? confirmAnswer : BoxAnswer::kOk;
  }
  void Browse(Text& path) override {
    seen.push_back(kBrowser);
    EXPECT_TRUE(path.IsEmpty()) << "the browser is handed an empty path";
    if (nextPick_ >= picks.size()) {
      ADD_FAILURE() << "browser opened more often than scripted";
      return;
    }
    path = picks[nextPick_++].c_str();
  }

 private:
  std::size_t nextPick_ = 0;
};

// Answers the existence check from a set of archive paths and records every query.
class KnownPaths : public FileSystemWrapper {
 public:
  explicit KnownPaths(std::set<std::string> existing) : FileSystemWrapper(NativeFiles()), existing_(std::move(existing)) {}
  bool Exists(const char* path) override {
    queried.push_back(path);
    return existing_.count(path) != 0;
  }
  std::vector<std::string> queried;

 private:
  std::set<std::string> existing_;
};

struct LocateCase {
  const char* name;
  std::optional<std::string> registry;
  BoxAnswer answer;
  std::vector<std::string> picks;
  bool expectFound;
  std::string expectDirectory;
  std::vector<std::string> expectSeen;
  std::vector<std::string> expectQueried;
};

// D:\Game and the browser's F:\Good\ hold the archive; E:\Bad and E:\Other\ do not.
const std::set<std::string> kExisting = {
    "D:\\Game\\New\\Data\\Data.zrk",
    "F:\\Good\\\\New\\Data\\Data.zrk",
    "D:\\Slash\\\\New\\Data\\Data.zrk",
};

std::vector<LocateCase> Cases() {
  const std::string emptyCheck = "\\New\\Data\\Data.zrk";
  return {
      {"RegistryOkValidAtOnce", "D:\\Game", BoxAnswer::kOk, {}, true, "D:\\Game",
       {Confirmation("D:\\Game")}, {"D:\\Game\\New\\Data\\Data.zrk"}},
      {"RegistryWithTrailingSeparatorOk", "D:\\Slash\\", BoxAnswer::kOk, {}, true, "D:\\Slash\\",
       {Confirmation("D:\\Slash\\")}, {"D:\\Slash\\\\New\\Data\\Data.zrk"}},
      {"RegistryCancelThenValidPick", "D:\\Game", BoxAnswer::kCancel, {"F:\\Good\\"}, true, "F:\\Good\\",
       {Confirmation("D:\\Game"), kError, kBrowser}, {emptyCheck, "F:\\Good\\\\New\\Data\\Data.zrk"}},
      {"RegistryCancelThenBrowserCancelled", "D:\\Game", BoxAnswer::kCancel, {""}, false, "",
       {Confirmation("D:\\Game"), kError, kBrowser}, {emptyCheck}},
      {"RegistryInvalidOkThenBrowserCancelled", "E:\\Bad", BoxAnswer::kOk, {""}, false, "E:\\Bad",
       {Confirmation("E:\\Bad"), kError, kBrowser}, {"E:\\Bad\\New\\Data\\Data.zrk"}},
      {"RegistryInvalidOkInvalidThenValidPick", "E:\\Bad", BoxAnswer::kOk, {"E:\\Other\\", "F:\\Good\\"}, true,
       "F:\\Good\\", {Confirmation("E:\\Bad"), kError, kBrowser, kError, kBrowser},
       {"E:\\Bad\\New\\Data\\Data.zrk", "E:\\Other\\\\New\\Data\\Data.zrk", "F:\\Good\\\\New\\Data\\Data.zrk"}},
      {"MissingOkValidPick", std::nullopt, BoxAnswer::kOk, {"F:\\Good\\"}, true, "F:\\Good\\",
       {Confirmation(""), kError, kBrowser}, {emptyCheck, "F:\\Good\\\\New\\Data\\Data.zrk"}},
      {"MissingOkInvalidThenValidPick", std::nullopt, BoxAnswer::kOk, {"E:\\Other\\", "F:\\Good\\"}, true,
       "F:\\Good\\", {Confirmation(""), kError, kBrowser, kError, kBrowser},
       {emptyCheck, "E:\\Other\\\\New\\Data\\Data.zrk", "F:\\Good\\\\New\\Data\\Data.zrk"}},
      {"MissingCancelBrowserCancelled", std::nullopt, BoxAnswer::kCancel, {""}, false, "",
       {Confirmation(""), kError, kBrowser}, {emptyCheck}},
      {"MissingOkInvalidThenCancelled", std::nullopt, BoxAnswer::kOk, {"E:\\Other\\", ""}, false, "E:\\Other\\",
       {Confirmation(""), kError, kBrowser, kError, kBrowser}, {emptyCheck, "E:\\Other\\\\New\\Data\\Data.zrk"}},
  };
}

class LocateTest : public ::testing::TestWithParam<LocateCase> {
 protected:
  // Empty as at start-up, with stale bytes behind the terminator.
  void SetUp() override {
    std::memset(GameDirectory, 'x', kPathSize);
    GameDirectory[0] = '\0';
  }
};

// The user a case scripts: the registry's value, the answer to the
// confirmation box and the folders picked in the browser.
ScriptedUser UserOf(const LocateCase& c) {
  ScriptedUser user;
  user.registry = c.registry;
  user.confirmAnswer = c.answer;
  user.picks = c.picks;
  return user;
}

TEST_P(LocateTest, ShowsTheBoxesAndKeepsTheLastDirectory) {
  const LocateCase& c = GetParam();
  ScriptedUser user = UserOf(c);
  KnownPaths files(kExisting);

  EXPECT_EQ(LocateGameDirectory(user, files), c.expectFound);
  EXPECT_EQ(std::string(GameDirectory), c.expectDirectory);
  EXPECT_EQ(user.seen, c.expectSeen);
  EXPECT_EQ(files.queried, c.expectQueried);
}

// For the run's log: the registry's directory when the user confirmed it and
// it passed at once, the browser's once the browser was shown.
TEST_P(LocateTest, TellsWhereTheDirectoryThatPassedCameFrom) {
  const LocateCase& c = GetParam();
  ScriptedUser user = UserOf(c);
  KnownPaths files(kExisting);
  DirectoryOrigin origin = c.picks.empty() ? DirectoryOrigin::kBrowser : DirectoryOrigin::kRegistry;
  ASSERT_EQ(LocateGameDirectory(user, files, &origin), c.expectFound);
  if (!c.expectFound) return;  // no directory passed: nothing to tell
  EXPECT_EQ(origin, c.picks.empty() ? DirectoryOrigin::kRegistry : DirectoryOrigin::kBrowser);
  EXPECT_STREQ(DirectoryOriginText(origin), c.picks.empty() ? "registry, confirmed" : "folder browser");
}

INSTANTIATE_TEST_SUITE_P(Script, LocateTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

TEST(LocateLongDirectoryTest, DirectoryWhoseCheckPathDoesNotFitFailsTheCheckUnqueried) {
  // 494 characters leave no room for "\New\Data\Data.zrk" in 511.
  std::string longDirectory = "C:\\" + std::string(491, 'd');
  ASSERT_EQ(longDirectory.size(), 494u);
  ScriptedUser user;
  user.registry = longDirectory;
  user.picks = {""};
  KnownPaths files({longDirectory + "\\New\\Data\\Data.zrk"});
  GameDirectory[0] = '\0';

  EXPECT_FALSE(LocateGameDirectory(user, files));
  EXPECT_EQ(user.seen, (std::vector<std::string>{Confirmation(longDirectory), kError, kBrowser}));
  EXPECT_TRUE(files.queried.empty());
  EXPECT_EQ(std::string(GameDirectory), longDirectory);
}

TEST(FinishBrowsedPathTest, AppendsOneBackslashUnlessTheLastCharacterIsASeparator) {
  struct {
    const char* chosen;
    const char* expected;
  } cases[] = {
      {"D:\\", "D:\\"},
      {"D:\\Games\\Demo", "D:\\Games\\Demo\\"},
      {"D:/Games/", "D:/Games/"},
      {"D:\\游戏", "D:\\游戏\\"},
      // The last character is double-byte and merely ends in the byte 0x5C.
      {"D:\\\x81\x5C", "D:\\\x81\x5C\\"},
      // No file-system path for the chosen folder: not the empty "given up".
      {"", "\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(FinishBrowsedPath(c.chosen, CodePage936CharacterLength).c_str()), c.expected) << "chosen: " << c.chosen;
  }
}

}  // namespace
}  // namespace halvint
