#include <windows.h>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint {

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }
bool RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }
bool CreateEmptyFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}
bool RenameFolder(const std::string& from, const std::string& to) {
  // A folder is never replaced by MoveFileEx: an empty one goes first.
  RemoveDirectoryA(to.c_str());
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}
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
