#include "game_location/prefix_search.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "game_location/launcher_files.h"

namespace halvint::location {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == extension && it->is_regular_file(error)) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

std::string Real(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  return error ? path.string() : real.string();
}

class Search {
 public:
  explicit Search(const SearchRoots& roots) : roots_(roots) {}

  // A folder of the home folder, or where the variable moves it.
  std::vector<fs::path> DataHomes() const { return Homes(roots_.dataHome, ".local/share"); }
  std::vector<fs::path> ConfigHomes() const { return Homes(roots_.configHome, ".config"); }
  fs::path Home(const char* relative) const { return fs::path(roots_.home) / relative; }

  void Place(const fs::path& pattern) { result_.places.push_back(Shown(pattern.string())); }

  void Consider(const fs::path& prefix, Launcher launcher, Packaging packaging, const fs::path& through) {
    std::error_code error;
    if (!fs::is_regular_file(prefix / "system.reg", error)) return;
    if (seen_.insert(Real(prefix)).second)
      result_.prefixes.push_back(
          FoundPrefix{prefix.string(), launcher, packaging, through.empty() ? std::string() : Shown(through.string())});
  }

  // Each subfolder of folder as a prefix.
  void ConsiderEach(const fs::path& folder, Launcher launcher, Packaging packaging) {
    Place(folder / "*");
    for (const fs::path& prefix : Subfolders(folder)) Consider(prefix, launcher, packaging, fs::path());
  }

  // Each library of a Steam root, once, and the prefixes of its games.
  void Steam(const fs::path& root, Packaging packaging) {
    // Each library with the list that named it (none for the root itself).
    std::vector<std::pair<fs::path, fs::path>> libraries{{root, fs::path()}};
    for (const char* list : {"steamapps/libraryfolders.vdf", "SteamApps/libraryfolders.vdf", "config/libraryfolders.vdf"})
      for (const std::string& library : SteamLibraries(ReadText(root / list))) libraries.emplace_back(library, root / list);
    for (const auto& [library, list] : libraries) {
      if (!libraries_.insert(Real(library)).second) continue;
      // Older installations spell the folder SteamApps.
      for (const char* apps : {"steamapps", "SteamApps"}) {
        std::error_code error;
        if (apps[0] == 'S' && !fs::is_directory(library / apps, error)) continue;
        Place(library / apps / "compatdata/*/pfx");
        for (const fs::path& game : Subfolders(library / apps / "compatdata"))
          Consider(game / "pfx", Launcher::kSteam, packaging, list);
      }
    }
  }

  void HeroicSettings(const fs::path& config, Packaging packaging) {
    Place(config / "GamesConfig/*.json");
    for (const fs::path& file : FilesEndingIn(config / "GamesConfig", ".json"))
      for (const std::string& prefix : HeroicWinePrefixes(ReadText(file)))
        Consider(ExpandHome(prefix, roots_.home), Launcher::kHeroic, packaging, file);
  }

  void LutrisGames(const fs::path& games, Packaging packaging) {
    Place(games / "*.yml");
    for (const fs::path& file : FilesEndingIn(games, ".yml")) {
      std::string prefix = LutrisPrefix(ReadText(file));
      if (!prefix.empty()) Consider(ExpandHome(prefix, roots_.home), Launcher::kLutris, packaging, file);
    }
  }

  void Bottles(const fs::path& data, Packaging packaging) {
    ConsiderEach(data / "bottles", Launcher::kBottles, packaging);
    std::string custom = BottlesCustomPath(ReadText(data / "data.yml"));
    if (custom.empty()) return;
    fs::path folder = ExpandHome(custom, roots_.home);
    Place(folder / "*");
    for (const fs::path& prefix : Subfolders(folder)) Consider(prefix, Launcher::kBottles, packaging, data / "data.yml");
  }

  PrefixSearch Take() { return std::move(result_); }

 private:
  std::vector<fs::path> Homes(const std::string& variable, const char* usual) const {
    std::vector<fs::path> homes;
    if (!variable.empty()) homes.push_back(variable);
    fs::path standard = fs::path(roots_.home) / usual;
    if (variable.empty() || Real(variable) != Real(standard)) homes.push_back(standard);
    return homes;
  }

  // A path below the home folder as "~/...".
  std::string Shown(const std::string& path) const {
    const std::string& home = roots_.home;
    if (!home.empty() && path.size() > home.size() && path.compare(0, home.size() + 1, home + "/") == 0)
      return "~" + path.substr(home.size());
    return path;
  }

  const SearchRoots& roots_;
  PrefixSearch result_;
  std::set<std::string> seen_;
  std::set<std::string> libraries_;
};

}  // namespace

PrefixSearch FindWinePrefixes(const SearchRoots& roots) {
  Search search(roots);
  search.Place(search.Home(".wine"));
  search.Consider(search.Home(".wine"), Launcher::kWine, Packaging::kNative, fs::path());

  if (!roots.steamDir.empty()) search.Steam(roots.steamDir, Packaging::kNative);
  for (const fs::path& data : search.DataHomes()) search.Steam(data / "Steam", Packaging::kNative);
  search.Steam(search.Home(".steam/steam"), Packaging::kNative);
  search.Steam(search.Home(".var/app/com.valvesoftware.Steam/.local/share/Steam"), Packaging::kFlatpak);
  search.Steam(search.Home(".var/app/com.valvesoftware.Steam/data/Steam"), Packaging::kFlatpak);
  search.Steam(search.Home("snap/steam/common/.local/share/Steam"), Packaging::kSnap);

  for (const fs::path& config : search.ConfigHomes()) search.HeroicSettings(config / "heroic", Packaging::kNative);
  search.HeroicSettings(search.Home(".var/app/com.heroicgameslauncher.hgl/config/heroic"), Packaging::kFlatpak);
  search.ConsiderEach(search.Home("Games/Heroic/Prefixes/default"), Launcher::kHeroic, Packaging::kNative);

  for (const fs::path& data : search.DataHomes()) search.Bottles(data / "bottles", Packaging::kNative);
  search.Bottles(search.Home(".var/app/com.usebottles.bottles/data/bottles"), Packaging::kFlatpak);

  search.ConsiderEach(search.Home("Games"), Launcher::kLutris, Packaging::kNative);
  for (const fs::path& data : search.DataHomes()) search.LutrisGames(data / "lutris/games", Packaging::kNative);
  for (const fs::path& config : search.ConfigHomes()) search.LutrisGames(config / "lutris/games", Packaging::kNative);
  search.LutrisGames(search.Home(".var/app/net.lutris.Lutris/data/lutris/games"), Packaging::kFlatpak);
  search.LutrisGames(search.Home(".var/app/net.lutris.Lutris/config/lutris/games"), Packaging::kFlatpak);

  search.ConsiderEach(search.Home(".PlayOnLinux/wineprefix"), Launcher::kPlayOnLinux, Packaging::kNative);
  for (const fs::path& data : search.DataHomes())
    search.ConsiderEach(data / "wineprefixes", Launcher::kWinetricks, Packaging::kNative);
  return search.Take();
}

}  // namespace halvint::location
