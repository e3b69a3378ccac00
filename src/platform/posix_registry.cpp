// On Linux the game runs under Wine: the registry the dialog would read is
// the prefix's system.reg, and its paths lead through the prefix's drives.
#include <cstdlib>

#include "platform/system.h"
#include "platform/wine_prefix.h"
#include "platform/wine_prefix_search.h"

namespace halvint {
namespace {

bool LookUpInPrefix(const std::string& prefix, InstallDirectoryLookup* lookup) {
  lookup->winePrefix = prefix;
  bool win64 = false;
  if (!WinePrefixIs64Bit(prefix, &win64, &lookup->problem)) {
    lookup->origin = prefix;  // the problem names the missing file
    return false;
  }
  std::string registry = prefix + "/system.reg";
  // The dialog is a 32-bit program, or asks for the 32-bit view: in a 64-bit
  // prefix that is Wow6432Node, where the 32-bit installer wrote. A value in
  // the other view is another program's and is not looked at.
  std::string key = ThirtyTwoBitViewOf(kInstallKey, win64);
  std::string windowsPath;
  if (!ReadWineRegistryString(registry, key, kInstallValue, &windowsPath, &lookup->problem)) {
    lookup->origin = registry;  // the problem names key and value
    lookup->problem += win64 ? " (64-bit prefix)" : " (32-bit prefix)";
    return false;
  }
  lookup->origin = registry + ", key [" + key + "], value " + kInstallValue;
  lookup->origin += " = \"" + windowsPath + "\"";
  if (!MapWindowsPath(prefix, windowsPath, &lookup->directory, &lookup->problem)) return false;
  lookup->origin += " -> " + lookup->directory;
  return true;
}

}  // namespace

bool LookUpInstallDirectory(InstallDirectoryLookup* lookup) {
  return LookUpInPrefix(WinePrefixFromEnvironment(), lookup);
}

InstallDirectorySearch LookUpInstallDirectories(const std::string& winePrefix) {
  InstallDirectorySearch search;
  std::vector<std::string> prefixes;
  const char* environment = std::getenv("WINEPREFIX");
  if (!winePrefix.empty()) {
    search.source = "--wine-prefix";
    prefixes.push_back(winePrefix);
  } else if (environment && *environment) {
    search.source = "WINEPREFIX";
    prefixes.push_back(environment);
  } else {
    search.source = "search";
    const char* home = std::getenv("HOME");
    PrefixSearch found = FindWinePrefixes(home ? home : "");
    prefixes = found.prefixes;
    search.places = found.places;
  }
  for (const std::string& prefix : prefixes) {
    search.lookups.emplace_back();
    LookUpInPrefix(prefix, &search.lookups.back());
  }
  return search;
}

}  // namespace halvint
