// The core's texts are in code page 936. A terminal on Linux expects the
// locale's character set, and JSON expects UTF-8; a Windows console takes the
// bytes as they are. The conversions themselves are the platform's
// (platform/system.h: TerminalCodeset, FromCodePage936, PathToUtf8).
#pragma once

#include <string>

namespace halvint::cli {

// A worker text for JSON output (UTF-8).
std::string TextToUtf8(const std::string& text);
// A word of the command line in UTF-8: Linux passes UTF-8, Windows the
// narrow command line in the system's code page, as it gives paths.
std::string ArgumentToUtf8(const std::string& word);

}  // namespace halvint::cli
