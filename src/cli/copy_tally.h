// Which files a run actually placed: the worker reports only how the run
// ended, and a copy that fails is passed over in silence, so the tool looks
// at the copies through the file seam while the run goes on.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint::cli {

class CopyTally : public FileSystemWrapper {
 public:
  explicit CopyTally(FileSystem& target) : FileSystemWrapper(target) {}
  // A destination counts as placed once a copy lands on it, directly or as
  // the rename of its finished temporary copy.
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override;
  bool RenameFile(const char* from, const char* to, bool failIfExists) override;
  bool ReadAtInto(FileHandle h, std::int32_t offset, void* first, std::uint32_t firstSize, void* second,
                  std::uint32_t secondSize, std::uint32_t* transferred) override {
    return target_.ReadAtInto(h, offset, first, firstSize, second, secondSize, transferred);
  }
  bool Placed(const std::string& destination) const;

 private:
  bool Note(bool landed, const char* destination);

  mutable std::mutex mutex_;
  std::set<std::string> placed_;
};

// The copies a run in the current directory (the patch folder) is to make
// into a game directory: the fixed copies that are missing there and every
// loose file of the walk, as destination paths.
struct ExpectedCopy {
  std::string from;
  std::string to;
};
std::vector<ExpectedCopy> ExpectedCopies(const std::string& gameDirectory);

}  // namespace halvint::cli
