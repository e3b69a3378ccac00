#include "cli/tool.h"

#include "cli/command_table.h"
#include "cli/game_location.h"
#include "cli/host.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {

namespace {

// What kSetupGame provides: the game directory found and checked, and the
// process moved into the patch folder. False after telling the user why on
// the console's error stream, with *exitCode set.
bool SetUpGame(const CommandLine& line, Console& console, ScopedCurrentDirectory& patchFolder,
               GameLocation* location, int* exitCode) {
  std::string error;
  *exitCode = kExitFailure;
  std::string here = CurrentDirectory(&error);
  if (here.empty()) {
    console.err << "halvint: the current directory cannot be read: " << error << "\n";
    return false;
  }
  LocateRequest request{line.gameDirectory, line.winePrefix, !line.patchDirectory.empty(), here};
  LocateResult found = LocateGameDirectoryForRun(request, console.Files(), location, &error);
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

// The patches of a series are named whole, each entered in turn from where
// the tool was started, so that each is found wherever the current
// directory goes. False after telling the user why.
bool NamePatchFoldersWhole(CommandLine& line, Console& console) {
  if (line.patchSeries.size() < 2) return true;
  for (std::string& folder : line.patchSeries) {
    ScopedCurrentDirectory in;
    std::string error;
    std::string whole;
    if (!in.Enter(folder, &error) || (whole = CurrentDirectory(&error)).empty()) {
      console.err << "halvint: cannot enter the patch folder \"" << folder << "\": " << error << "\n";
      return false;
    }
    folder = EndsWithSeparator(whole.c_str()) ? whole : whole + NativeSeparator();
  }
  return true;
}

// Whether what the command prints is its result: always, but for a command
// whose result is the game's files, unless an option made it only read.
bool OutputIsTheResult(const CommandInfo& command, const CommandLine& line) {
  if (!(command.setup & kSetupResultIsTheGame)) return true;
  for (const OptionInfo& option : Options())
    if (option.onlyReads && option.flag && line.*option.flag && TakesOption(option, command.command)) return true;
  return false;
}

// A result that did not reach its reader (a full disk, a closed pipe) is no
// success, but for a command whose row says kSetupResultIsTheGame (apply,
// undo but its --list): its result is the game's files, and what it prints
// is only the report.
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
  if (!ParseCommandLine(argc, argv, &line, &exitCode, console.out, console.err, console.Files(), console.outWidth))
    return WithOutputChecked(exitCode, console);
  const CommandInfo& command = InfoOf(line.command);
  GameLocation location;
  // The patch folder stays the current directory until the command has returned.
  ScopedCurrentDirectory patchFolder;
  if (command.setup & kSetupGame) {
    if (!NamePatchFoldersWhole(line, console)) return kExitFailure;
    if (!SetUpGame(line, console, patchFolder, &location, &exitCode)) return exitCode;
    if ((command.setup & kSetupTellLocation) && !line.json && !line.quiet) ReportLocation(location, console.err);
  }
  exitCode = command.run(line, console, location);
  return OutputIsTheResult(command, line) ? WithOutputChecked(exitCode, console) : exitCode;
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

void TellBaseIgnored(Console& console) {
  console.err << "halvint: --ignore-base: the game is not checked for being the one the patch was made from, "
                 "nor for having the patch already\n";
}

}  // namespace halvint::cli
