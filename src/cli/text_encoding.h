// The core's texts are in code page 936. A terminal on Linux expects the
// locale's character set, and JSON expects UTF-8; a Windows console takes the
// bytes as they are.
#pragma once

#include <string>

namespace halvint::cli {

// The character set of the terminal: the locale's on Linux (UTF-8 when the
// locale is plain C, as most terminals are), empty on Windows, meaning
// "write the bytes unchanged". Call after setlocale(LC_ALL, "").
std::string TerminalCodeset();

// A code page 936 text in the given character set; unchanged when codeset is
// empty or no conversion exists. Characters the target lacks become '?'.
std::string FromCodePage936(const std::string& text, const std::string& codeset);

// A worker text for JSON output (UTF-8).
std::string TextToUtf8(const std::string& text);
// A path for JSON output: on Linux the file system's bytes as they are, on
// Windows converted from the ANSI code page.
std::string PathToUtf8(const std::string& path);

}  // namespace halvint::cli
