// Copies files so that whoever reads a destination sees its old contents or
// the whole new file, never a part: each copy goes to a temporary name beside
// its destination, the copies are made durable together, and only then is
// each renamed over its destination. Many copies cost about one flush of
// their contents and one flush of each folder they go into.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint {

// The longest path the plain Win32 calls take (MAX_PATH without its zero).
inline constexpr std::size_t kShortPathLimit = 259;

struct CopyJob {
  std::string from;
  std::string to;
  // Set by the copy: the destination holds the whole new file.
  bool placed = false;
};

// Like CopyFileA for each job: with failIfExists an existing destination is
// left alone and that copy fails. A failed copy leaves its destination as it
// was and removes only the temporary file it made itself; no file that was
// there before is ever replaced or removed under a temporary name. Leftovers
// of copies that a crash cut short in the destination folders go first. A
// destination whose own path or temporary path would be longer than the
// plain Win32 calls take (MAX_PATH) is copied directly, so that no temporary
// is ever made where it could not be renamed or removed.
void CopyFilesAtomically(std::vector<CopyJob>& jobs, bool failIfExists, FileSystem& files);

// Whether a copy to this destination is made directly over it rather than
// under a temporary name: its temporary path would be longer than a path may
// be, or no temporary name short enough fits beside it. Such a copy writes
// into the destination's own file. rule: how the file system reads the path.
bool CopiesInPlace(const std::string& destination, CharacterRule rule);

// The same for one file; whether it was placed.
bool CopyFileAtomically(const char* from, const char* to, bool failIfExists, FileSystem& files);

}  // namespace halvint
