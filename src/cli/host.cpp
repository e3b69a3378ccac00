#include "cli/host.h"

#include "patch/folder_tree.h"
#include "platform/file_system.h"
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

bool IsDirectory(const std::string& path, FileSystem& files) { return IsFolder(files, path); }

namespace {

// "Zandrel.exe (pid 4242), wine64 (pid 4250)"
std::string NameHolders(const std::vector<FileHolder>& holders) {
  std::string names;
  for (const FileHolder& holder : holders) {
    if (!names.empty()) names += ", ";
    names += (holder.name.empty() ? std::string("a program") : holder.name) + " (pid " + std::to_string(holder.pid) + ")";
  }
  return names;
}

}  // namespace

std::string OpenFailureReason(const std::string& path, bool writing, FileSystem& files) {
  if (IsDirectory(path, files)) return "it is a directory";
  std::string reason;
  if (!OpensShared(path, writing, &reason)) return reason;
  // The patcher's own open wants the file to itself.
  std::vector<FileHolder> holders = FileHolders(path);
  return holders.empty() ? "it is in use by another program" : "it is in use by " + NameHolders(holders);
}

std::string HeldFileNote(const std::string& path, const std::string& shown) {
  std::vector<FileHolder> holders = FileHolders(path);
  if (holders.empty()) return std::string();
  return "halvint: note: " + shown + " is open in " + NameHolders(holders) + "; read as it stood\n";
}

}  // namespace halvint::cli
