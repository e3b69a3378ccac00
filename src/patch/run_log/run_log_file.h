// The log file: GAME\.halvint\halvint.log, the receipts' folder, or, where
// the game folder takes no file, one in the user's own folder for the
// program (OwnStateFolder). A run's entry is appended and flushed before
// anything else happens to the file, and the file is kept below
// kRunLogLimit by writing the newest whole runs that fit under a name of
// their own and renaming that over it: a run stopped anywhere leaves the
// log with the new entry in it, whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace halvint {

inline constexpr char kRunLogName[] = "halvint.log";
inline constexpr std::int64_t kRunLogLimit = 1 << 20;

// The log below a game directory, as the run spells its paths.
std::string GameRunLogPath(const std::string& gameDirectory);
// The log of the runs whose game folder took none; empty when there is no
// such folder (ownFolder as OwnStateFolder gives it).
std::string FallbackRunLogPath(const std::string& ownFolder);

// Appends entry to the game's log, or to the fallback's where the game
// folder cannot be written; the path of the log that holds it, or empty.
std::string AppendRunLogEntry(const std::string& gameDirectory, const std::string& ownFolder,
                              const std::string& entry, FileSystem& files);

// The entry appended to the file at path (created when missing) and made
// durable, then the file trimmed to the limit. False when the entry could
// not be put down; a trim that fails leaves the longer file.
bool AppendToRunLog(const std::string& path, const std::string& entry, FileSystem& files,
                    std::int64_t limit = kRunLogLimit);

// The newest whole entries of a log that together stay below limit bytes,
// and always the newest one; what stands before the first entry is dropped.
std::string NewestRuns(const std::string& log, std::int64_t limit);

// The whole file; false when it cannot be read.
bool ReadRunLog(const std::string& path, std::string* text, FileSystem& files);

}  // namespace halvint
