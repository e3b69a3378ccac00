#include "patch/copy_patch_tree.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_file.h"
#include "patch/atomic_copy.h"
#include "patch/deployment.h"
#include "patch/game_paths.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace halvint {
bool RejectedAsArchive(const char* path, FileSystem& files) {
  ArchiveFile shipped(files);
  bool opened = false;
  bool valid = shipped.OpenReadOnly(path, opened, nullptr);
  shipped.Close();
  return opened && !valid;
}

void DeploymentReport::NoteFailure(const char* destination) {
  if (firstFailed[0] == '\0') std::snprintf(firstFailed, sizeof firstFailed, "%s", destination);
}

bool DestinationFolderMissing(const char* destination, FileSystem& files) {
  const char* last = LastSeparator(destination, files.PathCharacters());
  if (last == nullptr) return false;
  char folder[kPathSize];
  std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(last - destination), destination);
  return !files.Exists(folder);
}

void CopyPatchTree(const char* source, const char* destination, const char* archivePath, DeploymentReport& report,
                   FileSystem& files) {
  std::vector<CopyJob> jobs;
  WalkPatchTree(source, destination, files, [&](const DeploymentEntry& entry) {
    if (archivePath != nullptr && SamePath(entry.to, archivePath) && RejectedAsArchive(entry.from, files)) {
      report.archiveRejected = true;
      return;
    }
    jobs.push_back(CopyJob{entry.from, entry.to});
  });
  CopyFilesAtomically(jobs, false, files);
  // Every file had its turn; only a missing folder passes in silence.
  for (const CopyJob& job : jobs)
    if (!job.placed && !DestinationFolderMissing(job.to.c_str(), files)) report.NoteFailure(job.to.c_str());
}

void CopyPatchTree(const char* source, const char* destination, FileSystem& files) {
  DeploymentReport ignored;
  CopyPatchTree(source, destination, nullptr, ignored, files);
}

}  // namespace halvint
