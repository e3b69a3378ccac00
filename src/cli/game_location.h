// Where the game is: the folder the user names, or the registry value the
// dialog reads, checked the way the dialog checks it.
#pragma once

#include <string>

namespace halvint::cli {

// The registry key and value that name the game directory.
extern const char kInstallKey[];
extern const char kInstallValue[];

struct GameLocation {
  std::string directory;
  // How it was found: "--game-dir", "--wine-prefix", "WINEPREFIX", "search"
  // (the one prefix in the usual places that names the game) or "registry"
  // (Windows).
  std::string source;
  std::string winePrefix;  // the prefix whose registry named it; empty otherwise
};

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

// The game directory for a run: --game-dir; else, on Linux, the registry of
// the prefix --wine-prefix or $WINEPREFIX names, or else of every prefix in
// the usual places ($HOME); on Windows the machine's registry. kFound once a
// directory passes the check; otherwise *error says what was tried and how
// to name the folder.
LocateResult LocateGameDirectoryForRun(const LocateRequest& request, GameLocation* location, std::string* error);

}  // namespace halvint::cli
