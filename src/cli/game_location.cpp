#include "cli/game_location.h"

#include <set>
#include <vector>

#include "patch/game_paths.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

const char kHint[] =
    "Pass the game's installation folder with --game-dir DIR "
    "(the folder that holds New/Data/Data.zrk).\n";

bool IsAbsolute(const std::string& path) {
  if (IsPathSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
}

// The archive's path below a directory that the core can take: one whose
// archive path keeps to the dialog's 511 bytes of code page 936. Empty otherwise.
std::string ArchiveBelow(const std::string& directory) { return BuildGamePaths(directory.c_str()).archive; }

// Why a directory is not the game directory; empty when it is.
std::string GameDirectoryProblem(const std::string& directory, FileSystem& files) {
  if (ArchiveBelow(directory).empty())
    return "too long: with New/Data/Data.zrk it must stay within " + std::to_string(kLongestText) +
           " bytes of code page 936";
  if (!HoldsGameArchive(directory.c_str(), files)) return DisplayPath(ArchiveBelow(directory)) + " does not exist";
  return std::string();
}

std::string NotFound(const InstallRecords& search, const std::vector<std::string>& tried) {
  std::string error;
  if (search.source == DirectorySource::kRegistry) {
    error = "halvint: the game directory was not found. Without --game-dir the registry value the dialog reads "
            "was tried:\n";
  } else if (search.source != DirectorySource::kSearch) {
    error = "halvint: the game directory was not found in the Wine prefix " + search.records.front().winePrefix +
            " (from " + SourceName(search.source) + "):\n";
  } else {
    error = "halvint: the game directory was not found. Without --game-dir, --wine-prefix or WINEPREFIX, the "
            "registry of each Wine prefix in the usual places was read:\n";
    if (tried.empty()) error += "  no Wine prefix was found\n";
  }
  for (const std::string& line : tried) error += "  " + line + "\n";
  if (search.source != DirectorySource::kSearch) return error + kHint;
  error += "Places searched:\n";
  for (const std::string& place : search.places) error += "  " + place + "\n";
  return error +
         "Pass the game's installation folder with --game-dir DIR (the folder that holds New/Data/Data.zrk), or "
         "the game's prefix with --wine-prefix DIR.\n";
}

}  // namespace

const char* SourceName(DirectorySource source) {
  switch (source) {
    case DirectorySource::kGameDirOption: return "--game-dir";
    case DirectorySource::kWinePrefixOption: return "--wine-prefix";
    case DirectorySource::kWinePrefixVariable: return "WINEPREFIX";
    case DirectorySource::kSearch: return "search";
    case DirectorySource::kRegistry: return "registry";
  }
  return "";
}

LocateResult LocateGameDirectoryForRun(const LocateRequest& request, FileSystem& files, GameLocation* location,
                                       std::string* error) {
  if (!request.gameDirectory.empty()) {
    std::string chosen = request.gameDirectory;
    if (request.movesToPatchFolder && !IsAbsolute(chosen))
      chosen = JoinPath(request.invocationDirectory, chosen, NativeSeparator());
    std::string problem = GameDirectoryProblem(chosen, files);
    if (!problem.empty()) {
      *error = "halvint: \"" + DisplayPath(chosen) + "\" (from --game-dir) is not the game directory: " + problem + ".\n" + kHint;
      return LocateResult::kNotFound;
    }
    *location = GameLocation{chosen, DirectorySource::kGameDirOption, std::string(), std::string(), std::string()};
    return LocateResult::kFound;
  }

  // A prefix becomes absolute here, while the tool is still where it was
  // started; the run then moves into the patch folder.
  std::string winePrefix = request.winePrefix;
  if (!winePrefix.empty() && !IsAbsolute(winePrefix))
    winePrefix = JoinPath(request.invocationDirectory, winePrefix, NativeSeparator());
  InstallRecords search = FindInstallRecords(winePrefix);
  std::vector<const InstallRecord*> games;
  std::set<std::string> directories;
  std::vector<std::string> tried;
  for (const InstallRecord& lookup : search.records) {
    std::string problem = lookup.problem.empty() ? GameDirectoryProblem(lookup.directory, files) : lookup.problem;
    if (!problem.empty()) {
      tried.push_back(lookup.origin + ": " + problem);
    } else if (directories.insert(lookup.directory).second) {
      // Two prefixes that name the same folder agree on it.
      games.push_back(&lookup);
    }
  }
  if (games.size() == 1) {
    *location = GameLocation{games[0]->directory, search.source, games[0]->winePrefix, games[0]->launcher,
                             games[0]->through};
    return LocateResult::kFound;
  }
  if (games.size() > 1) {
    *error = "halvint: more than one Wine prefix names a game directory:\n";
    for (const InstallRecord* game : games) *error += "  " + game->winePrefix + ": " + game->directory + "\n";
    *error += "Choose one with --wine-prefix PREFIX or --game-dir DIR.\n";
    return LocateResult::kAmbiguous;
  }
  *error = NotFound(search, tried);
  return LocateResult::kNotFound;
}

}  // namespace halvint::cli
