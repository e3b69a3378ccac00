// A narrow text in the ANSI code page, owned by value. It hands itself to
// Win32 calls as a plain C string, as the dialog code expects of its strings.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace halvint {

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
