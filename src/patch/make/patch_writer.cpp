#include "patch/make/patch_writer.h"

#include <new>
#include <set>

#include "patch/folder_tree.h"
#include "patch/make/manifest_writer.h"
#include "patch/merge_plan.h"
#include "patch/patch_folder.h"
#include "patch/patch_stream.h"
#include "platform/folders.h"
#include "platform/owned_file.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

bool Stop(MadePatch* made, MakeStop stop, const std::string& path, const std::string& detail = std::string()) {
  made->stop = stop;
  made->path = path;
  made->detail = detail;
  return false;
}

// Where a fixed copy of the given name lies in a game.
std::string FixedTarget(const GamePaths& paths, const std::string& name) {
  for (int i = 0; i < kFixedCopyCount; ++i)
    if (name == kFixedCopies[i]) return paths.fixedTargets[i];
  return std::string();
}

// Copies a file into the patch and clears its marks, so that the patch's
// walk, which takes only files marked archive or normal, finds it.
bool CopyInto(FileSystem& files, const std::string& from, const std::string& to) {
  return files.DuplicateFile(from.c_str(), to.c_str(), true) && files.SetAttributesNormal(to.c_str());
}

bool WriteRecords(FileSystem& files, const PatchSources& sources, const ArchiveDiff& records,
                  const std::string& path, MadePatch* made) {
  OwnedFile owned(files, files.CreateNewFile(path.c_str()));
  const FileHandle out = owned.get();
  if (out == kInvalidFileHandle) return Stop(made, MakeStop::kRecordFileNotCreated, path);
  std::string failure;
  bool ok = CopyRecords(sources.newArchive, records.added, out, &failure);
  if (!ok)
    Stop(made, MakeStop::kRecordsNotWritten, path, failure);
  else if (!files.Flush(out))
    ok = Stop(made, MakeStop::kRecordsNotFlushed, path);
  return ok;
}

// The loose files with the folders on their way, each made once, the fixed
// copies, the installer and the records.
bool WriteContents(FileSystem& files, const PatchSources& sources, const std::string& folder, MadePatch* made) {
  std::set<std::string> madeFolders;
  for (const LooseFileChange& file : made->files.looseFiles) {
    for (const char* cut = FirstSeparator(file.path.c_str()); cut != nullptr; cut = FirstSeparator(cut + 1)) {
      std::string sub = JoinPath(folder, file.path.substr(0, static_cast<std::size_t>(cut - file.path.c_str())));
      if (madeFolders.insert(sub).second && !files.CreateFolder(sub.c_str()))
        return Stop(made, MakeStop::kFolderNotCreated, sub);
    }
    if (!CopyInto(files, sources.newPaths.updateDirectory + file.path, JoinPath(folder, file.path)))
      return Stop(made, MakeStop::kLooseFileNotCopied, file.path);
  }
  for (const std::string& name : made->files.fixedCopies)
    if (!CopyInto(files, FixedTarget(sources.newPaths, name), JoinPath(folder, name)))
      return Stop(made, MakeStop::kFixedCopyNotCopied, name);
  const std::string& installer = sources.request.installer;
  if (!installer.empty() && !CopyInto(files, installer, JoinPath(folder, kInstallerName)))
    return Stop(made, MakeStop::kInstallerNotCopied, installer);
  if (!made->records.added.empty() &&
      !WriteRecords(files, sources, made->records, JoinPath(folder, kPatchRecordName), made))
    return false;
  return true;
}

// The merge apply will plan with the written records against the old
// game's archive: every record appended, none past the limit. Its end is
// the archive's new end.
bool CheckMerge(FileSystem& files, const PatchSources& sources, const std::string& folder, MadePatch* made) {
  if (made->records.added.empty()) return true;
  PatchStream patch;
  if (!patch.Open(files, false, false, JoinPath(folder, kPatchRecordName).c_str()))
    return Stop(made, MakeStop::kRecordsNotReadBack, std::string());
  try {
    MergePlan plan = PlanMerge(patch, sources.oldArchive);
    if (plan.stop != MergeStop::kNone || !plan.fitsLimit || plan.appended != made->records.added.size())
      return Stop(made, MakeStop::kRecordsWouldNotMerge, std::string());
    made->growth.after = plan.sizes.after;
  } catch (const std::bad_alloc&) {
    return Stop(made, MakeStop::kOutOfMemory, std::string(), std::string("checking the written ") + kPatchRecordName);
  }
  return true;
}

// The finished folder renamed into place, over the empty folder there. A
// folder is never renamed over another, so that one goes first, and comes
// back should the rename fail.
bool MoveIntoPlace(FileSystem& files, const std::string& partial, const std::string& target, MadePatch* made) {
  bool replaced = files.Exists(target.c_str()) && files.RemoveFolder(target.c_str());
  if (!files.RenameFile(partial.c_str(), target.c_str(), true)) {
    if (replaced) files.CreateFolder(target.c_str());
    return Stop(made, MakeStop::kNotMovedIntoPlace, target);
  }
  // The new name is durable once its folder is.
  std::string parent = FolderOf(WithoutTrailingSeparators(target), files.PathCharacters());
  files.FlushFolder(parent.c_str());
  return true;
}

}  // namespace

bool WritePatchFolder(FileSystem& files, const PatchSources& sources, const std::string& target, MadePatch* made) {
  const std::string partial = target + ".halvint-partial-" + std::to_string(ProcessId());
  if (!files.CreateFolder(partial.c_str())) return Stop(made, MakeStop::kFolderNotCreated, partial);
  try {
    if (WriteContents(files, sources, partial, made) && CheckMerge(files, sources, partial, made) &&
        WritePatchManifest(files, sources, partial, made) && MoveIntoPlace(files, partial, target, made))
      return true;
  } catch (const std::bad_alloc&) {
    Stop(made, MakeStop::kOutOfMemory, std::string(), "writing the patch");
  }
  RemoveTree(files, partial);
  return false;
}

}  // namespace halvint
