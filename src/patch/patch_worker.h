// Applies the whole patch from the current directory (the patch folder) to a
// game directory, reporting only through a ProgressState.
#pragma once

#include <cstdint>

#include "patch/progress_state.h"
#include "patch/run_outcome.h"

namespace halvint {

// The run itself: the outcome that its final status and message report.
RunOutcome ApplyPatch(const char* gameDirectory, ProgressState& state);

// Thread procedure: gameDirectory points at the NUL-terminated game directory;
// reports through the process-wide Progress. The result is the final status.
std::uint32_t PatchWorker(void* gameDirectory);

}  // namespace halvint
