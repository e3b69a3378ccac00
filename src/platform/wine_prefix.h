// The game directory as a Wine prefix records it: the machine registry lives
// in the prefix's system.reg, and Windows drive letters are links in its
// dosdevices folder. This is how a player who runs the game under Wine finds
// the value the dialog would read.
#pragma once

#include <string>

namespace halvint {

// The prefix in use: $WINEPREFIX, or else ~/.wine.
std::string WinePrefixFromEnvironment();

// Whether a prefix is a 64-bit one: its system.reg says "#arch=win64" or
// "#arch=win32" above its first key; a file of an older Wine that says
// neither is 64-bit when the prefix has drive_c/windows/syswow64. False with
// *problem set when the prefix has no system.reg.
bool WinePrefixIs64Bit(const std::string& prefix, bool* win64, std::string* problem);

// Reads a string value from a Wine registry file. key is relative to the
// file's root ("Software\\Orvalde" for system.reg, one backslash between
// names at run time); key and value names compare without regard to ASCII
// case, as the registry does. The text comes back in UTF-8. On failure,
// problem says what was missing ("no file", "key not found", ...).
bool ReadWineRegistryString(const std::string& registryFile, const std::string& key, const std::string& value,
                            std::string* text, std::string* problem);

// Whether the registry file is a 64-bit prefix's ("#arch=win64" among its
// opening lines). There a 32-bit program's view of HKEY_LOCAL_MACHINE\Software
// is the key Software\Wow6432Node.
bool IsWin64Registry(const std::string& registryFile);

// The key a 32-bit program reads for key ("Software\..."): below
// Wow6432Node in a 64-bit prefix, the key itself in a 32-bit one.
std::string ThirtyTwoBitViewOf(const std::string& key, bool win64);

// Maps a Windows path ("C:\Games\Zandrel") to the path the prefix gives it on
// Linux, through the link of its drive letter in <prefix>/dosdevices. Each
// name that does not exist in that letter case is looked up without regard
// to case, as Wine does. A trailing separator is kept.
bool MapWindowsPath(const std::string& prefix, const std::string& windowsPath, std::string* unixPath,
                    std::string* problem);

}  // namespace halvint
