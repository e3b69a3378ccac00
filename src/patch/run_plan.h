// A run decided whole before its first write: every copy with its action and
// why, the merge, the bytes the run will write on each volume, whether the
// archive and the patch record file open as the run opens them, and the
// checks that end a run before anything is written. PrepareRun
// (run_preparation.h) makes it; the worker executes it (run_execution.h);
// the command-line tool's dry run prints it. Once made it is only read, and
// what its fields mean together is answered by its queries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "patch/game_paths.h"
#include "patch/game_state.h"
#include "patch/manifest/manifest.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/run_outcome.h"
#include "patch/receipt/run_receipt.h"
#include "platform/file_system.h"

namespace halvint {

enum class CopyAction {
  kCopy,     // nothing of that name there yet
  kReplace,  // a file there is replaced
  kSame,     // a file there is replaced by the very same bytes (found only by MarkSameFiles)
  kSkipped,  // not copied, and nothing said: see CopyReason
  kRefused,  // cannot be put in place; the run names it at its end (see CopyReason)
};

enum class CopyReason {
  kNone,
  kFolderMissing,   // skipped: its destination folder is missing, and no folder is ever created
  kAlreadyPresent,  // skipped: a fixed copy the game directory holds already
  kNoSource,        // skipped: a fixed copy the patch does not ship
  kPathTooLong,     // skipped: its destination cannot be named within a path
  kFolderInTheWay,  // refused: a folder of that name is there
  kNotAnArchive,    // refused: it would replace the game's archive but is no valid archive
  kAccessDenied,    // refused: the destination refuses writing (the run does not begin)
  kAlreadyPatched,  // skipped: the patch is in the game already, and this file holds its bytes
  kNotTheBase,      // skipped: the patch is in the game already, and this file is neither the base's nor the patch's
};

struct PlannedCopy {
  std::string from;
  std::string to;
  std::string folder;  // the destination's folder, a prefix ending in a separator
  CopyAction action = CopyAction::kCopy;
  CopyReason reason = CopyReason::kNone;
  std::int64_t bytes = 0;  // the source's size
  std::int64_t replacedBytes = 0;  // the size of the file a replacement renames over
  // How the destination answered a probe: kMissing for a new file.
  WriteAccess access = WriteAccess::kMissing;
  // A replaced file whose bytes are neither those of the game the patch was
  // made from nor the patch's: replaced all the same, and told.
  bool notTheBase = false;

  bool Made() const { return action == CopyAction::kCopy || action == CopyAction::kReplace || action == CopyAction::kSame; }
  // Whether the run names this file at its end when it does not arrive: a
  // shipped archive refused as no archive is told otherwise.
  bool NamedWhenMissing() const { return reason != CopyReason::kNotAnArchive; }
  // A file that was to arrive and cannot, whatever the run does.
  bool Fails() const { return action == CopyAction::kRefused && NamedWhenMissing(); }
};

// What the run will write into one folder, for the check of its volume's room.
struct PlannedWrite {
  std::string folder;
  std::int64_t bytes;  // in files of this size, each taking whole units of the volume
  // The file a copy renames over, whose units come free once every copy is
  // in place: room for what the run writes after the copies, never for them.
  std::int64_t frees = 0;
  bool afterCopies = false;  // written once the copies are in place: the archive's growth
};

enum class ArchiveState {
  kNotOpened,  // not needed (no patch record) or not tried
  kValid,      // opened as the run opens it, valid and writable back
  kInvalid,    // opened but does not validate, or could not be written back unharmed
  kRefused,    // the file itself did not open; archiveAccess says why
};

struct RunPlan {
  GamePaths paths{};
  std::string gameDirectory;
  std::string patchFolder;  // a prefix ending in a separator, ".\" for the worker

  std::vector<PlannedCopy> fixedCopies;  // in kFixedCopies' order
  std::vector<PlannedCopy> looseFiles;   // in the order of the walk

  // The patch record file, open and indexed for the run (null once handed
  // over). Open without records: patchState tells why.
  std::unique_ptr<PatchStream> patch;
  PatchFileState patchState = PatchFileState::kMissing;
  bool patchHasRecords = false;
  std::size_t patchKeys = 0;
  std::int64_t ignoredPatchBytes = 0;
  // Another program holds the patch record file, so the run cannot open it;
  // set only by a plan that reads it beside its holder (HeldFiles::kReadShared),
  // whose records are then those of the file as it stands.
  bool patchHeld = false;

  // The archive, opened as the run will open it; the merge planned against
  // archiveSource, which is the loose file that replaces the archive where
  // the patch ships one (or, behind earlier plans, the file they leave).
  std::string archiveSource;
  ArchiveState archive = ArchiveState::kNotOpened;
  WriteAccess archiveAccess = WriteAccess::kGranted;
  // Another program holds the archive (archiveAccess kHeld), so the run
  // cannot open it; a plan that reads it beside its holder takes archive and
  // merge from the file as it stands.
  bool archiveHeld = false;
  // The merge appends nothing and would write back the archive's bytes as
  // they are: the run does not open the archive, nor did the plan for
  // writing, and a holder or a refusal of writing does not count.
  bool archiveUntouched = false;
  bool archiveOutOfMemory = false;
  MergePlan merge;
  bool mergeOutOfMemory = false;
  std::int64_t archiveSizeBefore = -1;
  std::int64_t archiveSizeAfter = -1;  // as the merge leaves it
  std::int64_t archivePeakSize = -1;   // the most the file holds while the merge runs
  // The game's archive as the plan opened it, for writing and to itself,
  // kept open and indexed for the run to merge into: nobody can change it
  // in between, and its records are not read a second time. Null where the
  // run opens it itself (a shipped archive replaces it, or the plan could
  // not have it).
  std::shared_ptr<ArchiveFile> archiveOpen;

