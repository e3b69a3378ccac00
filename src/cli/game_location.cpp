#include "cli/game_location.h"

#include <vector>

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

// The archive's path below a directory that the core can take: one whose
// archive path fits the core's 512-byte path buffers. Empty otherwise.
std::string ArchiveBelow(const std::string& directory) { return BuildGamePaths(directory.c_str()).archive; }

bool FitsPathBuffers(const std::string& directory) { return !ArchiveBelow(directory).empty(); }

struct Candidate {
  std::string directory;  // empty when none was found
  std::string origin;     // where it was looked up, for the error text
};

std::vector<Candidate> RegistryCandidates(std::vector<std::string>* tried) {
  std::vector<Candidate> found;
#ifdef _WIN32
  for (bool view32 : {false, true}) {
    std::string where = std::string("HKEY_LOCAL_MACHINE\\") + kInstallKey + (view32 ? " (32-bit view)" : "") +
                        ", value " + kInstallValue;
    char value[kPathSize];
    if (ReadMachineRegistryValue(kInstallKey, kInstallValue, view32, value, sizeof value)) {
      found.push_back({value, where});
    } else {
      tried->push_back(where + ": not found");
    }
  }
#else
  std::string prefix = WinePrefixFromEnvironment();
  std::string registry = prefix + "/system.reg";
  // A 32-bit installer in a 64-bit prefix writes below Wow6432Node.
  for (const std::string& key : {std::string(kInstallKey), std::string("Software\\Wow6432Node\\Orvalde")}) {
    std::string where = registry + ", key [" + key + "], value " + kInstallValue;
    std::string windowsPath, problem, unixPath;
    if (!ReadWineRegistryString(registry, key, kInstallValue, &windowsPath, &problem)) {
      tried->push_back(registry + ": " + problem);
      continue;
    }
    if (!MapWindowsPath(prefix, windowsPath, &unixPath, &problem)) {
      tried->push_back(where + " = \"" + windowsPath + "\": " + problem);
      continue;
    }
    found.push_back({unixPath, where + " = \"" + windowsPath + "\" -> " + unixPath});
  }
#endif
  return found;
}

}  // namespace

bool LocateGameDirectoryForRun(const std::string& option, bool movesToPatchFolder,
                               const std::string& invocationDirectory, std::string* directory, std::string* error) {
  if (!option.empty()) {
    std::string chosen = option;
    if (movesToPatchFolder && !IsAbsolute(chosen)) {
#ifdef _WIN32
      chosen = invocationDirectory + "\\" + chosen;
#else
      chosen = invocationDirectory + "/" + chosen;
#endif
    }
    if (!FitsPathBuffers(chosen)) {
      *error = "halvint: the game directory \"" + chosen + "\" is too long: with \\New\\Data\\Data.zrk it must stay below " +
               std::to_string(kPathSize) + " bytes.\n";
      return false;
    }
    if (!HoldsGameArchive(chosen.c_str())) {
      *error = "halvint: \"" + chosen + "\" (from --game-dir) is not the game directory: " + ArchiveBelow(chosen) +
               " does not exist.\n" + kHint;
      return false;
    }
    *directory = chosen;
    return true;
  }

  std::vector<std::string> tried;
  for (const Candidate& candidate : RegistryCandidates(&tried)) {
    if (!FitsPathBuffers(candidate.directory)) {
      tried.push_back(candidate.origin + ": too long for the game's paths");
    } else if (!HoldsGameArchive(candidate.directory.c_str())) {
      tried.push_back(candidate.origin + ": " + ArchiveBelow(candidate.directory) + " does not exist");
    } else {
      *directory = candidate.directory;
      return true;
    }
  }
  *error = "halvint: the game directory was not found. Without --game-dir the registry value the dialog reads "
           "was tried:\n";
  for (const std::string& line : tried) *error += "  " + line + "\n";
  *error += kHint;
  return false;
}

}  // namespace halvint::cli
