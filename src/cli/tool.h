// The command-line tool as a function, so that tests run it in-process with
// their own streams and progress state.
#pragma once

#include <ostream>
#include <string>

#include "cli/args.h"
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
};

int RunTool(int argc, const char* const* argv, Console& console);

class ScopedCurrentDirectory;

// What apply and plan share before they start: the game directory found and
// checked, and the process moved into the patch folder. False after telling
// the user why on the console's error stream.
bool EnterRun(const CommandLine& line, Console& console, ScopedCurrentDirectory& patchFolder,
              std::string* gameDirectory);

int RunApply(const CommandLine& line, Console& console);
int RunCheck(const CommandLine& line, Console& console);
int RunPlan(const CommandLine& line, Console& console);
int RunList(const CommandLine& line, Console& console);
int RunMake(const CommandLine& line, Console& console);

}  // namespace halvint::cli
