// What the tool's reports need to know about the process and its files
// beyond the core's file seam, decided once over the platform's services.
#pragma once

#include <string>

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
bool IsDirectory(const std::string& path);
// Why the patcher cannot open a file it asked for (for writing, or for
// reading only): the system's reason, or, when an open that shares the file
// works, that another program holds it.
std::string OpenFailureReason(const std::string& path, bool writing);

}  // namespace halvint::cli
