#include "platform/folders.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace halvint {
namespace {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
// The seam takes "\" for "/"; so do these.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
#endif

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

#ifdef _WIN32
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
    std::size_t cut = resolved.find_last_of("\\/");
    if (cut == std::string::npos) return std::string();
    std::string parent = resolved.substr(0, cut);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';
    DWORD attributes = GetFileAttributesA(parent.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
  }
  return resolved;
}
unsigned long ProcessId() { return GetCurrentProcessId(); }
#else
bool MakeFolder(const std::string& path) { return mkdir(Native(path).c_str(), 0777) == 0; }
bool RemoveFolder(const std::string& path) { return rmdir(Native(path).c_str()) == 0; }
bool CreateEmptyFile(const std::string& path) {
  int fd = open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}
bool RenameFolder(const std::string& from, const std::string& to) {
  if (std::rename(Native(from).c_str(), Native(to).c_str()) != 0) return false;
  // The new name is durable once its folder is.
  std::string parent = Native(WithoutTrailingSeparators(to));
  std::size_t cut = parent.rfind('/');
  parent = cut == std::string::npos ? "." : cut == 0 ? "/" : parent.substr(0, cut);
  int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}
std::string ResolvedPath(const std::string& path) {
  std::string native = WithoutTrailingSeparators(Native(path));
  char resolved[PATH_MAX];
  if (realpath(native.c_str(), resolved)) return resolved;
  // A path that does not exist yet: its parent resolved, its name as given.
  std::size_t cut = native.rfind('/');
  std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : native.substr(0, cut);
  std::string name = cut == std::string::npos ? native : native.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." || !realpath(parent.c_str(), resolved)) return std::string();
  std::string base = resolved;
  return base == "/" ? "/" + name : base + "/" + name;
}
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
#endif

bool IsSameOrBelow(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty()) return false;
  auto same = [](char a, char b) {
#ifdef _WIN32
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a == '/') a = '\\';
    if (b == '/') b = '\\';
#endif
    return a == b;
  };
  std::string b = WithoutTrailingSeparators(base);
  if (path.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!same(path[i], b[i])) return false;
  if (path.size() == b.size()) return true;
  char next = path[b.size()];
  return next == kSeparator || next == '/' || b.back() == kSeparator;
}

}  // namespace halvint
