#include "ui/elevation_win32.h"

#include <string>

#include "patch/run_preparation.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {

TokenElevation Win32ElevationServices::Token() { return QueryTokenElevation(); }

OutcomeKind Win32ElevationServices::CheckBeforeRun(const char* gameDirectory) {
  // The checks of the worker's own run, on the disk it runs on.
  RunRequest request;
  request.gameDirectory = gameDirectory;
  std::unique_ptr<const RunPlan> plan = PrepareRun(request, files_);
  plan->patch->Close();
  return plan->refusal.kind;
}

ElevatedStart Win32ElevationServices::StartElevatedCopy(const char* gameDirectory, std::uint32_t* exitCode) {
  std::string program = RunningProgramPath();
  if (program.empty()) return ElevatedStart::kFailed;
  std::string folder = program.substr(0, FolderLength(program.c_str()));
  return RunElevatedCopy(program, {kGameDirectoryArgument, gameDirectory}, folder, exitCode);
}

}  // namespace halvint
