#include "platform/path_text.h"

#include <cstring>

namespace halvint {

std::size_t CodePage936CharacterLength(const char* at) {
  if (*at == '\0') return 0;
  unsigned char b = static_cast<unsigned char>(*at);
  return b >= 0x81 && b <= 0xFE && at[1] != '\0' ? 2 : 1;
}

std::size_t Utf8CharacterLength(const char* at) {
  if (*at == '\0') return 0;
  unsigned char b = static_cast<unsigned char>(*at);
  std::size_t expected = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
  // A broken sequence ends at the first byte that continues nothing.
  std::size_t length = 1;
  while (length < expected && (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80) ++length;
  return length;
}

const char* NextCharacter(const char* at, CharacterRule rule) { return at + rule(at); }

const char* FirstSeparator(const char* from, CharacterRule rule) {
  for (const char* p = from; *p != '\0'; p = NextCharacter(p, rule))
    if (IsPathSeparator(*p)) return p;
  return nullptr;
}

const char* LastSeparator(const char* path, CharacterRule rule) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p = NextCharacter(p, rule))
    if (IsPathSeparator(*p)) last = p;
  return last;
}

const char* LastCharacter(const char* path, CharacterRule rule) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p = NextCharacter(p, rule)) last = p;
  return last;
}

bool EndsWithSeparator(const char* path, CharacterRule rule) {
  const char* last = LastCharacter(path, rule);
  return last != nullptr && IsPathSeparator(*last);
}

std::size_t FolderLength(const char* path, CharacterRule rule) {
  const char* last = LastSeparator(path, rule);
  return last == nullptr ? 0 : static_cast<std::size_t>(last - path) + 1;
}

std::string FolderOf(const std::string& path, CharacterRule rule) {
  std::size_t length = FolderLength(path.c_str(), rule);
  return length == 0 ? std::string() : path.substr(0, length - 1);
}

std::string NameOf(const std::string& path, CharacterRule rule) {
  return path.substr(FolderLength(path.c_str(), rule));
}

const char* SeparatorFrom(const char* path, std::size_t offset, CharacterRule rule) {
  for (const char* p = path; *p != '\0'; p = NextCharacter(p, rule))
    if (static_cast<std::size_t>(p - path) >= offset && IsPathSeparator(*p)) return p;
  return nullptr;
}

std::string JoinPath(const std::string& folder, const std::string& name, char separator) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined += folder;
  joined += separator;
  joined += name;
  return joined;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  return folder + L'\\' + name;
}

std::string WithSeparators(const std::string& path, char separator, CharacterRule rule) {
  std::string result = path;
  for (std::size_t at = 0; at < result.size(); at += rule(result.c_str() + at))
    if (IsPathSeparator(result[at])) result[at] = separator;
  return result;
}

std::string FoldAsciiLetters(const std::string& name, CharacterRule rule) {
  std::string folded = name;
  for (std::size_t at = 0, step; at < folded.size(); at += step) {
    step = rule(folded.c_str() + at);
    char& c = folded[at];
    if (step == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool PathFits(const char* path) {
  const std::size_t bytes = std::strlen(path);
  // No character takes fewer bytes here than in code page 936.
  if (bytes <= kLongestText) return true;
  return bytes < static_cast<std::size_t>(kTextBufferSize) && CodePage936Length(path) <= kLongestText;
}

}  // namespace halvint
