// Finding the game in the Wine prefixes a player has: the ones Wine and the
// launchers keep below a home folder built here or name in their own files,
// each prefix with its own system.reg and drive links as Wine writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets or removes an environment variable for the life of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// A Windows path as system.reg spells it inside quotes: each "\" doubled.
std::string RegEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// "Z:\..." for a Linux folder, as Wine names the root.
std::string OnZ(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

enum class Arch { kWin64, kWin32, kOldWin64, kOldWin32 };  // "Old": no #arch line

// A temporary folder with a home folder in it and prefixes and games below.
class World {
 public:
  World() { dir_.MakeDir("home"); }
  std::string Root() const { return Canonical(dir_.path()); }
  std::string Home() const { return Root() + "/home"; }
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }

  // A game directory that holds the archive.
  std::string Game(const std::string& relative) const {
    dir_.MakeDir(relative + "/New/Data");
    dir_.Write(relative + "/New/Data/Data.zrk", "archive");
    return At(relative);
  }

  // A prefix whose registry has value in the view a 32-bit program reads
  // there, and decoy in the other view (empty: none).
  std::string Prefix(const std::string& relative, Arch arch, const std::string& value,
                     const std::string& decoy = "") const {
    std::string prefix = At(relative);
    dir_.MakeDir(relative + "/dosdevices");
    dir_.MakeDir(relative + "/drive_c/windows/system32");
    bool win64 = arch == Arch::kWin64 || arch == Arch::kOldWin64;
    if (win64) dir_.MakeDir(relative + "/drive_c/windows/syswow64");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    if (arch == Arch::kWin64) text += "#arch=win64\n";
    if (arch == Arch::kWin32) text += "#arch=win32\n";
    std::string own = win64 ? "Software\\\\Wow6432Node\\\\Orvalde" : "Software\\\\Orvalde";
    std::string other = win64 ? "Software\\\\Orvalde" : "Software\\\\Wow6432Node\\\\Orvalde";
    text += "\n[Software\\\\Microsoft\\\\Windows] 1700000000\n\"Version\"=\"10\"\n";
    if (!decoy.empty()) text += "\n[" + other + "] 1700000001\n\"InstallPath\"=\"" + RegEscaped(decoy) + "\"\n";
    if (!value.empty()) text += "\n[" + own + "] 1700000002\n\"InstallPath\"=\"" + RegEscaped(value) + "\"\n";
    dir_.Write(relative + "/system.reg", text);
    return prefix;
  }

  // A prefix whose game lies in its own drive C:, found there.
  std::string PrefixWithGame(const std::string& relative, Arch arch = Arch::kWin64) const {
    Game(relative + "/drive_c/Games/Zandrel");
    return Prefix(relative, arch, "C:\\Games\\Zandrel");
  }

  void MakeEmpty(const std::string& relative) const { dir_.MakeDir(relative); }

  void Write(const std::string& relative, const std::string& text) const {
    dir_.MakeDir(fs::path(relative).parent_path().string());
    dir_.Write(relative, text);
  }

 private:
  static std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }
  TempDir dir_;
};

struct Found {
  int code = -1;
  json report;
  std::string err;
};

using Variables = std::vector<std::pair<std::string, std::string>>;

std::string WithRoot(std::string text, const World& world) {
  for (std::size_t at; (at = text.find("<root>")) != std::string::npos;) text.replace(at, 6, world.Root());
  return text;
}

