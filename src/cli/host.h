// What the tool's reports need to know about the process and its files
// beyond the core's file seam, decided once over the platform's services.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace halvint::cli {

// Moves the process into a folder for the life of the scope and back after.
class ScopedCurrentDirectory {
 public:
  ScopedCurrentDirectory() = default;
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  ~ScopedCurrentDirectory();
  // An empty path stays where the process is.
  bool Enter(const std::string& path, std::string* reason);

 private:
  std::string previous_;
};

// Whether the path names a directory (through the file seam).
bool IsDirectory(const std::string& path, FileSystem& files);
// Why the patcher cannot open a file it asked for (for writing, or for
// reading only): the system's reason, or, when an open that shares the file
// works, that another program holds it, named with its pid where it can be seen.
std::string OpenFailureReason(const std::string& path, bool writing, FileSystem& files);

// The line a command that only reads prints on standard error when other
// processes have the file open ("halvint: note: SHOWN is open in NAME (pid
// N); read as it stood"); empty when nobody else is seen to have it.
std::string HeldFileNote(const std::string& path, const std::string& shown);

}  // namespace halvint::cli
