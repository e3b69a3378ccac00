// log: the run log of the game, as a player posts it. Reads only.
#include "cli/json_output.h"
#include "cli/tool.h"
#include "patch/run_log/run_log_entry.h"
#include "patch/run_log/run_log_file.h"
#include "platform/system.h"

namespace halvint::cli {

int RunLog(const CommandLine& line, Console& console, const GameLocation& location) {
  FileSystem& files = console.Files();
  const std::string inGame = GameRunLogPath(location.directory);
  // Runs whose game folder took no file were logged in the user's own
  // folder, beside those of other games.
  const std::string fallback = FallbackRunLogPath(OwnStateFolder());
  struct Found {
    std::string path;
    std::string text;
  };
  std::vector<Found> found;
  std::string text;
  if (ReadRunLog(inGame, &text, files)) found.push_back(Found{inGame, text});
  if (!fallback.empty() && ReadRunLog(fallback, &text, files)) {
    text = EntriesOfGame(text, LogWords().Path(location.directory));
    if (!text.empty()) found.push_back(Found{fallback, text});
  }
  const int exitCode = found.empty() ? kExitFailure : kExitSuccess;
  if (found.empty())
    console.err << "halvint: no run of this game is logged: " << DisplayPath(inGame) << " does not exist\n";
  if (line.json) {
    Json out;
    AddLocation(out, location);
    Json logs = Json::array();
    for (const Found& log : found) logs.push_back({{"path", PathToUtf8(DisplayPath(log.path))}, {"text", log.text}});
    out["logs"] = logs;
    out["exitCode"] = exitCode;
    PrintJson(console.out, out);
    return exitCode;
  }
  for (const Found& log : found) {
    console.err << "halvint: " << DisplayPath(log.path) << ":\n";
    console.err.flush();
    console.out << log.text;
    console.out.flush();
  }
  return exitCode;
}

}  // namespace halvint::cli