  // How the archive step ends where the patch record file gives no record
  // to merge, or another program holds it: done, or what kept it from being
  // read. Taken once, when the plan is made (PatchFileOutcome).
  RunOutcome patchFileOutcome;

  // Everything the run writes, folder by folder, temporary copies and the
  // archive's growth included. Another writer adds its entry before
  // CheckBeforeFirstWrite decides.
  std::vector<PlannedWrite> writes;

  // The receipt the run keeps, its contents noted (AddReceiptToPlan); null
  // for a run that keeps none.
  std::unique_ptr<RunReceipt> receipt;

  // The patch's manifest as the checks read it (patch_checks.h); kNone for
  // a patch without one, which is checked as every patch was before.
  ManifestState manifestState = ManifestState::kNone;
  PatchManifest manifest;
  // The game holds every key the patch needs and every key of its record
  // file: only the loose files still the base's are brought.
  bool alreadyApplied = false;
  // The base and already-applied checks were skipped on request.
  bool baseIgnored = false;

  // kDone when the run may begin; otherwise patch-incomplete, patch-damaged,
  // wrong-base, nothing-to-patch, access-denied, not-enough-space or
  // receipt-failed, and the run writes nothing. Set only through Refuse.
  RunOutcome refusal;
  // The outcome the run is foreseen to end with, a refusal included.
  RunOutcome foreseen;

  // The game as the earlier plans of a series leave it, which this plan
  // started from instead of the disk; null for a plan of the disk as it is.
  std::shared_ptr<const GameState> start;

  // The first refusal stands: a later check never takes it back, nor puts
  // another in its place.
  void Refuse(const RunOutcome& why);
  bool Refused() const { return refusal.kind != OutcomeKind::kDone; }

  // The first loose file, in the walk's order, that cannot arrive; empty
  // when none.
  const char* FirstFailedCopy() const;
  // The loose file that replaces the game's archive before the merge (the
  // last made to its path), or null.
  const PlannedCopy* ArchiveReplacement() const;
  bool ArchiveReplaced() const { return ArchiveReplacement() != nullptr; }
  // The loose file in the archive's place refused as no valid archive, or null.
  const PlannedCopy* RejectedArchive() const;
  // Whether the run will merge: it begins, and the archive is valid with a
  // merge that fits (records appended, or none and the archive rewritten).
  bool Appends() const;
  // How the archive step ends where that is settled before the archive is
  // opened: no record to merge, or an archive path no failure text names.
  // False where the merge is to be tried.
  bool ArchiveStepSettled(RunOutcome* outcome) const;
  // The archive step's end, as far as the plan can tell it.
  RunOutcome ForeseenArchiveStep() const;
  // The game as this run leaves it when everything goes as planned, for
  // planning the next patch of a series before anything is written.
  GameState StateAfter() const;
};

// What a plan does with the archive or the patch record file when another
// program holds it open.
enum class HeldFiles {
  kRefused,     // as the run: the file cannot be had
  kReadShared,  // read beside its holder as it stands, for a plan that is
                // only shown; the run is still foreseen to fail on it
};

// Whether the run planned will keep a receipt.
enum class ReceiptIntent { kNone, kKept };

// The steps of PrepareRun (run_preparation.h), which calls them in their
// order; no front end calls them.
//
// Plans the run of the patch folder into the game directory, from the game
// as start describes it where given. Writes nothing but a probe file created
// and removed in each destination folder. For a run that keeps a receipt,
// the patch record file's digest is begun at once, to be ready by the run's
// end. holdArchive: the archive opened as the run opens it stays open for
// the run. The patch's own checks (patch_checks.h) come first; ignoreBase
// skips those of the base.
RunPlan PlanRun(const GamePaths& paths, const char* patchFolder, FileSystem& files, HeldFiles held,
                ReceiptIntent receipt, std::shared_ptr<const GameState> start, bool holdArchive,
                bool ignoreBase = false);

// Decides the checks before the first write from the plan's copies, archive
// and writes, into plan.refusal and plan.foreseen; again after a change of
// plan.writes. A plan refused already keeps its refusal and is not checked
// again.
void CheckBeforeFirstWrite(RunPlan& plan, FileSystem& files);

// Turns the plan's replacements whose destination holds the source's bytes
// into kSame; reads both files of each. For the dry run: the run copies them
// all the same.
void MarkSameFiles(RunPlan& plan, FileSystem& files);

// How a run ends, from what its steps did: the archive step's failure says
// most, then a shipped archive that was refused, then the first file that
// did not arrive. One home for the order, for the run and its forecast.
RunOutcome EndOfRun(const RunOutcome& archiveStep, bool archiveRejected, const char* firstFailedCopy);

// The end of a run whose patch record file gave no record: done, or what
// kept the file from being read.
RunOutcome PatchFileOutcome(const RunPlan& plan, FileSystem& files);

const char* CopyActionName(CopyAction action);
const char* CopyReasonText(CopyReason reason);

}  // namespace halvint
