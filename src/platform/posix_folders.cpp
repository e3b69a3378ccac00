#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

// The seam takes "\" for "/"; so do these.
std::string Native(const std::string& path) { return WithSeparators(path, '/'); }

}  // namespace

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
  return JoinPath(base == "/" ? std::string() : base, name, '/');
}
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace halvint
