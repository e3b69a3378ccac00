#include "cli/game_location.h"

#include "patch/game_paths.h"
#include "platform/system.h"

namespace halvint::cli {

namespace {

const char kHint[] =
    "Pass the game's installation folder with --game-dir DIR "
    "(the folder that holds New/Data/Data.zrk).\n";

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
}

// The archive's path below a directory that the core can take: one whose
// archive path fits the core's 512-byte path buffers. Empty otherwise.
std::string ArchiveBelow(const std::string& directory) { return BuildGamePaths(directory.c_str()).archive; }

bool FitsPathBuffers(const std::string& directory) { return !ArchiveBelow(directory).empty(); }

}  // namespace

bool LocateGameDirectoryForRun(const std::string& option, bool movesToPatchFolder,
                               const std::string& invocationDirectory, std::string* directory, std::string* error) {
  if (!option.empty()) {
    std::string chosen = option;
    if (movesToPatchFolder && !IsAbsolute(chosen)) {
      chosen = JoinPath(invocationDirectory, chosen);
    }
    if (!FitsPathBuffers(chosen)) {
      *error = "halvint: the game directory \"" + DisplayPath(chosen) + "\" is too long: with " +
               DisplayPath("\\New\\Data\\Data.zrk") + " it must stay below " +
               std::to_string(kPathSize) + " bytes.\n";
      return false;
    }
    if (!HoldsGameArchive(chosen.c_str())) {
      *error = "halvint: \"" + DisplayPath(chosen) + "\" (from --game-dir) is not the game directory: " +
               DisplayPath(ArchiveBelow(chosen)) +
               " does not exist.\n" + kHint;
      return false;
    }
    *directory = chosen;
    return true;
  }

  InstallDirectoryLookup lookup;
  std::string tried;
  if (!LookUpInstallDirectory(&lookup)) {
    tried = lookup.origin + ": " + lookup.problem;
  } else if (!FitsPathBuffers(lookup.directory)) {
    tried = lookup.origin + ": too long for the game's paths";
  } else if (!HoldsGameArchive(lookup.directory.c_str())) {
    tried = lookup.origin + ": " + DisplayPath(ArchiveBelow(lookup.directory)) + " does not exist";
  } else {
    *directory = lookup.directory;
    return true;
  }
  *error = "halvint: the game directory was not found. Without --game-dir the registry value the dialog reads "
           "was tried:\n";
  *error += "  " + tried + "\n";
  *error += kHint;
  return false;
}

}  // namespace halvint::cli
