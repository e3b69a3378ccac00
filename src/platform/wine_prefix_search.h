// The Wine prefixes a player has without naming one: the default ~/.wine and
// the prefixes that Steam, Bottles and Lutris keep below the home folder.
// Linux build only.
#pragma once

#include <string>
#include <vector>

namespace halvint {

struct PrefixSearch {
  // Folders that hold a system.reg, each once (by their real path), in the
  // order they were found.
  std::vector<std::string> prefixes;
  // The places looked at, as patterns below the home folder, for the error
  // text when no prefix names the game.
  std::vector<std::string> places;
};

PrefixSearch FindWinePrefixes(const std::string& home);

// The library folders a Steam libraryfolders.vdf names: the "path" entries
// of its current form and the numbered entries of its older one.
std::vector<std::string> SteamLibraries(const std::string& vdfFile);

// The prefix a Lutris game file names in its "prefix:" entry, with a leading
// "~" taken as home; empty when it names none.
std::string LutrisPrefix(const std::string& gameFile, const std::string& home);

}  // namespace halvint
