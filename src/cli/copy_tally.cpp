#include "cli/copy_tally.h"

#include "patch/deployment.h"
#include "patch/game_paths.h"

namespace halvint::cli {

bool CopyTally::DuplicateFile(const char* from, const char* to, bool failIfExists) {
  return Note(FileSystemWrapper::DuplicateFile(from, to, failIfExists), to);
}

bool CopyTally::RenameFile(const char* from, const char* to, bool failIfExists) {
  return Note(FileSystemWrapper::RenameFile(from, to, failIfExists), to);
}

bool CopyTally::Note(bool landed, const char* destination) {
  if (landed) {
    std::lock_guard<std::mutex> lock(mutex_);
    placed_.insert(destination);
  }
  return landed;
}

bool CopyTally::Placed(const std::string& destination) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return placed_.count(destination) != 0;
}

std::vector<ExpectedCopy> ExpectedCopies(const std::string& gameDirectory) {
  std::vector<ExpectedCopy> copies;
  const GamePaths paths = BuildGamePaths(gameDirectory.c_str());
  for (int i = 0; i < kFixedCopyCount; ++i) {
    const char* target = paths.fixedTargets[i];
    if (GamePaths::Has(target) && Files().Exists(kFixedCopies[i].source) && !Files().Exists(target))
      copies.push_back({kFixedCopies[i].source, target});
  }
  if (GamePaths::Has(paths.updateDirectory))
    WalkPatchTree(".\\", paths.updateDirectory,
                  [&copies](const DeploymentEntry& entry) { copies.push_back({entry.from, entry.to}); });
  return copies;
}

}  // namespace halvint::cli
