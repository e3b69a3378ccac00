#include "patch/deployment.h"

#include <cstdio>
#include <cstring>

#include "patch/patch_folder.h"
#include "platform/file_system.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

// Whether snprintf wrote the whole path, within the length a path may have; a
// path cut short would name another file.
bool Fits(int written, const char* path) { return written >= 0 && written < kPathSize && PathFits(path); }

// The program that runs the patch, whatever it was renamed to (Setup.exe,
// 更新.exe), is no file of the patch. Compared by name first, then as a whole path.
bool IsRunningProgram(FileSystem& files, const char* path, const char* name) {
  static const std::string program = RunningProgramPath();
  if (program.empty()) return false;
  if (FoldFileNameCase(NameOf(program)) != FoldFileNameCase(name)) return false;
  char full[kPathSize];
  return files.FullPath(path, full, sizeof full) && ComparableFileName(full) == ComparableFileName(program);
}

void Visit(const char* source, const char* destination, const DirectoryEntry& entry, FileSystem& files,
           const std::function<void(const DeploymentEntry&)>& visit) {
  if (entry.attributes & kAttributeDirectory) {
    // "." and ".." and hidden-by-convention directories are never walked; nor
    // is a link or junction, which could lead back up the tree.
    if (entry.name[0] == '.' || (entry.attributes & kAttributeReparsePoint)) return;
    char subSource[kPathSize];
    char subDestination[kPathSize];
    if (!Fits(std::snprintf(subSource, sizeof subSource, "%s%s\\", source, entry.name), subSource) ||
        !Fits(std::snprintf(subDestination, sizeof subDestination, "%s%s\\", destination, entry.name), subDestination))
      return;
    WalkPatchTree(subSource, subDestination, files, visit);
    return;
  }
  if ((entry.attributes & (kAttributeArchive | kAttributeNormal)) == 0) return;
  if (IsExcludedFromDeployment(entry.name)) return;
  char from[kPathSize];
  char to[kPathSize];
  if (!Fits(std::snprintf(from, sizeof from, "%s%s", source, entry.name), from) ||
      !Fits(std::snprintf(to, sizeof to, "%s%s", destination, entry.name), to))
    return;
  if (IsRunningProgram(files, from, entry.name)) return;
  visit(DeploymentEntry{from, to, destination, entry.size});
}

}  // namespace

bool IsExcludedFromDeployment(const char* name) {
  char lower[sizeof DirectoryEntry::name];
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < sizeof lower; ++i) {
    char c = name[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  lower[i] = '\0';
  for (const char* excluded : kExcludedNames)
    if (std::strcmp(lower, excluded) == 0) return true;
  return false;
}

void WalkPatchTree(const char* source, const char* destination, FileSystem& files,
                   const std::function<void(const DeploymentEntry&)>& visit) {
  char pattern[kPathSize];
  if (!Fits(std::snprintf(pattern, sizeof pattern, "%s*", source), pattern)) return;
  DirectoryEntry entry;
  OwnedSearch search(files, pattern, &entry);
  if (!search.Open()) return;
  do {
    Visit(source, destination, entry, files, visit);
  } while (search.Next(&entry));
}

}  // namespace halvint
