// The registry as a Wine prefix keeps it: system.reg, a text of keys in
// brackets and values below them. Parsed from its text; reading the file is
// the caller's.
#pragma once

#include <string>

namespace halvint::location {

// What the options above the first key say of the prefix: "#arch=win64" or
// "#arch=win32", or nothing (a file of an older Wine).
enum class RegistryArch { kWin64, kWin32, kUnstated };
RegistryArch ArchOfRegistry(const std::string& text);

// Reads a string value: a quoted one, an expandable one (str(2):, read as it
// is stored), or one saved as bytes (hex(1): or hex(2):, UTF-16 with or
// without its terminator). key is relative to the file's root
// ("Software\\Orvalde", one backslash between names at run time); key and
// value names compare without regard to ASCII case, as the registry does.
// The text comes back in UTF-8. On failure, problem says what was missing
// ("key [...] not found", "... is not a string", ...).
bool ReadRegistryString(const std::string& text, const std::string& key, const std::string& value,
                        std::string* utf8, std::string* problem);

// The key a 32-bit program reads for key ("Software\..."): below
// Wow6432Node in a 64-bit prefix, the key itself in a 32-bit one.
std::string ThirtyTwoBitViewOf(const std::string& key, bool win64);

// Bytes for a message: valid UTF-8 as it is, every other byte as \xNN, and
// the backslash as it is, so that a line stays valid UTF-8 on a terminal.
std::string ShownText(const std::string& bytes);

}  // namespace halvint::location
