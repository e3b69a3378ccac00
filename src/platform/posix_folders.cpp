#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"

namespace halvint {
namespace {

// The seam takes "\" for "/"; so do these.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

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

}  // namespace halvint
