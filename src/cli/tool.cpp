#include "cli/tool.h"

#include "cli/game_location.h"
#include "cli/host.h"
#include "platform/system.h"

namespace halvint::cli {

namespace {

int RunCommand(const CommandLine& line, Console& console) {
  switch (line.command) {
    case Command::kApply: return RunApply(line, console);
    case Command::kCheck: return RunCheck(line, console);
    case Command::kPlan: return RunPlan(line, console);
    case Command::kList: return RunList(line, console);
    case Command::kMake: return RunMake(line, console);
  }
  return kExitUsage;
}

// A result that did not reach its reader (a full disk, a closed pipe) is no
// success. apply is the exception: its result is the game's files, and what it
// prints is only the report.
int WithOutputChecked(int exitCode, Console& console) {
  console.out.flush();
  if (console.out || exitCode != kExitSuccess) return exitCode;
  console.err << "halvint: the result could not be written to standard output\n";
  return kExitFailure;
}

}  // namespace

int RunTool(int argc, const char* const* argv, Console& console) {
  CommandLine line;
  int exitCode = kExitSuccess;
  if (!ParseCommandLine(argc, argv, &line, &exitCode, console.out, console.err))
    return WithOutputChecked(exitCode, console);
  exitCode = RunCommand(line, console);
  return line.command == Command::kApply ? exitCode : WithOutputChecked(exitCode, console);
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
