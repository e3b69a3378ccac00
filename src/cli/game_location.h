// Where the game is: the folder the user names, or the registry value the
// dialog reads, checked the way the dialog checks it.
#pragma once

#include <string>

namespace halvint::cli {

// The game directory for a run. option is --game-dir as given (empty when
// absent); a relative one is taken from invocationDirectory when the run
// moves to another patch folder. Without it the registry's value is used:
// on Linux the Wine prefix's, on Windows the machine's. True with *directory
// set once a directory passes the check; otherwise *error says what was tried
// and how to name the folder.
bool LocateGameDirectoryForRun(const std::string& option, bool movesToPatchFolder,
                               const std::string& invocationDirectory, std::string* directory, std::string* error);

}  // namespace halvint::cli
