#include "cli/logged_run.h"

#include "platform/system.h"

namespace halvint::cli {

RunLogRecorder BeginLoggedRun(const char* command, const GameLocation& location) {
  LogWords words;
  std::string origin = SourceName(location.source);
  if (!location.winePrefix.empty()) origin += ", Wine prefix " + words.Path(location.winePrefix);
  if (!location.launcher.empty()) origin += ", " + location.launcher;
  return RunLogRecorder("halvint", command, location.directory, origin, words);
}

void TellRunLog(const std::string& logPath, std::ostream& err) {
  if (logPath.empty()) return;
  err << "halvint: this run is logged in " << DisplayPath(logPath) << "\n";
  err.flush();
}

}  // namespace halvint::cli
