#include "patch/game_paths.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {

namespace {

// The whole path, or the empty text where it would not fit.
void Build(char (&out)[kPathSize], const char* format, const char* directory, const char* name) {
  int written = std::snprintf(out, sizeof out, format, directory, name);
  if (written < 0 || written >= kPathSize || !PathFits(out)) out[0] = '\0';
}

}  // namespace

GamePaths BuildGamePaths(const char* gameDirectory) {
  GamePaths paths;
  Build(paths.updateDirectory, "%s\\New\\%s", gameDirectory, "");
  Build(paths.archive, "%s\\New\\%s", gameDirectory, "Data\\Data.zrk");
  for (int i = 0; i < kFixedCopyCount; ++i)
    Build(paths.fixedTargets[i], "%s\\%s", gameDirectory, kFixedCopies[i]);
  return paths;
}

std::string BelowGame(const std::string& gameDirectory, const std::string& path) {
  std::string rest = path.substr(std::min(path.size(), gameDirectory.size()));
  while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  return rest;
}

bool SamePath(const char* a, const char* b) { return ComparableFileName(a) == ComparableFileName(b); }

bool HoldsGameArchive(const char* gameDirectory, FileSystem& files) {
  GamePaths paths = BuildGamePaths(gameDirectory);
  return GamePaths::Has(paths.archive) && files.Exists(paths.archive);
}

}  // namespace halvint
