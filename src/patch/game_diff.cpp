#include "patch/game_diff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "patch/deployment.h"
#include "patch/game_paths.h"
#include "platform/file_system.h"
#include "platform/owned_file.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

struct TreeEntry {
  std::string path;  // relative, as spelled in the tree
  bool folder;
};
// Keyed by the path as the system finds it: on Windows whatever the case of
// its ASCII letters.
using Tree = std::map<std::string, TreeEntry>;

std::string Fold(const std::string& path) { return FoldFileNameCase(path); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Every entry below root (a prefix ending in '\'), folders included; links
// are listed but not followed.
void ListTree(FileSystem& files, const std::string& root, const std::string& relative, Tree* tree) {
  DirectoryEntry entry;
  OwnedSearch search(files, (root + relative + "*").c_str(), &entry);
  if (!search.Open()) return;
  std::vector<std::string> folders;
  do {
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    std::string path = relative + entry.name;
    bool folder = (entry.attributes & kAttributeDirectory) != 0;
    (*tree)[Fold(path)] = TreeEntry{path, folder};
    if (folder && !(entry.attributes & kAttributeReparsePoint)) folders.push_back(path + "\\");
  } while (search.Next(&entry));
  search.Close();  // before the walk below, which holds one search a level
  for (const std::string& folder : folders) ListTree(files, root, folder, tree);
}

bool BelowDotFolder(FileSystem& files, const std::string& path) {
  for (const char* at = path.c_str(), *cut; (cut = FirstSeparator(at, files.PathCharacters())) != nullptr; at = cut + 1)
    if (*at == '.') return true;
  return false;
}

bool IsFile(FileSystem& files, const std::string& path) {
  if (!files.Exists(path.c_str())) return false;
  DirectoryEntry entry;
  return !OwnedSearch(files, JoinPath(path, "*").c_str(), &entry).Open();
}

std::int64_t SizeOf(FileSystem& files, const std::string& path) {
  OwnedFile file(files, files.OpenExclusiveRead(path.c_str()));
  return file.Open() ? files.FileSize(file.get()) : -1;
}

}  // namespace

const char* DescribeUndeliverable(UndeliverableKind kind) {
  switch (kind) {
    case UndeliverableKind::kMissingFolder: return "its folder is not in the old game, and apply creates no folder";
    case UndeliverableKind::kDotFolder: return "it lies below a folder whose name begins with \".\", which apply never walks";
    case UndeliverableKind::kExcludedName: return "its name is on the exclusion list, so apply never copies it";
    case UndeliverableKind::kFolderInTheWay: return "the old game has a folder of that name";
    case UndeliverableKind::kFixedCopyDiffers: return "both games hold it with other content, and apply never replaces it";
  }
  return "";
}

bool SameFileContent(FileSystem& files, const std::string& a, const std::string& b, bool* readable) {
  *readable = false;
  OwnedFile x(files, files.OpenExclusiveRead(a.c_str())), y(files, files.OpenExclusiveRead(b.c_str()));
  if (x.get() == kInvalidFileHandle || y.get() == kInvalidFileHandle) return false;
  std::int64_t size = files.FileSize(x.get());
  std::int64_t other = files.FileSize(y.get());
  if (size < 0 || other < 0) return false;
  *readable = true;
  if (size != other) return false;
  // Buffers no larger than the file: most files are small, and a buffer of
  // the full piece is mapped and faulted in afresh for every pair.
  constexpr std::uint32_t kPiece = 256 * 1024;
  const std::size_t buffer = static_cast<std::size_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(kPiece, size)));
  std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[buffer]), q(new std::uint8_t[buffer]);
  for (std::int64_t done = 0; done < size;) {
    std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(kPiece, size - done));
    std::uint32_t got = 0, got2 = 0;
    if (!files.Read(x.get(), p.get(), want, &got) || got != want ||
        !files.Read(y.get(), q.get(), want, &got2) || got2 != want) {
      *readable = false;
      return false;
    }
    if (std::memcmp(p.get(), q.get(), want) != 0) return false;
    done += want;
  }
  return true;
}

bool DiffGameFiles(FileSystem& files, const std::string& oldGame, const std::string& newGame, GameFilesDiff* diff) {
  *diff = GameFilesDiff{};
  const GamePaths oldPaths = BuildGamePaths(oldGame.c_str()), newPaths = BuildGamePaths(newGame.c_str());
  if (!GamePaths::Has(oldPaths.archive) || !GamePaths::Has(newPaths.archive)) {
    diff->failure = "a game folder's path is too long";
    return false;
  }
  const std::string oldNew = oldPaths.updateDirectory, newNew = newPaths.updateDirectory;
  Tree oldTree, newTree;
  ListTree(files, oldNew, "", &oldTree);
  ListTree(files, newNew, "", &newTree);
  const std::string archive = Fold("Data\\Data.zrk");

  for (const auto& [key, entry] : newTree) {
    if (entry.folder || Lower(key) == Lower(archive)) continue;
    auto old = oldTree.find(key);
    const std::string& path = entry.path;
    std::int64_t bytes = SizeOf(files, newNew + path);
    if (old != oldTree.end() && !old->second.folder) {
      bool readable = false;
      if (SameFileContent(files, oldNew + old->second.path, newNew + path, &readable)) continue;
      if (!readable) {
        diff->failure = "New\\" + path + " cannot be compared with the old game's copy: it cannot be read";
        return false;
      }
    }
    std::string folder = FolderOf(key, files.PathCharacters());
    auto oldFolder = oldTree.find(folder);
    UndeliverableKind kind;
    if (BelowDotFolder(files, path)) {
      kind = UndeliverableKind::kDotFolder;
    } else if (IsExcludedFromDeployment(NameOf(path, files.PathCharacters()).c_str())) {
      kind = UndeliverableKind::kExcludedName;
    } else if (!folder.empty() && (oldFolder == oldTree.end() || !oldFolder->second.folder)) {
      kind = UndeliverableKind::kMissingFolder;
    } else if (old != oldTree.end() && old->second.folder) {
      kind = UndeliverableKind::kFolderInTheWay;
    } else {
      diff->looseFiles.push_back({path, old != oldTree.end(), bytes});
      continue;
    }
    diff->undeliverable.push_back({"New\\" + path, kind});
  }
  for (const auto& [key, entry] : oldTree) {
    if (entry.folder || Lower(key) == Lower(archive)) continue;
    auto fresh = newTree.find(key);
    if (fresh == newTree.end() || fresh->second.folder) diff->removedFiles.push_back("New\\" + entry.path);
  }

  for (int i = 0; i < kFixedCopyCount; ++i) {
    const std::string name = kFixedCopies[i];
    const std::string oldPath = oldPaths.fixedTargets[i], newPath = newPaths.fixedTargets[i];
    bool inOld = IsFile(files, oldPath), inNew = IsFile(files, newPath);
    if (inNew && !inOld) {
      diff->fixedCopies.push_back(name);
    } else if (inOld && !inNew) {
      diff->removedFiles.push_back(name);
    } else if (inOld && inNew) {
      bool readable = false;
      if (SameFileContent(files, oldPath, newPath, &readable)) continue;
      if (!readable) {
        diff->failure = name + " cannot be compared with the old game's copy: it cannot be read";
        return false;
      }
      diff->undeliverable.push_back({name, UndeliverableKind::kFixedCopyDiffers});
    }
  }
  return true;
}

}  // namespace halvint
