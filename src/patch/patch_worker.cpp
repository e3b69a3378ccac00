#include "patch/patch_worker.h"

#include "patch/run_preparation.h"

namespace halvint {

RunReport ApplyPatch(const char* gameDirectory, ProgressState& state, FileSystem& files, bool keepReceipt) {
  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it.
  RunRequest request;
  request.gameDirectory = gameDirectory;
  request.keepReceipt = keepReceipt;
  std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
  RunReport report = ExecuteRun(*plan, files, state);
  // The patch record file is closed last, after the final status.
  plan->patch->Close();
  return report;
}

std::uint32_t PatchWorker(void* gameDirectory) {
  // The dialog's own run: the disk itself, and the process-wide state the
  // dialog watches.
  return static_cast<std::uint32_t>(
      StatusOf(ApplyPatch(static_cast<const char*>(gameDirectory), Progress, NativeFiles(), true).outcome));
}

}  // namespace halvint