// plan --json from an empty patch folder, with HOME in the world and no
// WINEPREFIX unless given; of the variables that move the launchers' files
// only those given ("<root>" for the world's root).
Found Plan(const World& world, std::vector<std::string> args = {}, const char* winePrefix = nullptr,
           const Variables& variables = {}) {
  ScopedVariable home("HOME", world.Home().c_str());
  ScopedVariable prefix("WINEPREFIX", winePrefix);
  ScopedVariable data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr), steam("STEAM_DIR", nullptr);
  for (const auto& [name, value] : variables) setenv(name.c_str(), WithRoot(value, world).c_str(), 1);
  // A patch of one loose file: an empty folder would be nothing to patch.
  TempDir patch;
  patch.Write("readme.txt", "r");
  args.insert(args.begin(), {"plan", "--json", "--patch-dir", patch.path()});
  ToolRun run = RunHalvint(args);
  Found found;
  found.code = run.code;
  found.err = run.err;
  if (!run.out.empty()) found.report = json::parse(run.out);
  return found;
}

struct SearchCase {
  const char* name;
  // Lays out the world; returns the prefix and the game directory expected
  // to be found (empty when none is).
  std::function<std::pair<std::string, std::string>(const World&)> build;
  int code;
  std::vector<std::string> errorParts;  // below the world's root as "<root>"
  // When found: the launcher named, and the launcher's file that named the
  // prefix (empty: none, the prefix lies in the launcher's usual place).
  std::string launcher = "";
  std::string launcherFile = "";
  Variables variables = {};
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class PrefixSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PrefixSearchTest, FindsTheOnePrefixThatNamesTheGame) {
  const SearchCase& c = GetParam();
  World world;
  auto [prefix, directory] = c.build(world);
  Found found = Plan(world, {}, nullptr, c.variables);
  EXPECT_EQ(found.code, c.code) << found.err;
  if (!directory.empty()) {
    ASSERT_TRUE(found.report.is_object()) << found.err;
    EXPECT_EQ(found.report["gameDirectory"], directory);
    EXPECT_EQ(found.report["gameDirectorySource"], "search");
    EXPECT_EQ(found.report["winePrefix"], prefix);
    if (!c.launcher.empty()) {
      EXPECT_EQ(found.report["launcher"], c.launcher);
      if (c.launcherFile.empty()) {
        EXPECT_TRUE(found.report["launcherFile"].is_null()) << found.report["launcherFile"];
      } else {
        EXPECT_EQ(found.report["launcherFile"], WithRoot(c.launcherFile, world));
      }
    }
    EXPECT_EQ(found.err, "");
  } else {
    EXPECT_TRUE(found.report.is_null()) << found.report.dump();
  }
  for (const std::string& part : c.errorParts)
    EXPECT_NE(found.err.find(WithRoot(part, world)), std::string::npos) << part << "\nin:\n" << found.err;
}

