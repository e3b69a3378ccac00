// The files a patch carries from an old game to a new one, besides the
// archive: loose files below New, and the two fixed copies in the game
// directory. Also what a patch cannot deliver, as apply copies (no folder is
// ever created, excluded names never copied, fixed copies never replaced),
// and what it cannot delete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint {

// A file below NEW\New that the old game lacks or holds with other content.
struct LooseFileChange {
  std::string path;    // relative to New, '\' between names
  bool replaces;       // the old game holds a file there
  std::int64_t bytes;
};

enum class UndeliverableKind {
  kMissingFolder,      // its folder is not in the old game, and apply creates none
  kDotFolder,          // below a folder whose name begins with ".", which apply never walks
  kExcludedName,       // its name is on the deployment's exclusion list
  kFolderInTheWay,     // the old game has a folder of that name
  kFixedCopyDiffers,   // a fixed copy both games hold with other content; apply never replaces it
};

struct UndeliverableFile {
  std::string path;  // relative to the game directory, e.g. New\Sub\a.txt or Zandrel.exe
  UndeliverableKind kind;
};
const char* DescribeUndeliverable(UndeliverableKind kind);

struct GameFilesDiff {
  std::vector<LooseFileChange> looseFiles;        // in path order
  std::vector<std::string> fixedCopies;           // names in the game directory to place
  std::vector<UndeliverableFile> undeliverable;   // in path order, fixed copies last
  std::vector<std::string> removedFiles;          // relative to the game directory: old files the new game lacks
  std::string failure;                            // a file that cannot be compared
};

// Compares the files of two game directories (paths as the core takes them),
// read through files. Files are compared by size first, then by content,
// each read once. The archive New\Data\Data.zrk is left to the records'
// comparison.
bool DiffGameFiles(FileSystem& files, const std::string& oldGame, const std::string& newGame, GameFilesDiff* diff);

// Whether two files hold the same bytes, read through files; *readable false
// when either cannot be read whole.
bool SameFileContent(FileSystem& files, const std::string& a, const std::string& b, bool* readable);

}  // namespace halvint
