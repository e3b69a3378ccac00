#include "cli/game_location.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "cli/host.h"
#include "cli/wine_prefixes.h"
#include "cli/wine_registry.h"
#include "patch/game_paths.h"

#ifdef _WIN32
#include "platform/win32_services.h"
#endif

namespace halvint::cli {

const char kInstallKey[] = "Software\\Orvalde";
const char kInstallValue[] = "InstallPath";

namespace {

const char kHint[] =
    "Pass the game's installation folder with --game-dir DIR "
    "(the folder that holds New/Data/Data.zrk).\n";

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
}

std::string Join(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

// The archive's path below a directory that the core can take: one whose
// archive path fits the core's 512-byte path buffers. Empty otherwise.
std::string ArchiveBelow(const std::string& directory) { return BuildGamePaths(directory.c_str()).archive; }

// Why a directory is not the game directory; empty when it is.
std::string GameDirectoryProblem(const std::string& directory) {
  if (ArchiveBelow(directory).empty())
    return "too long: with New/Data/Data.zrk it must stay below " + std::to_string(kPathSize) + " bytes";
  if (!HoldsGameArchive(directory.c_str())) return DisplayPath(ArchiveBelow(directory)) + " does not exist";
  return std::string();
}

#ifdef _WIN32
LocateResult FromRegistry(GameLocation* location, std::string* error) {
  std::vector<std::string> tried;
  for (bool view32 : {false, true}) {
    std::string where = std::string("HKEY_LOCAL_MACHINE\\") + kInstallKey + (view32 ? " (32-bit view)" : "") +
                        ", value " + kInstallValue;
    char value[kPathSize];
    if (!ReadMachineRegistryValue(kInstallKey, kInstallValue, view32, value, sizeof value)) {
      tried.push_back(where + ": not found");
      continue;
    }
    std::string problem = GameDirectoryProblem(value);
    if (problem.empty()) {
      *location = GameLocation{value, "registry", std::string()};
      return LocateResult::kFound;
    }
    tried.push_back(where + " = \"" + value + "\": " + problem);
  }
  *error = "halvint: the game directory was not found. Without --game-dir the registry value the dialog reads "
           "was tried:\n";
  for (const std::string& line : tried) *error += "  " + line + "\n";
  *error += kHint;
  return LocateResult::kNotFound;
}
#else
// What one prefix's registry says about the game, read from the view the
// dialog reads there: a 32-bit program sees Software\Wow6432Node in a 64-bit
// prefix. The other view may hold a stale value of another installer; it is
// not looked at.
struct PrefixReading {
  std::string directory;  // the Linux folder the value names
  std::string problem;    // why the prefix names no game directory; empty when it does
};

PrefixReading ReadPrefix(const std::string& prefix) {
  PrefixReading reading;
  bool win64 = false;
  if (!WinePrefixIs64Bit(prefix, &win64, &reading.problem)) return reading;
  const std::string registry = prefix + "/system.reg";
  const std::string key = win64 ? "Software\\Wow6432Node\\Orvalde" : kInstallKey;
  const std::string view = win64 ? " (64-bit prefix)" : " (32-bit prefix)";
  std::string windowsPath, problem;
  if (!ReadWineRegistryString(registry, key, kInstallValue, &windowsPath, &problem)) {
    reading.problem = registry + ": " + problem + view;
    return reading;
  }
  const std::string where = registry + ", key [" + key + "], value " + kInstallValue + " = \"" + windowsPath + "\"";
  if (!MapWindowsPath(prefix, windowsPath, &reading.directory, &problem)) {
    reading.problem = where + ": " + problem;
    return reading;
  }
  problem = GameDirectoryProblem(reading.directory);
  if (!problem.empty()) reading.problem = where + " -> " + reading.directory + ": " + problem;
  return reading;
}

LocateResult FromOnePrefix(const std::string& prefix, const std::string& source, GameLocation* location,
                           std::string* error) {
  PrefixReading reading = ReadPrefix(prefix);
  if (reading.problem.empty()) {
    *location = GameLocation{reading.directory, source, prefix};
    return LocateResult::kFound;
  }
  *error = "halvint: the game directory was not found in the Wine prefix " + prefix + " (from " + source + "):\n  " +
           reading.problem + "\n" + kHint;
  return LocateResult::kNotFound;
}

LocateResult FromPrefixSearch(GameLocation* location, std::string* error) {
  const char* home = std::getenv("HOME");
  PrefixSearch search = FindWinePrefixes(home ? home : "");
  std::vector<std::pair<std::string, std::string>> games;  // prefix, directory
  std::set<std::string> directories;
  std::vector<std::string> tried;
  for (const std::string& prefix : search.prefixes) {
    PrefixReading reading = ReadPrefix(prefix);
    if (!reading.problem.empty()) {
      tried.push_back(reading.problem);
    } else if (directories.insert(reading.directory).second) {
      // Two prefixes that name the same folder agree on it.
      games.emplace_back(prefix, reading.directory);
    }
  }
  if (games.size() == 1) {
    *location = GameLocation{games[0].second, "search", games[0].first};
    return LocateResult::kFound;
  }
  if (games.size() > 1) {
    *error = "halvint: more than one Wine prefix names a game directory:\n";
    for (const auto& [prefix, directory] : games) *error += "  " + prefix + ": " + directory + "\n";
    *error += "Choose one with --wine-prefix PREFIX or --game-dir DIR.\n";
    return LocateResult::kAmbiguous;
  }
  *error = "halvint: the game directory was not found. Without --game-dir, --wine-prefix or WINEPREFIX, the "
           "registry of each Wine prefix in the usual places was read:\n";
  if (tried.empty()) *error += "  no Wine prefix was found\n";
  for (const std::string& line : tried) *error += "  " + line + "\n";
  *error += "Places searched:\n";
  for (const std::string& place : search.places) *error += "  " + place + "\n";
  *error += "Pass the game's installation folder with --game-dir DIR (the folder that holds New/Data/Data.zrk), "
            "or the game's prefix with --wine-prefix DIR.\n";
  return LocateResult::kNotFound;
}
#endif

}  // namespace

LocateResult LocateGameDirectoryForRun(const LocateRequest& request, GameLocation* location, std::string* error) {
  if (!request.gameDirectory.empty()) {
    std::string chosen = request.gameDirectory;
    if (request.movesToPatchFolder && !IsAbsolute(chosen)) chosen = Join(request.invocationDirectory, chosen);
    std::string problem = GameDirectoryProblem(chosen);
    if (!problem.empty()) {
      *error = "halvint: \"" + chosen + "\" (from --game-dir) is not the game directory: " + problem + ".\n" + kHint;
      return LocateResult::kNotFound;
    }
    *location = GameLocation{chosen, "--game-dir", std::string()};
    return LocateResult::kFound;
  }
#ifdef _WIN32
  return FromRegistry(location, error);
#else
  // The prefix becomes absolute here, while the tool is still where it was
  // started; the run then moves into the patch folder.
  auto absolute = [&](const std::string& prefix) {
    return IsAbsolute(prefix) ? prefix : Join(request.invocationDirectory, prefix);
  };
  if (!request.winePrefix.empty()) return FromOnePrefix(absolute(request.winePrefix), "--wine-prefix", location, error);
  std::string fromEnvironment = WinePrefixFromEnvironment();
  if (!fromEnvironment.empty()) return FromOnePrefix(absolute(fromEnvironment), "WINEPREFIX", location, error);
  return FromPrefixSearch(location, error);
#endif
}

}  // namespace halvint::cli
