// One run as the log a player can post keeps it: plain fields, filled by the
// front ends, laid out here as lines of UTF-8 text. Players post logs in
// public, so the words a log is filled with (LogWords) write a home folder
// as "~" and no name of the user or the machine is ever a field.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "patch/run_outcome.h"
#include "platform/system.h"

namespace halvint {

// The line each run's entry begins with; no other line of a log does.
inline constexpr char kRunLogEntryMark[] = "--- run ";

// A copy of the run and how it went: "placed", "failed", "skipped: ...".
struct RunLogCopy {
  std::string from;
  std::string to;
  std::string result;
};

// Every text in UTF-8 as LogWords gives it; bytes that are no UTF-8 and
// control characters are escaped when the entry is laid out.
struct RunLogEntry {
  std::int64_t time = 0;   // when the run began: seconds since 1970, UTC
  std::string program;     // "halvint 1.0.0.1", "Halvint.exe 1.0.0.1"
  std::string command;     // "apply", "undo", "dialog"
  std::string system;      // SystemDescription()
  std::string gameDirectory;
  std::string origin;      // where the game directory came from
  std::string patchFolder;  // empty: the run has none (undo)
  std::string manifest;    // the patch's name and versions; "none"
  std::string checks;      // the checks before the first write: "passed", or the refusal
  std::string elevation;   // empty when nothing was asked
  std::vector<RunLogCopy> copies;
  std::int64_t recordsAppended = -1;  // -1: no merge
  std::int64_t archiveSizeBefore = -1;
  std::int64_t archiveSizeAfter = -1;
  // More lines of the run's own: undo's files put back, what changed since.
  std::vector<std::string> details;
  std::string outcome;     // the name scripts know: "done", "archive-invalid", "undone", ...
  std::string text;        // what the player was told
  double seconds = -1;     // how long the run took
};

// The most an entry takes; the copies beyond are counted, not listed, so
// that the newest run always fits the log.
inline constexpr std::size_t kRunLogEntryLimit = 64 * 1024;

// The entry's lines, the first one kRunLogEntryMark and the time.
std::string FormatRunLogEntry(const RunLogEntry& entry);

// The entries of a log that name the game directory, as LogWords writes it.
std::string EntriesOfGame(const std::string& log, const std::string& shownGameDirectory);

// UTF-8 as it is, each byte that is no part of a character and each control
// character written "\xNN": a line of a log is always one field, and valid.
std::string EscapeForLog(const std::string& text);

// The words of a log: paths and texts of the core in UTF-8, with the user's
// home folders replaced as HomeFolders() says, and a folder of a path named
// as the user's account or the computer is (/media/pat, \\BOX\share) as
// PrivateNames() says.
class LogWords {
 public:
  explicit LogWords(std::vector<HomeFolder> homes = HomeFolders(), std::vector<PrivateName> names = PrivateNames())
      : homes_(std::move(homes)), names_(std::move(names)) {}
  // A path as the file seam spells it.
  std::string Path(const std::string& path) const;
  // A text of the core, in code page 936.
  std::string Text(const std::string& text) const;
  // The text an outcome shows the player, its path written as Path does.
  std::string Outcome(const RunOutcome& outcome) const;
  // A message of the tool's that names paths in the seam's spelling, with
  // each home folder in it replaced.
  std::string Message(const std::string& message) const;

 private:
  // The path with a home folder at its start replaced, still in the seam's spelling.
  std::string Private(const std::string& path) const;
  // Each part between separators that is a private name replaced.
  std::string WithoutNames(const std::string& text) const;
  std::vector<HomeFolder> homes_;
  std::vector<PrivateName> names_;
};

}  // namespace halvint
