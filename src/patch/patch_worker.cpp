#include "patch/patch_worker.h"

#include "patch/run_log/run_log_recorder.h"
#include "patch/run_preparation.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {

RunReport ApplyPatch(const char* gameDirectory, ProgressState& state, FileSystem& files, bool keepReceipt,
                     const RunEndHook& beforeFinalStatus) {
  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it.
  RunRequest request;
  request.gameDirectory = gameDirectory;
  request.keepReceipt = keepReceipt;
  std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
  RunReport report = ExecuteRun(*plan, files, state, beforeFinalStatus);
  // The patch record file is closed last, after the final status.
  plan->patch->Close();
  return report;
}

std::uint32_t PatchWorker(const char* gameDirectory, FileSystem& files) {
  // The dialog's own run, and the process-wide state the dialog watches.
  RunLogRecorder log(NameOf(RunningProgramPath()), "dialog", gameDirectory, DialogRun.origin);
  log.Entry().elevation = DialogRun.elevation;
  RunEndHook toLog = [&log, &files](const RunPlan& plan, const RunReport& report) {
    log.NoteRun(plan, report);
    log.Write(files);
  };
  return static_cast<std::uint32_t>(StatusOf(ApplyPatch(gameDirectory, Progress, files, true, toLog).outcome));
}

}  // namespace halvint
