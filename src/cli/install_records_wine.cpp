#include <cstdlib>

#include "cli/install_records.h"
#include "game_location/prefix_search.h"
#include "game_location/wine_prefix.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string LauncherName(const location::FoundPrefix& found) {
  std::string name;
  switch (found.launcher) {
    case location::Launcher::kWine: name = "Wine"; break;
    case location::Launcher::kSteam: name = "Steam"; break;
    case location::Launcher::kHeroic: name = "Heroic"; break;
    case location::Launcher::kBottles: name = "Bottles"; break;
    case location::Launcher::kLutris: name = "Lutris"; break;
    case location::Launcher::kPlayOnLinux: name = "PlayOnLinux"; break;
    case location::Launcher::kWinetricks: name = "winetricks"; break;
  }
  switch (found.packaging) {
    case location::Packaging::kNative: break;
    case location::Packaging::kFlatpak: name += " (Flatpak)"; break;
    case location::Packaging::kSnap: name += " (Snap)"; break;
  }
  return name;
}

InstallRecord ReadPrefix(const std::string& prefix) {
  location::PrefixRecord read;
  location::ReadPrefixRecord(prefix, kInstallKey, kInstallValue, &read);
  InstallRecord record;
  record.directory = read.directory;
  record.origin = read.origin;
  record.problem = read.problem;
  record.winePrefix = prefix;
  return record;
}

}  // namespace

InstallRecords FindInstallRecords(const std::string& winePrefix) {
  InstallRecords found;
  std::string environment = Variable("WINEPREFIX");
  if (!winePrefix.empty()) {
    found.source = DirectorySource::kWinePrefixOption;
    found.records.push_back(ReadPrefix(location::PrefixOfFolder(winePrefix)));
  } else if (!environment.empty()) {
    found.source = DirectorySource::kWinePrefixVariable;
    found.records.push_back(ReadPrefix(environment));
  } else {
    found.source = DirectorySource::kSearch;
    location::PrefixSearch search = location::FindWinePrefixes(
        {Variable("HOME"), Variable("XDG_DATA_HOME"), Variable("XDG_CONFIG_HOME"), Variable("STEAM_DIR")});
    for (const location::FoundPrefix& prefix : search.prefixes) {
      found.records.push_back(ReadPrefix(prefix.prefix));
      found.records.back().launcher = LauncherName(prefix);
      found.records.back().through = prefix.through;
    }
    found.places = search.places;
  }
  return found;
}

}  // namespace halvint::cli
