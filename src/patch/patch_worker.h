// Applies the whole patch from the current directory (the patch folder) to a
// game directory, reporting only through a ProgressState.
#pragma once

#include <cstdint>

#include "patch/progress_state.h"

namespace halvint {

// The run itself; the result is the exit code (100, or 2 on failure).
std::uint32_t ApplyPatch(const char* gameDirectory, ProgressState& state);

// Thread procedure: gameDirectory points at the NUL-terminated game directory;
// reports through the process-wide Progress.
std::uint32_t PatchWorker(void* gameDirectory);

}  // namespace halvint
