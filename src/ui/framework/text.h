// A narrow text in the ANSI code page, owned by value. It hands itself to
// Win32 calls as a plain C string, as the dialog code expects of its strings.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace halvint {

// Texts are code page 936: a byte from 0x81 to 0xFE starts a double-byte
// character whose second byte may be 0x5C, the code of a backslash.
inline bool IsLeadByte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

class Text {
 public:
  Text() = default;
  Text(const char* text) : text_(text ? text : "") {}  // NOLINT: converts like a C string
  Text& operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
  }

  operator const char*() const { return text_.c_str(); }  // NOLINT
  const char* c_str() const { return text_.c_str(); }
  std::size_t Length() const { return text_.size(); }
  bool IsEmpty() const { return text_.empty(); }
  // Byte by byte, up to the terminator.
  bool Equals(const char* other) const { return std::strcmp(text_.c_str(), other ? other : "") == 0; }

 private:
  std::string text_;
};

}  // namespace halvint
