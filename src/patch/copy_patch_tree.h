#pragma once

#include "patch/path_size.h"
#include "platform/file_system.h"

namespace halvint {

// What the deployment of the loose files and the fixed copies could not do.
struct DeploymentReport {
  // The first destination that was not put in place for a reason other than
  // a missing destination folder; empty when none.
  char firstFailed[kPathSize] = {};
  // The patch ships the game's archive, and its copy does not validate: it
  // was not copied, and the game's own archive stays.
  bool archiveRejected = false;

  void NoteFailure(const char* destination);
};

// Copies the eligible files below source into the same places below
// destination, replacing what is there and creating no directory. Both are
// directory prefixes ending in a backslash. A file that would replace the
// archive at archivePath (null: none) is copied only when it is a valid
// archive. What fails goes into report. Every call goes through files.
void CopyPatchTree(const char* source, const char* destination, const char* archivePath, DeploymentReport& report,
                   FileSystem& files);
// The same, reporting nothing and guarding no archive.
void CopyPatchTree(const char* source, const char* destination, FileSystem& files);

// Whether a file in the archive's place is refused: it opens, but not as a
// valid archive. One that cannot be opened here is left to its copy to fail.
bool RejectedAsArchive(const char* path, FileSystem& files);

// Whether a copy that failed failed only because the folder it goes into is
// missing, which no run reports: no directory is ever created.
bool DestinationFolderMissing(const char* destination, FileSystem& files);

}  // namespace halvint
