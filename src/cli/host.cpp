#include "cli/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>

#include "platform/win32_services.h"
#else
#include <unistd.h>
#endif

#include "platform/file_system.h"

namespace halvint::cli {
namespace {

// The spelling the C library takes: the seam's backends accept both
// separators, fopen on Linux only "/".
std::string Native(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  return DisplayPath(path);
#endif
}

}  // namespace

std::string CurrentDirectory() {
  char buffer[4096];
#ifdef _WIN32
  if (!_getcwd(buffer, sizeof buffer)) return std::string();
#else
  if (!getcwd(buffer, sizeof buffer)) return std::string();
#endif
  return buffer;
}

bool ChangeDirectory(const std::string& path, std::string* reason) {
#ifdef _WIN32
  int result = _chdir(path.c_str());
#else
  int result = chdir(Native(path).c_str());
#endif
  if (result == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::string ignored;
  if (!previous_.empty()) ChangeDirectory(previous_, &ignored);
}

bool ScopedCurrentDirectory::Enter(const std::string& path, std::string* reason) {
  if (path.empty()) return true;
  std::string here = CurrentDirectory();
  if (!ChangeDirectory(path, reason)) return false;
  if (previous_.empty()) previous_ = here;
  return true;
}

std::string DisplayPath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  std::string shown = path;
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
#endif
}

std::int64_t FileSize(const std::string& path) {
#ifdef _WIN32
  // Also while the game holds the file, which stops fopen on Windows.
  return FileSizeByName(path.c_str());
#else
  std::FILE* file = std::fopen(Native(path).c_str(), "rb");
  if (!file) return -1;
  std::int64_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = static_cast<std::int64_t>(ftello(file));
  std::fclose(file);
  return size;
#endif
}

bool IsDirectory(const std::string& path) {
  std::string pattern = path;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  DirectoryEntry entry;
  FindHandle search = Files().FindFirst(pattern.c_str(), &entry);
  if (search == kInvalidFindHandle) return false;
  Files().FindClose(search);
  return true;
}

std::string OpenFailureReason(const std::string& path) {
  if (IsDirectory(path)) return "it is a directory";
  errno = 0;
  if (std::FILE* file = std::fopen(Native(path).c_str(), "rb")) {
    std::fclose(file);
    return "it is in use by another program";
  }
  return errno ? std::strerror(errno) : "it cannot be opened";
}

}  // namespace halvint::cli
