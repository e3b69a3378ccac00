// The files in which launchers note their Wine prefixes, parsed from their
// text: Steam's library list (Valve's key-value text), Heroic's game
// settings (JSON), Lutris' game files and Bottles' settings (YAML). Reading
// the files is the caller's; a text that does not parse names nothing.
#pragma once

#include <string>
#include <vector>

namespace halvint::location {

// The library folders a Steam libraryfolders.vdf names: the "path" entries
// of its current form and the numbered entries of its older one.
std::vector<std::string> SteamLibraries(const std::string& vdfText);

// The "winePrefix" of each game in a Heroic GamesConfig/<app>.json.
std::vector<std::string> HeroicWinePrefixes(const std::string& jsonText);

// The prefix a Lutris game file names in its "game: prefix:" entry; empty
// when it names none.
std::string LutrisPrefix(const std::string& yamlText);

// The folder Bottles keeps its bottles in when the user moved them
// ("custom_bottles_path" of its data.yml); empty when it is the usual one.
std::string BottlesCustomPath(const std::string& yamlText);

// A leading "~" taken as home, as launchers write paths in their files.
std::string ExpandHome(const std::string& path, const std::string& home);

}  // namespace halvint::location
