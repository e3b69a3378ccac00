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
    case Command::kPlan: return RunPlanCommand(line, console);
    case Command::kList: return RunList(line, console);
    case Command::kMake: return RunMake(line, console);
    case Command::kVerify: return RunVerify(line, console);
    case Command::kUndo: return RunUndo(line, console);
  }
  return kExitUsage;
}

// A result that did not reach its reader (a full disk, a closed pipe) is no
// success. apply and undo (but its --list) are the exceptions: their result
// is the game's files, and what they print is only the report.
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
  if (!ParseCommandLine(argc, argv, &line, &exitCode, console.out, console.err, console.outWidth))
    return WithOutputChecked(exitCode, console);
  exitCode = RunCommand(line, console);
  const bool changesTheGame =
      line.command == Command::kApply || (line.command == Command::kUndo && !line.listReceipts);
  return changesTheGame ? exitCode : WithOutputChecked(exitCode, console);
}

bool EnterRun(const CommandLine& line, Console& console, ScopedCurrentDirectory& patchFolder,
              GameLocation* location, int* exitCode) {
  std::string error;
  *exitCode = kExitFailure;
  std::string here = CurrentDirectory(&error);
  if (here.empty()) {
    console.err << "halvint: the current directory cannot be read: " << error << "\n";
    return false;
  }
  LocateRequest request{line.gameDirectory, line.winePrefix, !line.patchDirectory.empty(), here};
  LocateResult found = LocateGameDirectoryForRun(request, location, &error);
  if (found != LocateResult::kFound) {
    console.err << error;
    if (found == LocateResult::kAmbiguous) *exitCode = kExitUsage;
    return false;
  }
  if (!patchFolder.Enter(line.patchDirectory, &error)) {
    console.err << "halvint: cannot enter the patch folder \"" << line.patchDirectory << "\": " << error << "\n";
    return false;
  }
  return true;
}

void AddLocation(Json& report, const GameLocation& location) {
  report["gameDirectory"] = PathToUtf8(DisplayPath(location.directory));
  report["gameDirectorySource"] = SourceName(location.source);
  report["winePrefix"] = location.winePrefix.empty() ? Json(nullptr) : Json(PathToUtf8(location.winePrefix));
  if (location.source != DirectorySource::kSearch) return;
  report["launcher"] = location.launcher;
  report["launcherFile"] = location.through.empty() ? Json(nullptr) : Json(PathToUtf8(location.through));
}

void ReportLocation(const GameLocation& location, std::ostream& err) {
  if (location.source == DirectorySource::kGameDirOption) return;
  err << "halvint: game directory " << DisplayPath(location.directory);
  if (!location.winePrefix.empty()) {
    err << ", named by the registry of the Wine prefix " << location.winePrefix;
    if (location.source == DirectorySource::kSearch) {
      err << " (" << location.launcher;
      if (!location.through.empty()) err << ", named in " << location.through;
      err << ")";
    } else {
      err << " (from " << SourceName(location.source) << ")";
    }
  } else {
    err << ", named by the registry";
  }
  err << "\n";
  err.flush();
}

}  // namespace halvint::cli
