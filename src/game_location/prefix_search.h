// The Wine prefixes a player has without naming one: Wine's default, and the
// ones that Steam, Heroic, Bottles, Lutris, PlayOnLinux and winetricks keep
// below the home folder or name in their own files.
#pragma once

#include <string>
#include <vector>

namespace halvint::location {

enum class Launcher { kWine, kSteam, kHeroic, kBottles, kLutris, kPlayOnLinux, kWinetricks };
// How the launcher is installed: its files lie in different places.
enum class Packaging { kNative, kFlatpak, kSnap };

struct FoundPrefix {
  std::string prefix;  // a folder that holds a system.reg
  Launcher launcher;
  Packaging packaging;
  std::string through;  // the launcher's file that named it; empty when found in its usual place
};

struct PrefixSearch {
  // Each prefix once (by its real path), in the order of the search.
  std::vector<FoundPrefix> prefixes;
  // The places looked at, for the error text when no prefix names the game.
  std::vector<std::string> places;
};

// Where the launchers keep their files: the home folder, and the variables
// that move them (empty when unset).
struct SearchRoots {
  std::string home;
  std::string dataHome;    // $XDG_DATA_HOME
  std::string configHome;  // $XDG_CONFIG_HOME
  std::string steamDir;    // $STEAM_DIR
};

PrefixSearch FindWinePrefixes(const SearchRoots& roots);

}  // namespace halvint::location
