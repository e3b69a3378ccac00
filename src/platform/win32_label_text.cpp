#include <windows.h>

#include "platform/label_text.h"

namespace halvint {

std::string LabelInCodePage936(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int size = static_cast<int>(utf8.size());
  // Without MB_ERR_INVALID_CHARS a byte that is no UTF-8 becomes U+FFFD,
  // which code page 936 lacks: one "?" as well.
  int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring units(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &units[0], wide);
  // Code page 936 has no character beyond the first plane: a surrogate pair
  // is one character it lacks, one "?", not one for each half.
  std::wstring characters;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    characters.push_back(pair ? L'?' : units[i]);
    if (pair) ++i;
  }
  units = characters;
  wide = static_cast<int>(units.size());
  const char question = '?';
  int bytes = WideCharToMultiByte(936, 0, units.data(), wide, nullptr, 0, &question, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(936, 0, units.data(), wide, &out[0], bytes, &question, nullptr);
  return out;
}

}  // namespace halvint
