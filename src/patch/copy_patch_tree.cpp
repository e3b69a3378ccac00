#include "patch/copy_patch_tree.h"

#include "patch/atomic_copy.h"
#include "patch/deployment.h"
#include "platform/file_system.h"

namespace halvint {

void CopyPatchTree(const char* source, const char* destination) {
  // A copy that fails (no such directory under the destination, a file that
  // cannot be replaced) is passed over: no directory is ever created.
  WalkPatchTree(source, destination,
                [](const DeploymentEntry& entry) { CopyFileAtomically(entry.from, entry.to, false); });
}

}  // namespace halvint
