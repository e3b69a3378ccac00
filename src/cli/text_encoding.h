// The core's texts are in code page 936. A terminal on Linux expects the
// locale's character set, and JSON expects UTF-8; a Windows console takes the
// bytes as they are. The conversions themselves are the platform's
// (platform/system.h).
#pragma once

#include <string>

namespace halvint::cli {

// A final text of the worker for the terminal. The text that names the
// archive's path carries that path in the file system's own bytes, which are
// passed through while the words around them are converted.
std::string FinalTextForTerminal(const std::string& text, const std::string& codeset);

// A worker text for JSON output (UTF-8).
std::string TextToUtf8(const std::string& text);

}  // namespace halvint::cli
