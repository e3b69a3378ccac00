#include "patch/patch_worker.h"

#include <cstdio>
#include <new>

#include "archive/archive_file.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/game_paths.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "platform/file_system.h"

namespace halvint {
namespace {

constexpr float kDeployedProgress = 10.0f;
constexpr double kMergeShare = 90.0;

RunOutcome Outcome(OutcomeKind kind, const char* path = "") {
  RunOutcome outcome;
  outcome.kind = kind;
  if (OutcomeNamesPath(kind)) std::snprintf(outcome.path, sizeof outcome.path, "%s", path);
  return outcome;
}

// Every patch entry, in ascending key order, moves the bar by one step;
// only the records the plan appends are read, one at a time.
OutcomeKind MergeRecords(const MergePlan& plan, PatchStream& patch, ArchiveFile& archive, float step,
                         float progress, ProgressState& state) {
  const MergeEntry* stopAt = plan.StopEntry();
  for (const MergeEntry& entry : plan.entries) {
    progress += step;
    state.progress.store(progress, std::memory_order_release);
    if (entry.present) continue;
    if (&entry == stopAt)
      return plan.stop == MergeStop::kPatchCutShort ? OutcomeKind::kPatchDamaged : OutcomeKind::kArchiveWriteFailed;
    RecordHeader header;
    std::uint8_t* data = nullptr;
    bool outOfMemory = false;
    if (!patch.ReadRecord(entry.patchOffset, &header, &data, &outOfMemory))
      return outOfMemory ? OutcomeKind::kOutOfMemory : OutcomeKind::kPatchDamaged;
    bool appended = false;
    try {
      appended = archive.AppendRecord(header, data, header.length);
    } catch (const std::bad_alloc&) {
      delete[] data;
      return OutcomeKind::kOutOfMemory;
    }
    delete[] data;
    if (!appended) return OutcomeKind::kArchiveWriteFailed;
  }
  return OutcomeKind::kDone;
}

// The patch record file, its records merged into the archive.
RunOutcome MergeIntoArchive(const GamePaths& paths, ProgressState& state, PatchStream& patch, ArchiveFile& archive) {
  if (!patch.Open()) {
    switch (patch.state()) {
      case PatchFileState::kUnreadable: {
        char full[kPathSize];
        if (!Files().FullPath(kPatchRecordFile, full, sizeof full)) std::snprintf(full, sizeof full, "%s", kPatchRecordFile);
        return Outcome(OutcomeKind::kPatchUnreadable, full);
      }
      case PatchFileState::kOutOfMemory: return Outcome(OutcomeKind::kOutOfMemory);
      case PatchFileState::kMissing:
      case PatchFileState::kScanned: break;
    }
    return Outcome(OutcomeKind::kDone);  // a patch without records
  }

  // An archive whose failure text could not name it whole is not opened.
  RunOutcome notOpened = Outcome(OutcomeKind::kArchiveNotOpened, paths.archive);
  char text[kMessageSize];
  if (!GamePaths::Has(paths.archive) || !FormatOutcome(notOpened, text)) return Outcome(OutcomeKind::kArchiveInvalid);
  bool opened = false;
  // An archive that could not be written back without damage counts as one
  // that does not validate: it is left as it is.
  if (!archive.Open(paths.archive, opened) || !archive.Rewritable())
    return opened ? Outcome(OutcomeKind::kArchiveInvalid) : notOpened;

  if (archive.endOffset > 0) {
    archive.recordCount = archive.recordBlock.count;
    Files().Seek(archive.handle, archive.endOffset);
  }
  float step = static_cast<float>(kMergeShare / static_cast<double>(static_cast<std::uint32_t>(patch.index.Size())));

  MergePlan plan;
  try {
    plan = PlanMerge(patch, archive);
  } catch (const std::bad_alloc&) {
    return Outcome(OutcomeKind::kOutOfMemory);
  }
  // Known before anything is read or written: a merge the archive's offsets
  // cannot address is not begun.
  if (!plan.fitsLimit) return Outcome(OutcomeKind::kArchiveTooLarge);
  // From here on the archive holds its old records or all of them at every
  // instant, whatever stops the run.
  if (!archive.PrepareAppend(static_cast<std::int32_t>(plan.bytes))) {
    archive.AbandonMerge();
    return Outcome(OutcomeKind::kArchiveWriteFailed);
  }
  OutcomeKind stop = MergeRecords(plan, patch, archive, step, kDeployedProgress, state);
  // Records appended before the patch side stopped the merge still become
  // part of the archive. After a failed write nothing is committed, and the
  // archive goes back to its old length: the disk that failed once may be full.
  bool finalized = stop != OutcomeKind::kArchiveWriteFailed && archive.Finalize();
  if (!finalized) archive.AbandonMerge();
  if (stop != OutcomeKind::kDone) return Outcome(stop);
  if (!finalized) return Outcome(OutcomeKind::kArchiveWriteFailed);
  state.progress.store(100.0f, std::memory_order_release);
  return Outcome(OutcomeKind::kDone);
}

// Whether a fixed copy that failed failed for a reason no run reports: the
// file is in the game directory already, the patch does not ship it, or the
// game directory is gone.
bool FixedCopyFailureIsQuiet(const FixedCopy& copy, const char* target) {
  return Files().Exists(target) || !Files().Exists(copy.source) || DestinationFolderMissing(target);
}

// The run up to its outcome; the caller reports it and closes both files.
RunOutcome Run(const char* gameDirectory, ProgressState& state, PatchStream& patch, ArchiveFile& archive) {
  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it below.
  const GamePaths paths = BuildGamePaths(gameDirectory);
  DeploymentReport deployed;

  // Present in the game directory already: left alone.
  for (int i = 0; i < kFixedCopyCount; ++i) {
    const char* target = paths.fixedTargets[i];
    if (GamePaths::Has(target) && !CopyFileAtomically(kFixedCopies[i].source, target, true) &&
        !FixedCopyFailureIsQuiet(kFixedCopies[i], target))
      deployed.NoteFailure(target);
  }

  if (GamePaths::Has(paths.updateDirectory))
    CopyPatchTree(".\\", paths.updateDirectory, GamePaths::Has(paths.archive) ? paths.archive : nullptr, deployed);
  state.progress.store(kDeployedProgress, std::memory_order_release);

  // The archive step's own failure says most; then a shipped archive that
  // was refused; then the first file that did not arrive.
  RunOutcome merged = MergeIntoArchive(paths, state, patch, archive);
  if (merged.kind != OutcomeKind::kDone) return merged;
  if (deployed.archiveRejected) return Outcome(OutcomeKind::kPatchDamaged);
  if (deployed.firstFailed[0] != '\0') return Outcome(OutcomeKind::kGameFilesFailed, deployed.firstFailed);
  return merged;
}

}  // namespace

RunOutcome ApplyPatch(const char* gameDirectory, ProgressState& state) {
  state.progress.store(0.0f, std::memory_order_release);
  state.message.Set("");
  PatchStream patch;
  ArchiveFile archive(Files());
  RunOutcome outcome = Run(gameDirectory, state, patch, archive);
  // A failure text is complete before the status that makes it final; every
  // write to the archive is done before either.
  if (outcome.kind != OutcomeKind::kDone) {
    char text[kMessageSize];
    FormatOutcome(outcome, text);
    state.message.Set(text);
  }
  state.status.store(StatusOf(outcome), std::memory_order_release);
  archive.Close();
  patch.Close();
  return outcome;
}

std::uint32_t PatchWorker(void* gameDirectory) {
  return static_cast<std::uint32_t>(StatusOf(ApplyPatch(static_cast<const char*>(gameDirectory), Progress)));
}

}  // namespace halvint
