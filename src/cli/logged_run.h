// The tool's runs that change the game (apply, undo) each leave an entry in
// the run log (patch/run_log/); a failed one names the log on standard error.
#pragma once

#include <ostream>
#include <string>

#include "cli/game_location.h"
#include "patch/run_log/run_log_recorder.h"

namespace halvint::cli {

// The entry of a command's run, begun now, with where the game directory came from.
RunLogRecorder BeginLoggedRun(const char* command, const GameLocation& location);

// After a failure's own lines: one line naming the log that holds the run.
void TellRunLog(const std::string& logPath, std::ostream& err);

}  // namespace halvint::cli
