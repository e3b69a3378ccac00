// The game directory as one Wine prefix records it: the value the dialog
// reads, in the prefix's system.reg, turned into a path of this system
// through the prefix's drive links in dosdevices.
#pragma once

#include <string>

namespace halvint::location {

// The prefix a folder names: the folder itself, or, for Steam's
// compatdata/<appid> (the folder above the prefix), its pfx.
std::string PrefixOfFolder(const std::string& folder);

struct PrefixRecord {
  std::string directory;  // as this system reaches it
  std::string origin;     // where it was read, for messages
  std::string problem;    // why nothing was found
};

// Reads key/value in the view a 32-bit program has of the prefix's machine
// registry (Wow6432Node in a 64-bit prefix; a file without "#arch=" is
// 64-bit when the prefix has drive_c/windows/syswow64) and maps the path.
// A value longer than the 511 bytes the dialog's buffer takes in code page
// 936 is refused, as the dialog would read it cut short.
bool ReadPrefixRecord(const std::string& prefix, const std::string& key, const std::string& value,
                      PrefixRecord* record);

// Maps a Windows path ("C:\Games\Zandrel") to the path the prefix gives it on
// Linux, through the link of its drive letter in <prefix>/dosdevices. Each
// name that does not exist in that letter case is looked up without regard
// to case, as Wine does. A trailing separator is kept.
bool MapWindowsPath(const std::string& prefix, const std::string& windowsPath, std::string* unixPath,
                    std::string* problem);

}  // namespace halvint::location
