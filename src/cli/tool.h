// The command-line tool as a function, so that tests run it in-process with
// their own streams and progress state.
#pragma once

#include <ostream>
#include <string>

#include "cli/args.h"
#include "cli/game_location.h"
#include "cli/json_output.h"
#include "patch/progress_state.h"
#include "platform/file_system.h"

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
  // The file system every command works on, which the tool's caller sets.
  FileSystem* files = nullptr;
  FileSystem& Files() const { return *files; }
};

int RunTool(int argc, const char* const* argv, Console& console);

// The location's fields for --json: gameDirectory, gameDirectorySource,
// winePrefix (null when no prefix was read).
void AddLocation(Json& report, const GameLocation& location);
// One line on where the game directory came from, unless the user named it.
void ReportLocation(const GameLocation& location, std::ostream& err);

// The commands, each named in its row of the command table (command_table.h),
// which also says what the dispatcher sets up before it runs; location is
// the game directory found for a command that asks for it, empty otherwise.
// The one line on standard error that --ignore-base gives.
void TellBaseIgnored(Console& console);

int RunApply(const CommandLine& line, Console& console, const GameLocation& location);
int RunCheck(const CommandLine& line, Console& console, const GameLocation& location);
int RunPlanCommand(const CommandLine& line, Console& console, const GameLocation& location);
int RunList(const CommandLine& line, Console& console, const GameLocation& location);
int RunMake(const CommandLine& line, Console& console, const GameLocation& location);
int RunVerify(const CommandLine& line, Console& console, const GameLocation& location);
int RunUndo(const CommandLine& line, Console& console, const GameLocation& location);
int RunLog(const CommandLine& line, Console& console, const GameLocation& location);

}  // namespace halvint::cli
