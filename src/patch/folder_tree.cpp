#include "patch/folder_tree.h"

#include <cstring>
#include <vector>

#include "platform/path_text.h"
#include "platform/owned_search.h"

namespace halvint {
namespace {

bool IsDotEntry(const DirectoryEntry& entry) {
  return std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0;
}

}  // namespace

bool IsFolder(FileSystem& files, const std::string& path) {
  // "C:\" lists as "C:\*", not "C:\\*".
  std::string pattern = EndsWithSeparator(path.c_str(), files.PathCharacters()) ? path + "*" : JoinPath(path, "*");
  DirectoryEntry entry;
  return OwnedSearch(files, pattern.c_str(), &entry).Open();
}

bool IsEmptyFolder(FileSystem& files, const std::string& folder) {
  DirectoryEntry entry;
  OwnedSearch search(files, JoinPath(folder, "*").c_str(), &entry);
  if (!search.Open()) return false;
  bool empty = true;
  do {
    if (!IsDotEntry(entry)) empty = false;
  } while (empty && search.Next(&entry));
  return empty;
}

bool RemoveTree(FileSystem& files, const std::string& folder) {
  std::vector<std::string> folders, others;
  {
    DirectoryEntry entry;
    OwnedSearch search(files, JoinPath(folder, "*").c_str(), &entry);
    if (search.Open()) {
      do {
        if (IsDotEntry(entry)) continue;
        bool walked = (entry.attributes & kAttributeDirectory) && !(entry.attributes & kAttributeReparsePoint);
        (walked ? folders : others).push_back(JoinPath(folder, entry.name));
      } while (search.Next(&entry));
    }
  }
  for (const std::string& path : folders) RemoveTree(files, path);
  for (const std::string& path : others)
    if (!files.RemoveFile(path.c_str())) files.RemoveFolder(path.c_str());  // a link to a folder, on Windows
  return files.RemoveFolder(folder.c_str());
}

}  // namespace halvint
