// Making a patch: a patch folder from an old and a new game, or the list of
// what such a patch could not deliver. Nothing is written while anything is
// refused, and the folder appears whole or not at all: it is built under
// another name beside its place and renamed into it at the end. Every folder
// walk, folder, file and rename goes through the file system it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patch/archive_diff.h"
#include "patch/game_diff.h"
#include "platform/file_system.h"

namespace halvint {

struct MakeRequest {
  std::string oldGame;          // the game as players have it
  std::string newGame;          // the game as it is to become
  std::string patchFolder;      // absent or an empty folder, inside neither game
  std::string installer;        // copied into the patch as kInstallerName; empty for none
  bool allowConflicts = false;  // write what can be delivered although something cannot
  // The patch's labels for its manifest, UTF-8 of at most 32 characters
  // each (IsManifestLabel); empty when not given.
  std::string name;
  std::string fromVersion;
  std::string toVersion;
};

// What makes the old game look like no clean base; told, never a refusal.
enum class MakeWarning {
  kOldKeysRemoved,      // count: keys the old archive holds and the new one lacks
  kOldGameHasReceipts,  // count: receipts in the old game's receipt folder
};
struct MakeNote {
  MakeWarning warning;
  std::size_t count;
};

enum class MakeGame { kOld, kNew };

// Why make ended without a patch, besides what the comparison refuses.
enum class MakeStop {
  kNone,
  // Before anything is compared. `path` names what is refused.
  kLabelNotValid,          // detail: a label that is no UTF-8 of at most 32 characters
  kInstallerNotFile,       // path: the installer
  kSameGame,               // the old and the new game are one folder
  kNoPlaceForPatch,        // path: the patch folder, whose parent does not exist
  kPatchFolderInGame,      // path: the game folder it lies in
  kPatchFolderNotFolder,   // path: the patch folder, which is a file
  kPatchFolderNotEmpty,    // path: the patch folder
  kGameMissing,            // game; path: its folder
  kGamePathTooLong,        // game
  kArchiveNotOpened,       // game; path: its archive, which did not open
  kArchiveInvalid,         // game; path: its archive; detail: the rule it fails
  kArchivesNotCompared,    // detail: why
  kFilesNotCompared,       // detail: why
  // While the patch is written; nothing of it is left behind.
  kFolderNotCreated,       // path: the folder
  kLooseFileNotCopied,     // path: the file, relative to the update directory
  kFixedCopyNotCopied,     // path: its name
  kInstallerNotCopied,     // path: the installer
  kRecordFileNotCreated,   // path: the patch record file
  kRecordsNotWritten,      // detail: why
  kRecordsNotFlushed,      // path: the patch record file
  kRecordsNotReadBack,     // the written patch record file does not open as one
  kRecordsWouldNotMerge,   // not as planned into the old game's archive
  kManifestFileNotRead,    // path: a file of the patch, or of the old game, that could not be hashed
  kManifestNotWritten,     // path: the manifest
  kNotMovedIntoPlace,      // path: the patch folder
  // At any step; detail: what was being done ("comparing the games", ...).
  kOutOfMemory,
};

// What the old game's archive becomes once a complete merge of the records
// is committed.
struct ArchiveGrowth {
  std::int64_t before = -1;
  std::int64_t after = -1;  // -1 when unknown or past the limit
  bool pastLimit = false;   // the merge would pass 2 GiB, and apply would commit none of it
};

struct MadePatch {
  MakeStop stop = MakeStop::kNone;
  MakeGame game = MakeGame::kOld;  // the game the stop concerns
  std::string path;                // what the stop names
  std::string detail;              // the reason below it
  // Whether both games were compared: records, files and growth hold what
  // was found, and `refused` what cannot reach a player.
  bool compared = false;
  ArchiveDiff records;
  GameFilesDiff files;
  ArchiveGrowth growth;
  std::size_t refused = 0;  // conflicts and undeliverable files
  std::vector<MakeNote> warnings;  // once compared, in the order of MakeWarning
  bool write = false;       // the comparison allows a patch, and one was begun
  bool written = false;     // and it is in place
};

// Called with each game's archive just before it is opened, for a front end
// that tells who else has it open.
using ArchiveOpening = std::function<void(const char* archive)>;

// Compares the games and, unless something is refused, writes the patch.
// Both games are read beside whoever has their files open. True when the
// patch is in place; otherwise *made says why not.
bool MakePatch(FileSystem& files, const MakeRequest& request, MadePatch* made,
               const ArchiveOpening& opening = ArchiveOpening());

}  // namespace halvint
