#include "cli/tool.h"

#include "cli/game_location.h"
#include "cli/host.h"
#include "platform/system.h"

namespace halvint::cli {

int RunTool(int argc, const char* const* argv, Console& console) {
  CommandLine line;
  int exitCode = kExitSuccess;
  if (!ParseCommandLine(argc, argv, &line, &exitCode, console.out, console.err)) return exitCode;
  switch (line.command) {
    case Command::kApply: return RunApply(line, console);
    case Command::kCheck: return RunCheck(line, console);
    case Command::kPlan: return RunPlan(line, console);
    case Command::kList: return RunList(line, console);
    case Command::kMake: return RunMake(line, console);
  }
  return kExitUsage;
}

bool EnterRun(const CommandLine& line, Console& console, ScopedCurrentDirectory& patchFolder,
              std::string* gameDirectory) {
  std::string error;
  std::string here = CurrentDirectory(&error);
  if (here.empty()) {
    console.err << "halvint: the current directory cannot be read: " << error << "\n";
    return false;
  }
  if (!LocateGameDirectoryForRun(line.gameDirectory, !line.patchDirectory.empty(), here, gameDirectory, &error)) {
    console.err << error;
    return false;
  }
  if (!patchFolder.Enter(line.patchDirectory, &error)) {
    console.err << "halvint: cannot enter the patch folder \"" << line.patchDirectory << "\": " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace halvint::cli
