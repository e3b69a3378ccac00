#include "patch/atomic_copy.h"

#include <cstdio>

#include "patch/game_directory.h"
#include "platform/file_system.h"

namespace halvint {

const char kCopySuffix[] = ".~hv";

namespace {

// A copy keeps its source's marks; read-only, it could not be deleted.
void Discard(FileSystem& files, const char* path) {
  files.SetAttributesNormal(path);
  files.RemoveFile(path);
}

}  // namespace

bool CopyFileAtomically(const char* from, const char* to, bool failIfExists) {
  FileSystem& files = Files();
  if (failIfExists && files.Exists(to)) return false;
  char temporary[kPathSize];
  int written = std::snprintf(temporary, sizeof temporary, "%s%s", to, kCopySuffix);
  if (written < 0 || written >= kPathSize) return files.DuplicateFile(from, to, failIfExists);
  // Left over from a copy that a crash cut short, perhaps marked read-only.
  if (files.Exists(temporary)) Discard(files, temporary);
  bool ok = files.DuplicateFile(from, temporary, false);
  if (ok) {
    // The contents reach the disk before the name does; a copy that cannot
    // be opened for writing (a read-only file) is renamed as it is.
    FileHandle h = files.OpenExclusiveReadWrite(temporary);
    if (h != kInvalidFileHandle) {
      ok = files.Flush(h);
      files.Close(h);
    }
  }
  ok = ok && files.RenameFile(temporary, to, failIfExists);
  if (!ok && files.Exists(temporary)) Discard(files, temporary);
  return ok;
}

}  // namespace halvint
