// Which loose files a patch run puts where: the walk of the patch folder with
// its exclusions. The worker copies along these rules and the command-line
// tool's dry run reports along the very same ones, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/file_system.h"

#include "patch/path_size.h"

namespace halvint {

// Whether a file name is kept out of the update directory: the patch's own
// machinery and the two files that go to the game directory itself. Only
// the ASCII letters are compared without regard to case.
bool IsExcludedFromDeployment(const char* name);

// One file the walk would copy: from the patch folder to the update
// directory, and the directory prefix (ending in a backslash) it goes into.
struct DeploymentEntry {
  const char* from;
  const char* to;
  const char* destinationDirectory;
  std::int64_t size;  // of the source, as the directory search gives it
};

// Walks source depth-first in the order the directory search yields and
// calls visit for every eligible file. Both arguments are directory prefixes
// ending in a backslash. Directories whose name begins with "." and links are
// not walked; a path that would not fit kPathSize is left out.
void WalkPatchTree(const char* source, const char* destination, FileSystem& files,
                   const std::function<void(const DeploymentEntry&)>& visit);

}  // namespace halvint
