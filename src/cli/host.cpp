#include "cli/host.h"

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::string ignored;
  if (!previous_.empty()) ChangeDirectory(previous_, &ignored);
}

bool ScopedCurrentDirectory::Enter(const std::string& path, std::string* reason) {
  if (path.empty()) return true;
  std::string here = CurrentDirectory(reason);
  if (here.empty()) return false;
  if (!ChangeDirectory(path, reason)) return false;
  if (previous_.empty()) previous_ = here;
  return true;
}

bool IsDirectory(const std::string& path) {
  std::string pattern = path;
  if (!EndsWithSeparator(pattern.c_str())) pattern += '\\';
  pattern += '*';
  DirectoryEntry entry;
  FindHandle search = Files().FindFirst(pattern.c_str(), &entry);
  if (search == kInvalidFindHandle) return false;
  Files().FindClose(search);
  return true;
}

std::string OpenFailureReason(const std::string& path, bool writing) {
  if (IsDirectory(path)) return "it is a directory";
  std::string reason;
  if (!OpensShared(path, writing, &reason)) return reason;
  // The patcher's own open wants the file to itself.
  return "it is in use by another program";
}

}  // namespace halvint::cli
