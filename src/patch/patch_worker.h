// Applies the whole patch from the current directory (the patch folder) to a
// game directory, reporting only through a ProgressState.
#pragma once

#include <cstdint>

#include "patch/progress_state.h"
#include "patch/run_execution.h"
#include "patch/run_outcome.h"
#include "platform/file_system.h"

namespace halvint {

// The run itself: planned, then carried out through files; the report's
// outcome is what its final status and message say. With keepReceipt it
// keeps a receipt in the game directory, so that it can be checked and taken
// back; the dialog's run always does.
RunReport ApplyPatch(const char* gameDirectory, ProgressState& state, FileSystem& files, bool keepReceipt = false,
                     const RunEndHook& beforeFinalStatus = nullptr);

// The dialog's run, for its worker thread: on the game directory through
// files, keeping a receipt, reporting through the process-wide Progress and
// appending the run to the log (run_log/) before its final status. The
// result is the final status.
std::uint32_t PatchWorker(const char* gameDirectory, FileSystem& files);

}  // namespace halvint
