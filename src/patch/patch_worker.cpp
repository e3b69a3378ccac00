#include "patch/patch_worker.h"

#include "patch/game_paths.h"
#include "patch/run_plan.h"

namespace halvint {

RunReport ApplyPatch(const char* gameDirectory, ProgressState& state, FileSystem& files, bool keepReceipt) {
  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it.
  RunPlan plan = PlanRun(BuildGamePaths(gameDirectory), ".\\", files, HeldFiles::kRefused,
                         keepReceipt ? ReceiptIntent::kKept : ReceiptIntent::kNone);
  if (keepReceipt) AddReceiptToPlan(plan, files);
  RunReport report = ExecuteRun(plan, files, state);
  // The patch record file is closed last, after the final status.
  plan.patch->Close();
  return report;
}

RunOutcome ApplyPatch(const char* gameDirectory, ProgressState& state) {
  return ApplyPatch(gameDirectory, state, Files(), false).outcome;
}

std::uint32_t PatchWorker(void* gameDirectory) {
  return static_cast<std::uint32_t>(
      StatusOf(ApplyPatch(static_cast<const char*>(gameDirectory), Progress, Files(), true).outcome));
}

}  // namespace halvint
