#include "support/code_page_files.h"

#include <cstdio>
#include <vector>

#include "platform/path_text.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace halvint::test {
namespace {

#ifndef _WIN32
std::string Convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* put = &out[0];
  std::size_t outLeft = out.size();
  std::size_t done = iconv(cd, &in, &inLeft, &put, &outLeft);
  iconv_close(cd);
  // A name that is no text of the code page passes unchanged.
  if (done == static_cast<std::size_t>(-1)) return text;
  out.resize(out.size() - outLeft);
  return out;
}
#endif

}  // namespace

#ifdef _WIN32
std::string OnDisk(const std::string& path) { return path; }
std::string FromDisk(const std::string& name) { return name; }
#else
std::string OnDisk(const std::string& path) { return WithSeparators(Convert(path, "UTF-8", "GBK"), '/', Utf8CharacterLength); }
std::string FromDisk(const std::string& name) { return Convert(name, "GBK", "UTF-8"); }
#endif

FileHandle CodePage936Files::OpenExclusiveRead(const char* path) {
  return target_.OpenExclusiveRead(OnDisk(path).c_str());
}
FileHandle CodePage936Files::OpenExclusiveReadWrite(const char* path) {
  return target_.OpenExclusiveReadWrite(OnDisk(path).c_str());
}
bool CodePage936Files::SetAttributesNormal(const char* path) { return target_.SetAttributesNormal(OnDisk(path).c_str()); }
bool CodePage936Files::DuplicateFile(const char* from, const char* to, bool failIfExists) {
  return target_.DuplicateFile(OnDisk(from).c_str(), OnDisk(to).c_str(), failIfExists);
}
bool CodePage936Files::RenameFile(const char* from, const char* to, bool failIfExists) {
  return target_.RenameFile(OnDisk(from).c_str(), OnDisk(to).c_str(), failIfExists);
}
bool CodePage936Files::FlushFolder(const char* folder) { return target_.FlushFolder(OnDisk(folder).c_str()); }
bool CodePage936Files::FlushFiles(const char* const* paths, std::size_t count) {
  std::vector<std::string> native;
  for (std::size_t i = 0; i < count; ++i) native.push_back(OnDisk(paths[i]));
  std::vector<const char*> pointers;
  for (const std::string& p : native) pointers.push_back(p.c_str());
  return target_.FlushFiles(pointers.data(), pointers.size());
}
bool CodePage936Files::RemoveFile(const char* path) { return target_.RemoveFile(OnDisk(path).c_str()); }

namespace {
bool Translated(bool found, DirectoryEntry* entry) {
  if (found) std::snprintf(entry->name, sizeof entry->name, "%s", FromDisk(entry->name).c_str());
  return found;
}
}  // namespace

FindHandle CodePage936Files::FindFirst(const char* pattern, DirectoryEntry* entry) {
  FindHandle search = target_.FindFirst(OnDisk(pattern).c_str(), entry);
  Translated(search != kInvalidFindHandle, entry);
  return search;
}
bool CodePage936Files::FindNext(FindHandle search, DirectoryEntry* entry) {
  return Translated(target_.FindNext(search, entry), entry);
}
bool CodePage936Files::Exists(const char* path) { return target_.Exists(OnDisk(path).c_str()); }
bool CodePage936Files::FullPath(const char* path, char* out, std::uint32_t size) {
  char native[1024];
  if (!target_.FullPath(OnDisk(path).c_str(), native, sizeof native)) return false;
  std::string full = FromDisk(native);
  if (full.size() >= size) return false;
  std::snprintf(out, size, "%s", full.c_str());
  return true;
}

}  // namespace halvint::test
