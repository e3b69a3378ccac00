#include "cli/tool.h"

namespace halvint::cli {

int RunTool(int argc, const char* const* argv, Console& console) {
  CommandLine line;
  int exitCode = kExitSuccess;
  if (!ParseCommandLine(argc, argv, &line, &exitCode, console.out, console.err)) return exitCode;
  switch (line.command) {
    case Command::kApply: return RunApply(line, console);
    case Command::kCheck: return RunCheck(line, console);
    case Command::kPlan: return RunPlan(line, console);
  }
  return kExitUsage;
}

}  // namespace halvint::cli
