// The command-line tool as a function, so that tests run it in-process with
// their own streams and progress state.
#pragma once

#include <ostream>
#include <string>

#include "cli/args.h"
#include "cli/game_location.h"
#include "cli/json_output.h"
#include "patch/progress_state.h"

namespace halvint::cli {

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  int width = 80;
  // Character set of the terminal for the core's texts; empty: unchanged.
  std::string codeset;
  // The state apply runs on; the process-wide one when null.
  ProgressState* state = nullptr;
  // Columns of standard output, for the help: 80 when it is no terminal.
  int outWidth = 80;
};

int RunTool(int argc, const char* const* argv, Console& console);

class ScopedCurrentDirectory;

// What apply and plan share before they start: the game directory found and
// checked, and the process moved into the patch folder. False after telling
// the user why on the console's error stream, with *exitCode set.
bool EnterRun(const CommandLine& line, Console& console, ScopedCurrentDirectory& patchFolder,
              GameLocation* location, int* exitCode);

// The location's fields for --json: gameDirectory, gameDirectorySource,
// winePrefix (null when no prefix was read).
void AddLocation(Json& report, const GameLocation& location);
// One line on where the game directory came from, unless the user named it.
void ReportLocation(const GameLocation& location, std::ostream& err);

int RunApply(const CommandLine& line, Console& console);
int RunCheck(const CommandLine& line, Console& console);
int RunPlanCommand(const CommandLine& line, Console& console);
int RunList(const CommandLine& line, Console& console);
int RunMake(const CommandLine& line, Console& console);

}  // namespace halvint::cli
