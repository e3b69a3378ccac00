// Facts about files and the process that the core's file seam does not
// offer and the tool needs for its reports: the working directory, file
// sizes, and why a file cannot be opened.
#pragma once

#include <cstdint>
#include <string>

namespace halvint::cli {

// The process's current directory, or empty.
std::string CurrentDirectory();
// Makes path the current directory; on failure *reason says why.
bool ChangeDirectory(const std::string& path, std::string* reason);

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

// A path as the core spells it ("dir\New\Data\Data.zrk"), for people: on
// Linux, where the seam takes "\" for "/", with "/" throughout.
std::string DisplayPath(const std::string& path);

// Size of a file in bytes, or -1 when it cannot be had.
std::int64_t FileSize(const std::string& path);
// Whether the path names a directory (through the file seam).
bool IsDirectory(const std::string& path);
// The system's reason why a file cannot be opened for reading.
std::string OpenFailureReason(const std::string& path);

}  // namespace halvint::cli
