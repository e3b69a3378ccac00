#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

// The seam takes "\" for "/"; so do these.
std::string Native(const std::string& path) { return WithSeparators(path, '/'); }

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
  std::size_t cut = FolderLength(parent.c_str());
  parent = cut == 0 ? "." : cut == 1 ? "/" : parent.substr(0, cut - 1);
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
  std::size_t cut = FolderLength(native.c_str());
  std::string parent = cut == 0 ? "." : cut == 1 ? "/" : native.substr(0, cut - 1);
  std::string name = native.substr(cut);
  if (name.empty() || name == "." || name == ".." || !realpath(parent.c_str(), resolved)) return std::string();
  std::string base = resolved;
  return base == "/" ? "/" + name : base + "/" + name;
}
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace halvint
