// The launchers' own files, as each launcher and the libraries behind it
// write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_location/launcher_files.h"
#include "game_location/wine_prefix.h"

namespace halvint::location {
namespace {

// A YAML library writes a path in whichever form it needs: plain, quoted,
// escaped (non-ASCII as \u) or folded over lines (a long one with spaces).
TEST(LutrisGameFile, EveryFormOfThePrefixEntry) {
  struct Case {
    const char* name;
    const char* text;
    const char* prefix;
  };
  const Case cases[] = {
      {"plain", "game:\n  exe: /g/Zandrel.exe\n  prefix: /home/p/Games/zandrel\nname: Zandrel\nrunner: wine\n",
       "/home/p/Games/zandrel"},
      {"single-quoted", "game:\n  prefix: '/home/p/it''s here'\n", "/home/p/it's here"},
      {"double-quoted", "game:\n  prefix: \"/home/p/Games/zandrel\"\n", "/home/p/Games/zandrel"},
      {"escaped", "game:\n  prefix: \"/home/p/\\u6E38\\u620F/zandrel\"\n", "/home/p/\xe6\xb8\xb8\xe6\x88\x8f/zandrel"},
      {"raw UTF-8", "game:\n  prefix: /home/p/\xe6\xb8\xb8\xe6\x88\x8f/zandrel\n",
       "/home/p/\xe6\xb8\xb8\xe6\x88\x8f/zandrel"},
      {"folded", "game:\n  prefix: /home/p/My Games/a very long folder\n    name/zandrel\n",
       "/home/p/My Games/a very long folder name/zandrel"},
      {"folded quoted", "game:\n  prefix: \"/home/p/My Games/a very long folder\n    name/zandrel\"\n",
       "/home/p/My Games/a very long folder name/zandrel"},
      {"block", "game:\n  prefix: >-\n    /home/p/My Games/zandrel\n", "/home/p/My Games/zandrel"},
      {"flow map", "game: {exe: /g/Zandrel.exe, prefix: /home/p/z}\n", "/home/p/z"},
      {"another section's prefix", "system:\n  prefix: /home/p/wrong\ngame:\n  exe: /g/x.exe\n", ""},
      {"no game section", "name: Zandrel\n", ""},
      {"not a scalar", "game:\n  prefix:\n    - /a\n", ""},
      {"not YAML", "game: [unclosed\n  prefix: /home/p/x\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LutrisPrefix(c.text), c.prefix) << c.name;
}

TEST(BottlesSettings, TheCustomBottlesFolder) {
  EXPECT_EQ(BottlesCustomPath("custom_bottles_path: /mnt/games/bottles\nexperiments:sandbox: false\n"),
            "/mnt/games/bottles");
  EXPECT_EQ(BottlesCustomPath("custom_bottles_path: \"/mnt/\\u6E38\\u620F\"\n"), "/mnt/\xe6\xb8\xb8\xe6\x88\x8f");
  EXPECT_EQ(BottlesCustomPath("custom_bottles_path: ''\n"), "");
  EXPECT_EQ(BottlesCustomPath("other: 1\n"), "");
}

TEST(HeroicGameSettings, TheWinePrefixOfEachGame) {
  EXPECT_EQ(HeroicWinePrefixes("{\"Zandrel\":{\"winePrefix\":\"/home/p/Games/Heroic/Prefixes/default/Zandrel\","
                               "\"wineVersion\":{\"type\":\"proton\"}},\"version\":\"v0\",\"explicit\":true}"),
            (std::vector<std::string>{"/home/p/Games/Heroic/Prefixes/default/Zandrel"}));
  EXPECT_EQ(HeroicWinePrefixes("{\"a\":{\"winePrefix\":\"/home/p/\\u6e38\\u620f\"}}"),
            (std::vector<std::string>{"/home/p/\xe6\xb8\xb8\xe6\x88\x8f"}));
  EXPECT_TRUE(HeroicWinePrefixes("{\"a\":{\"winePrefix\":\"\"},\"b\":{\"winePrefix\":3}}").empty());
  EXPECT_TRUE(HeroicWinePrefixes("{\"a\":{\"winePrefix\":").empty()) << "cut short";
  EXPECT_TRUE(HeroicWinePrefixes("[]").empty());
}

TEST(SteamLibraries, BothFormsOfLibraryfolders) {
  EXPECT_EQ(SteamLibraries("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n"
                           "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"170\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
                           "\t\t\"path\"\t\t\"/mnt/ssd/Steam Library\"\n\t}\n}\n"),
            (std::vector<std::string>{"/home/p/.local/share/Steam", "/mnt/ssd/Steam Library"}));
  EXPECT_EQ(SteamLibraries("\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                           "\t\"ContentStatsID\"\t\t\"-123\"\n\t\"1\"\t\t\"/mnt/games\"\n}\n"),
            (std::vector<std::string>{"/mnt/games"}));
  EXPECT_TRUE(SteamLibraries("").empty());
}

TEST(HomeFolder, ATildeAtTheStartIsHome) {
  EXPECT_EQ(ExpandHome("~/wine/z", "/home/p"), "/home/p/wine/z");
  EXPECT_EQ(ExpandHome("~", "/home/p"), "/home/p");
  EXPECT_EQ(ExpandHome("~other/z", "/home/p"), "~other/z");
  EXPECT_EQ(ExpandHome("/a/~/b", "/home/p"), "/a/~/b");
}

}  // namespace
}  // namespace halvint::location
