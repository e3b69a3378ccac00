// Where the game is: the folder the user names, or the registry value the
// dialog reads, checked the way the dialog checks it.
#pragma once

#include <string>

#include "cli/install_records.h"
#include "platform/file_system.h"

namespace halvint::cli {

struct GameLocation {
  std::string directory;
  DirectorySource source = DirectorySource::kGameDirOption;
  std::string winePrefix;  // the prefix whose registry named it; empty otherwise
  std::string launcher;    // found by a search: the launcher that keeps the prefix
  std::string through;     // found by a search: the file or folder that led there
};

// How the tool names a source: "--game-dir", "--wine-prefix", "WINEPREFIX",
// "search" or "registry".
const char* SourceName(DirectorySource source);

enum class LocateResult {
  kFound,
  kNotFound,   // no directory that holds the archive
  kAmbiguous,  // several prefixes name one: the user must choose
};

struct LocateRequest {
  std::string gameDirectory;  // --game-dir as given; empty when absent
  std::string winePrefix;     // --wine-prefix as given; empty when absent
  // A relative --game-dir is taken from invocationDirectory when the run
  // moves to another patch folder.
  bool movesToPatchFolder = false;
  std::string invocationDirectory;
};

// The game directory for a run: --game-dir; else the registry value the
// dialog reads, wherever the platform keeps it (on Linux: the prefix
// --wine-prefix or $WINEPREFIX names, or else every prefix in the usual
// places). kFound once exactly one directory passes the check; otherwise
// *error says what was tried and how to name the folder. The check reads
// through files.
LocateResult LocateGameDirectoryForRun(const LocateRequest& request, FileSystem& files, GameLocation* location,
                                       std::string* error);

}  // namespace halvint::cli
