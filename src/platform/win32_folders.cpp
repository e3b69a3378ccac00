#include <windows.h>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint {

std::string ResolvedPath(const std::string& path) {
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return std::string();
  std::string resolved = WithoutTrailingSeparators(full);
  // As on POSIX: a path that does not exist yet needs its parent folder.
  if (GetFileAttributesA(resolved.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::size_t cut = FolderLength(resolved.c_str());
    if (cut == 0) return std::string();
    std::string parent = resolved.substr(0, cut - 1);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';
    DWORD attributes = GetFileAttributesA(parent.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
  }
  return resolved;
}
unsigned long ProcessId() { return GetCurrentProcessId(); }

}  // namespace halvint
