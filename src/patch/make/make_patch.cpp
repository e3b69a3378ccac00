#include "patch/make/make_patch.h"

#include <new>
#include <utility>

#include "archive/archive_file.h"
#include "archive/merge_journal.h"
#include "patch/folder_tree.h"
#include "patch/game_paths.h"
#include "patch/make/patch_writer.h"
#include "patch/manifest/manifest.h"
#include "patch/receipt/receipt_store.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace halvint {
namespace {

struct Game {
  Game(MakeGame which, std::string gameDirectory, FileSystem& files)
      : game(which), directory(std::move(gameDirectory)), archive(files) {}
  MakeGame game;
  std::string directory;
  ArchiveFile archive;
  GamePaths paths{};
};

bool Stop(MadePatch* made, MakeStop stop, const std::string& path = std::string(),
          const std::string& detail = std::string()) {
  made->stop = stop;
  made->path = path;
  made->detail = detail;
  return false;
}

bool StopAt(const Game& game, MadePatch* made, MakeStop stop, const std::string& path,
            const std::string& detail = std::string()) {
  made->game = game.game;
  return Stop(made, stop, path, detail);
}

bool OpenGame(FileSystem& files, Game& game, const ArchiveOpening& opening, MadePatch* made) {
  if (!IsFolder(files, game.directory)) return StopAt(game, made, MakeStop::kGameMissing, game.directory);
  game.paths = BuildGamePaths(game.directory.c_str());
  if (!GamePaths::Has(game.paths.archive)) return StopAt(game, made, MakeStop::kGamePathTooLong, game.directory);
  const char* archive = game.paths.archive;
  if (opening) opening(archive);
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  if (game.archive.OpenReadOnly(archive, opened, &diagnosis)) return true;
  if (!opened) return StopAt(game, made, MakeStop::kArchiveNotOpened, archive);
  return StopAt(game, made, MakeStop::kArchiveInvalid, archive, diagnosis.failure);
}

// Where the patch goes: absent or an empty folder, in a folder that exists,
// inside neither game. *resolved gets its absolute path.
bool CheckPatchFolder(FileSystem& files, const MakeRequest& request, std::string* resolved, MadePatch* made) {
  const std::string& out = request.patchFolder;
  *resolved = ResolvedPath(out);
  if (resolved->empty()) return Stop(made, MakeStop::kNoPlaceForPatch, out);
  for (const std::string* game : {&request.oldGame, &request.newGame})
    if (IsSameOrBelow(*resolved, ResolvedPath(*game))) return Stop(made, MakeStop::kPatchFolderInGame, *game);
  if (files.Exists(out.c_str())) {
    if (!IsFolder(files, out)) return Stop(made, MakeStop::kPatchFolderNotFolder, out);
    if (!IsEmptyFolder(files, out)) return Stop(made, MakeStop::kPatchFolderNotEmpty, out);
  }
  return true;
}

// What the old game's archive becomes once a complete merge of the records
// is committed, as the worker's merge leaves it. Told before anything is
// written; a patch that is written is held against the merge apply plans
// with it.
ArchiveGrowth PlayerGrowth(const ArchiveFile& old, const ArchiveDiff& records) {
  ArchiveGrowth growth;
  MergeSizes sizes = SizesOfMerge(old, records.addedBytes);
  growth.before = sizes.before;
  growth.after = growth.before;
  if (records.added.empty() || growth.before < 0) return growth;
  growth.pastLimit = !sizes.fits;
  growth.after = growth.pastLimit ? -1 : sizes.after;
  return growth;
}

// An old game with keys the new one lacks, or with receipts of runs, was
// patched past a clean copy of the version the patch goes from.
void NoteUncleanBase(FileSystem& files, const std::string& oldGame, MadePatch* made) {
  if (made->records.removedKeys > 0) made->warnings.push_back({MakeWarning::kOldKeysRemoved, made->records.removedKeys});
  const std::size_t receipts = ReceiptStore(oldGame, files).List().size();
  if (receipts > 0) made->warnings.push_back({MakeWarning::kOldGameHasReceipts, receipts});
}

bool Make(FileSystem& through, const MakeRequest& request, MadePatch* made, const ArchiveOpening& opening) {
  // Both games are read beside whoever has their files open: a running game
  // keeps its archive open. The patch it writes is its own.
  SharedReadFiles files(through);
  for (const std::string* label : {&request.name, &request.fromVersion, &request.toVersion})
    if (!IsManifestLabel(*label)) return Stop(made, MakeStop::kLabelNotValid, std::string(), *label);
  if (!request.installer.empty() && (!files.Exists(request.installer.c_str()) || IsFolder(files, request.installer)))
    return Stop(made, MakeStop::kInstallerNotFile, request.installer);
  std::string from = ResolvedPath(request.oldGame);
  if (!from.empty() && ComparableFileName(from) == ComparableFileName(ResolvedPath(request.newGame)))
    return Stop(made, MakeStop::kSameGame);
  std::string target;
  if (!CheckPatchFolder(files, request, &target, made)) return false;
  Game old(MakeGame::kOld, request.oldGame, files);
  Game fresh(MakeGame::kNew, request.newGame, files);
  if (!OpenGame(files, old, opening, made) || !OpenGame(files, fresh, opening, made)) return false;

  if (!DiffArchives(old.archive, fresh.archive, &made->records))
    return Stop(made, MakeStop::kArchivesNotCompared, std::string(), made->records.failure);
  if (!DiffGameFiles(files, old.directory, fresh.directory, &made->files))
    return Stop(made, MakeStop::kFilesNotCompared, std::string(), made->files.failure);
  made->growth = PlayerGrowth(old.archive, made->records);
  made->compared = true;
  made->refused = made->records.conflicts.size() + made->files.undeliverable.size();
  NoteUncleanBase(files, old.directory, made);
  // A merge that cannot be committed delivers nothing: no flag makes that a patch.
  made->write = !made->growth.pastLimit && (made->refused == 0 || request.allowConflicts);
  if (!made->write) return false;
  made->written =
      WritePatchFolder(files, PatchSources{old.archive, fresh.archive, fresh.paths, old.paths, request}, target, made);
  return made->written;
}

}  // namespace

bool MakePatch(FileSystem& files, const MakeRequest& request, MadePatch* made, const ArchiveOpening& opening) {
  *made = MadePatch();
  try {
    return Make(files, request, made, opening);
  } catch (const std::bad_alloc&) {
    made->written = false;
    const char* step = made->compared ? "writing the patch" : "comparing the games";
    return Stop(made, MakeStop::kOutOfMemory, std::string(), step);
  }
}

}  // namespace halvint
