#include "patch/manifest/manifest_check.h"

#include <cstring>
#include <set>

#include "patch/patch_folder.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

// Every file below folder (relative paths with "\" and the file system's
// names, as prefix shows them), folders whose name begins with "." left out.
void ListFiles(FileSystem& files, const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
  DirectoryEntry entry{};
  OwnedSearch search(files, JoinPath(folder, "*").c_str(), &entry);
  if (!search.Open()) return;
  do {
    const std::string name = entry.name;
    if (name == "." || name == "..") continue;
    if (entry.attributes & kAttributeDirectory) {
      if (name[0] != '.' && !(entry.attributes & kAttributeReparsePoint))
        ListFiles(files, JoinPath(folder, name), prefix + name + "\\", out);
      continue;
    }
    out->push_back(prefix + name);
  } while (search.Next(&entry));
}

}  // namespace

const char* DescribeManifestMismatch(ManifestMismatch why) {
  switch (why) {
    case ManifestMismatch::kMissing: return "missing";
    case ManifestMismatch::kShort: return "shorter than the manifest lists it";
    case ManifestMismatch::kChanged: return "differs from the manifest";
    case ManifestMismatch::kUnreadable: return "cannot be read";
  }
  return "unknown";
}

ManifestCheck CheckAgainstManifest(FileSystem& files, const std::string& patchFolder, bool firstOnly,
                                   bool withPatchRecords) {
  ManifestCheck check;
  check.state = ReadManifest(files, patchFolder, &check.manifest, &check.fault);
  if (check.state != ManifestState::kRead) return check;
  const std::string folder = patchFolder.empty() ? std::string(".") : patchFolder;
  std::set<std::string> listed;
  for (const ManifestFile& file : check.manifest.files) {
    const std::string native = PathFromUtf8(file.path);
    listed.insert(FoldFileNameCase(native));
    const std::string path = JoinPath(folder, native);
    const bool there = files.Exists(path.c_str());
    if (file.kind == ManifestFileKind::kInstaller && !there) continue;
    if (file.kind == ManifestFileKind::kPatchRecords && !withPatchRecords) continue;
    ++check.filesChecked;
    Xxh3Digest hash{};
    std::int64_t size = 0;
    if (!there) {
      check.differences.push_back({file.path, ManifestMismatch::kMissing});
    } else if (!HashFileXxh3(files, path, &hash, &size)) {
      check.differences.push_back({file.path, ManifestMismatch::kUnreadable});
    } else if (size < file.size) {
      check.differences.push_back({file.path, ManifestMismatch::kShort});
    } else if (size != file.size || hash != file.hash) {
      check.differences.push_back({file.path, ManifestMismatch::kChanged});
    }
    if (firstOnly && !check.differences.empty()) return check;
  }
  if (firstOnly) return check;
  std::vector<std::string> present;
  ListFiles(files, folder, std::string(), &present);
  for (const std::string& path : present)
    if (!listed.count(FoldFileNameCase(path))) check.unlisted.push_back(PathToUtf8(path));
  return check;
}

}  // namespace halvint
