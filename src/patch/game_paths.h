// Every path a run builds from the game directory, in one place: the update
// directory, the archive (which is also the path that tells a game directory
// from any other folder), and the destinations of the two fixed copies. The
// directory is used as given, so a trailing separator yields a doubled one.
// A path never exceeds 511 bytes of code page 936 (PathFits): one that would
// is not built, rather than cut short into the name of another file.
#pragma once

#include <string>

#include "patch/patch_folder.h"
#include "patch/path_size.h"
#include "platform/file_system.h"

namespace halvint {

struct GamePaths {
  // Each is the empty text when it would not fit kPathSize; Has() tells.
  char updateDirectory[kPathSize];               // "<dir>\New\"
  char archive[kPathSize];                       // "<dir>\New\Data\Data.zrk"
  char fixedTargets[kFixedCopyCount][kPathSize];  // "<dir>\Zandrel.exe", "<dir>\AutoUpdate.bin"

  static bool Has(const char* path) { return path[0] != '\0'; }
};

GamePaths BuildGamePaths(const char* gameDirectory);

// A path the run builds below the game directory as a receipt and a report
// name it: what follows the game directory, "New\\Data\\Data.zrk" for the
// archive.
std::string BelowGame(const std::string& gameDirectory, const std::string& path);

// Whether two paths built by the run name the same file: on Windows without
// regard to the case of ASCII letters; on both, either separator.
bool SamePath(const char* a, const char* b);

// Whether the directory holds the game's archive: an entry of that name,
// a file or a folder, as the game directory check asks.
bool HoldsGameArchive(const char* gameDirectory, FileSystem& files);

}  // namespace halvint
