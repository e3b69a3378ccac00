// On Linux the game runs under Wine: the registry the dialog would read is
// the prefix's system.reg, and its paths lead through the prefix's drives.
#include "platform/system.h"
#include "platform/wine_prefix.h"

namespace halvint {

bool LookUpInstallDirectory(InstallDirectoryLookup* lookup) {
  std::string prefix = WinePrefixFromEnvironment();
  std::string registry = prefix + "/system.reg";
  // The dialog is a 32-bit program, or asks for the 32-bit view: in a 64-bit
  // prefix that is Wow6432Node, where the 32-bit installer wrote.
  std::string key = ThirtyTwoBitViewOf(kInstallKey, IsWin64Registry(registry));
  std::string windowsPath;
  if (!ReadWineRegistryString(registry, key, kInstallValue, &windowsPath, &lookup->problem)) {
    lookup->origin = registry;  // the problem names key and value
    return false;
  }
  lookup->origin = registry + ", key [" + key + "], value " + kInstallValue;
  lookup->origin += " = \"" + windowsPath + "\"";
  if (!MapWindowsPath(prefix, windowsPath, &lookup->directory, &lookup->problem)) return false;
  lookup->origin += " -> " + lookup->directory;
  return true;
}

}  // namespace halvint