using Pair = std::pair<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixSearchTest,
    ::testing::Values(
        SearchCase{"DotWine64BitReadsWow6432Node",
                   [](const World& w) {
                     // The decoy names a real game too: only the view decides.
                     std::string decoy = w.Game("elsewhere/Old");
                     std::string game = w.Game("home/.wine/drive_c/Games/Zandrel");
                     return Pair{w.Prefix("home/.wine", Arch::kWin64, "C:\\Games\\Zandrel", OnZ(decoy)), game};
                   },
                   0, {}, "Wine"},
        SearchCase{"DotWine32BitReadsSoftwareOrvalde",
                   [](const World& w) {
                     std::string decoy = w.Game("elsewhere/Old");
                     std::string game = w.Game("home/.wine/drive_c/Games/Zandrel");
                     return Pair{w.Prefix("home/.wine", Arch::kWin32, "C:\\Games\\Zandrel", OnZ(decoy)), game};
                   },
                   0, {}},
        SearchCase{"OlderPrefixWithoutArchLineIsTakenBySyswow64",
                   [](const World& w) {
                     std::string decoy = w.Game("elsewhere/Old");
                     std::string game = w.Game("games/Zandrel");
                     return Pair{w.Prefix("home/.wine", Arch::kOldWin64, OnZ(game), OnZ(decoy)), game};
                   },
                   0, {}},
        SearchCase{"SteamCompatdata",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.local/share/Steam/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}},
        SearchCase{"SteamDotSteamRoot",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.steam/steam/steamapps/compatdata/4711/pfx", Arch::kWin32);
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}},
        SearchCase{"SteamLibraryNamedInLibraryfolders",
                   [](const World& w) {
                     w.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
                             "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + w.Home() +
                                 "/.local/share/Steam\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + w.At("mnt/library") +
                                 "\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n");
                     std::string p = w.PrefixWithGame("mnt/library/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam", "~/.local/share/Steam/steamapps/libraryfolders.vdf"},
        SearchCase{"Bottles",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.local/share/bottles/bottles/Zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}},
        SearchCase{"LutrisDefaultGamesFolder",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/Games/zandrel", Arch::kWin32);
                     w.Write("home/Games/not-a-prefix/readme.txt", "x");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}},
        SearchCase{"LutrisGameFileNamesThePrefix",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/zandrel");
                     w.Write("home/.config/lutris/games/zandrel-1700000000.yml",
                             "game:\n  exe: " + p + "/drive_c/Games/Zandrel/Zandrel.exe\n  prefix: " + p +
                                 "\ngame_slug: zandrel\nname: Zandrel\nrunner: wine\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris", "~/.config/lutris/games/zandrel-1700000000.yml"},
        SearchCase{"LutrisGameFileWithHomeRelativePrefix",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/wine/zandrel");
                     w.Write("home/.local/share/lutris/games/zandrel.yml", "game:\n  prefix: '~/wine/zandrel'\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris", "~/.local/share/lutris/games/zandrel.yml"},
        // Steam as a Flatpak, a Snap, moved by $STEAM_DIR or $XDG_DATA_HOME,
        // and an older installation's SteamApps.
        SearchCase{"SteamFlatpak",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame(
                         "home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam (Flatpak)"},
        SearchCase{"SteamFlatpakDataFolder",
                   [](const World& w) {
                     std::string p =
                         w.PrefixWithGame("home/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/1/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam (Flatpak)"},
        SearchCase{"SteamSnap",
                   [](const World& w) {
                     std::string p =
                         w.PrefixWithGame("home/snap/steam/common/.local/share/Steam/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam (Snap)"},
        SearchCase{"SteamDirVariable",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("opt/steam/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam", "", {{"STEAM_DIR", "<root>/opt/steam"}}},
        SearchCase{"SteamInXdgDataHome",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("xdg/data/Steam/steamapps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam", "", {{"XDG_DATA_HOME", "<root>/xdg/data"}}},
        SearchCase{"SteamAppsSpelledTheOldWay",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.steam/steam/SteamApps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam"},
        SearchCase{"SteamLibraryWithSteamAppsOfASnap",
                   [](const World& w) {
                     w.Write("home/snap/steam/common/.local/share/Steam/config/libraryfolders.vdf",
                             "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + w.At("mnt/old") + "\"\n\t}\n}\n");
                     std::string p = w.PrefixWithGame("mnt/old/SteamApps/compatdata/4711/pfx");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam (Snap)", "~/snap/steam/common/.local/share/Steam/config/libraryfolders.vdf"},
        // Heroic: its default prefixes, and each game's own in its settings.
        SearchCase{"HeroicDefaultPrefixes",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/Games/Heroic/Prefixes/default/Zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Heroic"},
        SearchCase{"HeroicGamesConfig",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/heroic zandrel");
                     w.Write("home/.config/heroic/GamesConfig/a1b2c3.json",
                             "{\n  \"a1b2c3\": {\n    \"winePrefix\": \"" + p +
                                 "\",\n    \"wineVersion\": {\"type\": \"wine\"}\n  },\n  \"version\": \"v0\"\n}\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Heroic", "~/.config/heroic/GamesConfig/a1b2c3.json"},
        SearchCase{"HeroicGamesConfigInXdgConfigHome",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/heroic");
                     w.Write("xdg/config/heroic/GamesConfig/a1b2c3.json",
                             "{\"a1b2c3\":{\"winePrefix\":\"" + p + "\"}}");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Heroic", "<root>/xdg/config/heroic/GamesConfig/a1b2c3.json",
                   {{"XDG_CONFIG_HOME", "<root>/xdg/config"}}},
        SearchCase{"HeroicFlatpak",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/Games/Heroic/Prefixes/Zandrel");
                     w.Write("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/a1b2c3.json",
                             "{\"a1b2c3\":{\"winePrefix\":\"~/Games/Heroic/Prefixes/Zandrel\"}}");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Heroic (Flatpak)",
                   "~/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/a1b2c3.json"},
        // Lutris' game files as a YAML library writes them, in the current
        // place, the Flatpak's and $XDG_DATA_HOME.
        SearchCase{"LutrisGameFileWithEscapedChinesePath",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/\xe6\xb8\xb8\xe6\x88\x8f/zandrel");
                     w.Write("home/.local/share/lutris/games/zandrel.yml",
                             "game:\n  prefix: \"" + w.At("prefixes/\\u6E38\\u620F/zandrel") + "\"\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris", "~/.local/share/lutris/games/zandrel.yml"},
        SearchCase{"LutrisGameFileWithAFoldedPath",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/My Games/zandrel");
                     w.Write("home/.local/share/lutris/games/zandrel.yml",
                             "game:\n  prefix: " + w.At("prefixes/My") + "\n    Games/zandrel\nname: Zandrel\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris", "~/.local/share/lutris/games/zandrel.yml"},
        SearchCase{"LutrisFlatpak",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/zandrel");
                     w.Write("home/.var/app/net.lutris.Lutris/data/lutris/games/zandrel.yml",
                             "game:\n  prefix: '" + p + "'\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris (Flatpak)", "~/.var/app/net.lutris.Lutris/data/lutris/games/zandrel.yml"},
        SearchCase{"LutrisInXdgDataHome",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("prefixes/zandrel");
                     w.Write("xdg/data/lutris/games/zandrel.yml", "game:\n  prefix: " + p + "\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Lutris", "<root>/xdg/data/lutris/games/zandrel.yml", {{"XDG_DATA_HOME", "<root>/xdg/data"}}},
        // Bottles: the Flatpak, $XDG_DATA_HOME, and bottles moved elsewhere.
        SearchCase{"BottlesFlatpak",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Z");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Bottles (Flatpak)"},
        SearchCase{"BottlesInXdgDataHome",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("xdg/data/bottles/bottles/Zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Bottles", "", {{"XDG_DATA_HOME", "<root>/xdg/data"}}},
        SearchCase{"BottlesCustomBottlesPath",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("mnt/my bottles/Zandrel");
                     w.Write("home/.local/share/bottles/data.yml",
                             "custom_bottles_path: " + w.At("mnt/my bottles") + "\nexperiments:sandbox: false\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Bottles", "~/.local/share/bottles/data.yml"},
        SearchCase{"BottlesFlatpakCustomBottlesPath",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("mnt/bottles/Zandrel");
                     w.Write("home/.var/app/com.usebottles.bottles/data/bottles/data.yml",
                             "custom_bottles_path: \"" + w.At("mnt/bottles") + "\"\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Bottles (Flatpak)", "~/.var/app/com.usebottles.bottles/data/bottles/data.yml"},
        SearchCase{"PlayOnLinux",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.PlayOnLinux/wineprefix/Zandrel", Arch::kWin32);
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "PlayOnLinux"},
        SearchCase{"Winetricks",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.local/share/wineprefixes/zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "winetricks"},
        SearchCase{"WinetricksInXdgDataHome",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("xdg/data/wineprefixes/zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "winetricks", "", {{"XDG_DATA_HOME", "<root>/xdg/data"}}},
        SearchCase{"XdgDataHomeSetTheUsualPlaceIsStillRead",
                   [](const World& w) {
                     w.MakeEmpty("xdg/data");
                     std::string p = w.PrefixWithGame("home/.local/share/bottles/bottles/Zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Bottles", "", {{"XDG_DATA_HOME", "<root>/xdg/data"}}},
        // One prefix reached through Steam's two roots and a Lutris game
        // file is one candidate, not three.
        SearchCase{"APrefixReachedThreeWaysCountsOnce",
                   [](const World& w) {
                     std::string p = w.PrefixWithGame("home/.local/share/Steam/steamapps/compatdata/4711/pfx");
                     w.MakeEmpty("home/.steam");
                     fs::create_directory_symlink(w.Home() + "/.local/share/Steam", w.Home() + "/.steam/steam");
                     w.Write("home/.local/share/lutris/games/z.yml",
                             "game:\n  prefix: " + w.Home() + "/.steam/steam/steamapps/compatdata/4711/pfx\n");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}, "Steam"},
        SearchCase{"OneValidBesideOneWithoutTheArchive",
                   [](const World& w) {
                     w.MakeEmpty("home/.wine/drive_c/Games/Empty");
                     w.Prefix("home/.wine", Arch::kWin64, "C:\\Games\\Empty");
                     std::string p = w.PrefixWithGame("home/.local/share/bottles/bottles/Zandrel");
                     return Pair{p, p + "/drive_c/Games/Zandrel"};
                   },
                   0, {}},
        SearchCase{"TwoPrefixesNamingOneFolderAgree",
                   [](const World& w) {
                     std::string game = w.Game("games/Zandrel");
                     std::string first = w.Prefix("home/.wine", Arch::kWin64, OnZ(game));
                     w.Prefix("home/Games/zandrel", Arch::kWin32, OnZ(game));
                     return Pair{first, game};
                   },
                   0, {}},
        SearchCase{"TwoCandidatesAreAUsageError",
                   [](const World& w) {
                     w.PrefixWithGame("home/.wine");
                     w.PrefixWithGame("home/.local/share/bottles/bottles/Zandrel");
                     return Pair{};
                   },
                   64,
                   {"more than one Wine prefix names a game directory:\n",
                    "  <root>/home/.wine: <root>/home/.wine/drive_c/Games/Zandrel\n",
                    "  <root>/home/.local/share/bottles/bottles/Zandrel: "
                    "<root>/home/.local/share/bottles/bottles/Zandrel/drive_c/Games/Zandrel\n",
                    "--wine-prefix PREFIX or --game-dir DIR"}},
        SearchCase{"AFolderWithoutTheArchive",
                   [](const World& w) {
                     w.MakeEmpty("home/.wine/drive_c/Games/Empty");
                     w.Prefix("home/.wine", Arch::kWin64, "C:\\Games\\Empty");
                     return Pair{};
                   },
                   2,
                   {"<root>/home/.wine/system.reg, key [Software\\Wow6432Node\\Orvalde], value InstallPath = "
                    "\"C:\\Games\\Empty\" -> <root>/home/.wine/drive_c/Games/Empty: "
                    "<root>/home/.wine/drive_c/Games/Empty/New/Data/Data.zrk does not exist\n",
                    "Places searched:\n  ~/.wine\n", "~/.local/share/bottles/bottles/*", "--game-dir DIR"}},
        SearchCase{"OnlyTheOtherViewHoldsAValue",
                   [](const World& w) {
                     std::string decoy = w.Game("elsewhere/Old");
                     w.Prefix("home/.wine", Arch::kWin64, "", OnZ(decoy));
                     return Pair{};
                   },
                   2,
                   {"<root>/home/.wine/system.reg: key [Software\\Wow6432Node\\Orvalde] not found (64-bit "
                    "prefix)\n"}},
        SearchCase{"NoPrefixAtAll", [](const World&) { return Pair{}; }, 2,
                   {"  no Wine prefix was found\n", "~/.steam/steam/steamapps/compatdata/*/pfx\n",
                    "lutris/games/*.yml"}}));

TEST(PrefixChoice, GameDirThenWinePrefixThenWineprefixThenTheSearch) {
  World world;
  std::string dotWine = world.PrefixWithGame("home/.wine");
  std::string named = world.PrefixWithGame("prefixes/named", Arch::kWin32);
  std::string environment = world.PrefixWithGame("prefixes/environment");
  std::string given = world.Game("games/given");

  Found found = Plan(world, {"--game-dir", given, "--wine-prefix", named}, environment.c_str());
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.report["gameDirectory"], given);
  EXPECT_EQ(found.report["gameDirectorySource"], "--game-dir");
  EXPECT_TRUE(found.report["winePrefix"].is_null());

  found = Plan(world, {"--wine-prefix", named}, environment.c_str());
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.report["gameDirectory"], named + "/drive_c/Games/Zandrel");
  EXPECT_EQ(found.report["gameDirectorySource"], "--wine-prefix");
  EXPECT_EQ(found.report["winePrefix"], named);

  found = Plan(world, {}, environment.c_str());
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.report["gameDirectory"], environment + "/drive_c/Games/Zandrel");
  EXPECT_EQ(found.report["gameDirectorySource"], "WINEPREFIX");
  EXPECT_EQ(found.report["winePrefix"], environment);

  found = Plan(world);
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.report["winePrefix"], dotWine) << "only ~/.wine lies in the usual places";
}

TEST(PrefixChoice, ANamedPrefixIsReadAloneAndSaysWhatItLacks) {
  World world;
  world.PrefixWithGame("home/.wine");
  std::string broken = world.Prefix("prefixes/broken", Arch::kWin64, "", "C:\\Games\\Zandrel");
  Found found = Plan(world, {"--wine-prefix", broken});
  EXPECT_EQ(found.code, 2);
  EXPECT_EQ(found.err, "halvint: the game directory was not found in the Wine prefix " + broken +
                           " (from --wine-prefix):\n  " + broken +
                           "/system.reg: key [Software\\Wow6432Node\\Orvalde] not found (64-bit prefix)\n"
                           "Pass the game's installation folder with --game-dir DIR (the folder that holds "
                           "New/Data/Data.zrk).\n")
      << "said once, and ~/.wine is not consulted";

  found = Plan(world, {"--wine-prefix", world.At("nowhere")});
  EXPECT_EQ(found.code, 2);
  EXPECT_NE(found.err.find("no file " + world.At("nowhere") + "/system.reg"), std::string::npos) << found.err;
  EXPECT_EQ(found.err.find("system.reg", found.err.find("system.reg") + 1), std::string::npos)
      << "the missing file is named once: " << found.err;
}

// Steam's folder of a game, the one above the prefix, is what a player
// finds first.
TEST(PrefixChoice, SteamsCompatdataFolderNamesItsPrefix) {
  World world;
  std::string prefix = world.PrefixWithGame("library/steamapps/compatdata/4711/pfx");
  Found found = Plan(world, {"--wine-prefix", world.At("library/steamapps/compatdata/4711")});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.report["winePrefix"], prefix);
  EXPECT_EQ(found.report["gameDirectory"], prefix + "/drive_c/Games/Zandrel");
}

TEST(PrefixChoice, ApplySaysWhichPrefixAndDirectoryItUsed) {
  World world;
  std::string prefix = world.PrefixWithGame("home/.local/share/bottles/bottles/Zandrel");
  ScopedVariable home("HOME", world.Home().c_str());
  ScopedVariable unset("WINEPREFIX", nullptr);
  TempDir patch;
  patch.Write("note.txt", "n");
  ToolRun run = RunHalvint({"apply", "--patch-dir", patch.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "halvint: game directory " + prefix + "/drive_c/Games/Zandrel, named by the registry of the Wine prefix " +
                prefix + " (Bottles)\n");
  EXPECT_TRUE(fs::exists(prefix + "/drive_c/Games/Zandrel/New/note.txt"));
}

}  // namespace
}  // namespace halvint::test
