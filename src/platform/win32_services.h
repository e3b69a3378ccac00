// Windows services the command-line tool needs besides the file seam: the
// registry value that names the game directory, the size of a file held by
// another program, and ANSI texts turned into UTF-8 for machine-readable
// output. Linux has neither; the tool reads a Wine prefix's
// registry file there and converts with iconv.
#pragma once

#include <cstdint>
#include <string>

namespace halvint {

#ifdef _WIN32
// Reads a value below HKEY_LOCAL_MACHINE the way the dialog does (no type
// requested) into out, NUL-terminated within size bytes. view32 reads the
// 32-bit view, where a 32-bit installer's keys live on 64-bit Windows.
// False when the key or the value is missing or cannot be read.
bool ReadMachineRegistryValue(const char* key, const char* value, bool view32, char* out, std::uint32_t size);

// Size of a file in bytes, also while another program holds it; -1 when
// there is no such file.
std::int64_t FileSizeByName(const char* path);

// A text in the ANSI code page, as UTF-8; bytes that do not convert become U+FFFD.
std::string AnsiToUtf8(const std::string& text);
#endif

}  // namespace halvint
