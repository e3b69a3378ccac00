// Writing a compared patch: into a folder under another name beside its
// place, then the written records checked against the merge apply will plan
// with them, then the folder renamed into place. On any failure what was
// written is removed again.
#pragma once

#include <string>

#include "archive/archive_file.h"
#include "patch/game_paths.h"
#include "patch/make/make_patch.h"

namespace halvint {

// What the patch is written from.
struct PatchSources {
  const ArchiveFile& oldArchive;  // open and valid
  const ArchiveFile& newArchive;  // open and valid
  const GamePaths& newPaths;
  const GamePaths& oldPaths;
  const MakeRequest& request;     // the installer (empty for none) and the labels
};

// Writes made->records and made->files into the patch folder `target`,
// which is absent or an empty folder. True when the patch is in place, with
// made->growth.after as the checked merge leaves the old archive; otherwise
// made->stop, path and detail say why, and nothing was left behind.
bool WritePatchFolder(FileSystem& files, const PatchSources& sources, const std::string& target, MadePatch* made);

}  // namespace halvint
