// The records of the game directory a player may mean, wherever this
// system keeps them: the machine's registry on Windows, the registries of
// Wine prefixes on Linux. One backend file per platform.
#pragma once

#include <string>
#include <vector>

namespace halvint::cli {

// Where a game directory came from.
enum class DirectorySource {
  kGameDirOption,       // --game-dir
  kWinePrefixOption,    // --wine-prefix
  kWinePrefixVariable,  // $WINEPREFIX
  kSearch,              // the one prefix in the usual places that names the game
  kRegistry,            // the registry of the machine (Windows)
};

struct InstallRecord {
  std::string directory;   // as this process's file system reaches it
  std::string origin;      // where it was read, for messages
  std::string problem;     // why nothing was found
  std::string winePrefix;  // the prefix whose registry was read
  std::string launcher;    // found by a search: the launcher that keeps the prefix
  std::string through;     // found by a search: the file or folder that led there
};

struct InstallRecords {
  DirectorySource source = DirectorySource::kRegistry;
  std::vector<InstallRecord> records;
  std::vector<std::string> places;  // a search's places, for the error text
};

// On Windows the registry. On Linux the Wine prefix winePrefix names, else
// $WINEPREFIX's, else each prefix in the usual places below $HOME.
InstallRecords FindInstallRecords(const std::string& winePrefix);

}  // namespace halvint::cli
