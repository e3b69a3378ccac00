#include "patch/make/manifest_writer.h"

#include <cstring>

#include "archive/exact_io.h"
#include "patch/manifest/manifest.h"
#include "patch/patch_folder.h"
#include "platform/owned_file.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

bool Stop(MadePatch* made, MakeStop stop, const std::string& path) {
  made->stop = stop;
  made->path = path;
  made->detail.clear();
  return false;
}

// The file as written into the patch, hashed from the disk, so that the
// manifest lists what the folder holds.
bool AddFile(FileSystem& files, const std::string& folder, ManifestFileKind kind, const std::string& path,
             PatchManifest* manifest, MadePatch* made) {
  ManifestFile file;
  file.kind = kind;
  file.path = PathToUtf8(path);
  const std::string written = JoinPath(folder, path);
  if (!HashFileXxh3(files, written, &file.hash, &file.size)) return Stop(made, MakeStop::kManifestFileNotRead, written);
  manifest->files.push_back(file);
  return true;
}

ManifestFileKind FixedKind(const std::string& name) {
  return name == kLauncherName ? ManifestFileKind::kLauncher : ManifestFileKind::kUpdater;
}

// The keys a run takes for granted: those of the new archive that Data.tmp
// does not bring, both in ascending order.
void NeededKeys(const ArchiveFile& fresh, const std::vector<AddedRecord>& added, std::vector<RecordKey>* keys) {
  auto next = added.begin();
  fresh.index.Traverse([&](const RecordKey& key, std::int32_t) {
    while (next != added.end() && std::memcmp(next->key.bytes, key.bytes, sizeof key.bytes) < 0) ++next;
    if (next != added.end() && std::memcmp(next->key.bytes, key.bytes, sizeof key.bytes) == 0) return;
    keys->push_back(key);
  });
}

bool WriteFileWhole(FileSystem& files, const std::string& path, const std::vector<std::uint8_t>& bytes) {
  OwnedFile owned(files, files.CreateNewFile(path.c_str()));
  const FileHandle out = owned.get();
  if (out == kInvalidFileHandle) return false;
  bool ok = WriteExact(files, out, bytes.data(), static_cast<std::int32_t>(bytes.size())) && files.Flush(out);
  return ok;
}

}  // namespace

bool WritePatchManifest(FileSystem& files, const PatchSources& sources, const std::string& folder, MadePatch* made) {
  PatchManifest manifest;
  manifest.name = sources.request.name;
  manifest.fromVersion = sources.request.fromVersion;
  manifest.toVersion = sources.request.toVersion;
  for (const LooseFileChange& change : made->files.looseFiles) {
    if (!AddFile(files, folder, ManifestFileKind::kLooseFile, change.path, &manifest, made)) return false;
    if (!change.replaces) continue;
    ManifestFile& file = manifest.files.back();
    file.replaces = true;
    const std::string base = sources.oldPaths.updateDirectory + change.path;
    std::int64_t size = 0;
    if (!HashFileXxh3(files, base, &file.baseHash, &size)) return Stop(made, MakeStop::kManifestFileNotRead, base);
  }
  for (const std::string& name : made->files.fixedCopies)
    if (!AddFile(files, folder, FixedKind(name), name, &manifest, made)) return false;
  if (!made->records.added.empty() &&
      !AddFile(files, folder, ManifestFileKind::kPatchRecords, kPatchRecordName, &manifest, made))
    return false;
  if (!sources.request.installer.empty() &&
      !AddFile(files, folder, ManifestFileKind::kInstaller, kInstallerName, &manifest, made))
    return false;
  NeededKeys(sources.newArchive, made->records.added, &manifest.neededKeys);

  const std::vector<std::uint8_t> bytes = EncodeManifest(manifest);
  const std::string inside = JoinPath(folder, kPatchManifestFolder);
  if (!files.CreateFolder(inside.c_str())) return Stop(made, MakeStop::kFolderNotCreated, inside);
  const std::string path = ManifestPath(folder);
  if (!WriteFileWhole(files, path, bytes)) return Stop(made, MakeStop::kManifestNotWritten, path);
  return true;
}

}  // namespace halvint
