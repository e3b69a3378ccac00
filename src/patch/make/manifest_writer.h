// The manifest of a patch being written: its labels, each file it holds as
// written (read back and hashed), the base's hash of each file it replaces,
// and the keys of the new archive that its Data.tmp does not carry.
#pragma once

#include <string>

#include "patch/make/patch_writer.h"

namespace halvint {

// Writes the manifest into the partial folder `folder`, whose contents are
// complete. False with made->stop set when a file cannot be hashed or the
// manifest cannot be written.
bool WritePatchManifest(FileSystem& files, const PatchSources& sources, const std::string& folder, MadePatch* made);

}  // namespace halvint
