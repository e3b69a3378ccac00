// The run of a plan: the fixed copies, the loose files, the merge, in the
// order of the worker's steps, reported through the progress state only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "patch/progress_state.h"
#include "patch/run_outcome.h"
#include "patch/run_plan.h"
#include "platform/file_system.h"

namespace halvint {

enum class CopyResult {
  kNotMade,  // the plan skipped or refused it, or the run ended before it
  kPlaced,   // the destination holds the whole new file
  kFailed,   // it was to arrive and did not
  kSkipped,  // it failed only because its destination folder went missing meanwhile
};

struct RunReport {
  RunOutcome outcome;
  // One result for each of the plan's copies, in the plan's order.
  std::vector<CopyResult> fixedCopies;
  std::vector<CopyResult> looseFiles;
  std::size_t appended = 0;             // records that became part of the archive
  std::int64_t archiveSizeBefore = -1;  // as the run found the archive; -1 when it did not open it
  std::int64_t archiveSizeAfter = -1;
  // The receipt was begun but could not be completed after the run: it
  // stays as begun, and undo, verify and undo --list say so.
  bool receiptIncomplete = false;
};

// Carries the plan out and stores the final status, after the last write;
// a plan with a refusal writes nothing and ends with it. The run is the only
// writer of state while it lasts. The plan's patch record file is used and
// stays open; its owner closes it.
// beforeFinalStatus, where given, sees the report once the run's own
// writes are done and before the status that lets the process end.
using RunEndHook = std::function<void(const RunPlan& plan, const RunReport& report)>;
RunReport ExecuteRun(const RunPlan& plan, FileSystem& files, ProgressState& state,
                     const RunEndHook& beforeFinalStatus = nullptr);

}  // namespace halvint
