// A patch folder held against its manifest: every file it lists there with
// the listed size and hash. What a run checks before it trusts the folder,
// and what verify reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/manifest/manifest.h"
#include "platform/file_system.h"

namespace halvint {

enum class ManifestMismatch {
  kMissing,     // a listed file is not there
  kShort,       // shorter than listed: cut off, as an unpacking that stopped leaves it
  kChanged,     // longer than listed, or other bytes
  kUnreadable,  // there, but it cannot be read
};
const char* DescribeManifestMismatch(ManifestMismatch why);

struct ManifestDifference {
  std::string path;  // relative to the patch folder, as the manifest lists it
  ManifestMismatch why;
};

struct ManifestCheck {
  // How reading the manifest ended; only kRead checks any file.
  ManifestState state = ManifestState::kNone;
  ManifestFault fault;  // when the manifest is not kRead
  PatchManifest manifest;
  std::vector<ManifestDifference> differences;  // in the manifest's order
  // Files of the folder the manifest does not list, relative to it: no
  // failure, only told. Folders whose name begins with "." are not walked.
  std::vector<std::string> unlisted;
  std::int64_t filesChecked = 0;

  // Whether the folder is as its manifest lists it; a folder without a
  // manifest is neither complete nor incomplete, and passes.
  bool Passed() const {
    return (state == ManifestState::kRead || state == ManifestState::kNone) && differences.empty();
  }
};

// Checks the patch folder (a path, "." for the current directory) against
// its manifest, each listed file read once in large pieces, in the
// manifest's order. The installer's entry is checked only where a file of
// its name is there: a program renamed, or none beside a tool that runs the
// patch, is no incomplete patch. With firstOnly the check ends at the first
// difference, which a run needs, and the unlisted files are not sought.
// Without withPatchRecords the entry of Data.tmp is left to the caller: a
// run holds it against the identity its scan of the file takes, so that the
// file is read once for both.
ManifestCheck CheckAgainstManifest(FileSystem& files, const std::string& patchFolder, bool firstOnly,
                                   bool withPatchRecords = true);

}  // namespace halvint
