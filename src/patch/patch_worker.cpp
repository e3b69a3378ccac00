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

// The run up to its outcome; the caller reports it and closes both files.
RunOutcome Run(const char* gameDirectory, ProgressState& state, PatchStream& patch, ArchiveFile& archive) {
  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it below.
  const GamePaths paths = BuildGamePaths(gameDirectory);

  // Present in the game directory already: left alone.
  for (int i = 0; i < kFixedCopyCount; ++i)
    if (GamePaths::Has(paths.fixedTargets[i])) CopyFileAtomically(kFixedCopies[i].source, paths.fixedTargets[i], true);

  if (GamePaths::Has(paths.updateDirectory)) CopyPatchTree(".\\", paths.updateDirectory);
  state.progress.store(kDeployedProgress, std::memory_order_release);

  if (!patch.Open()) return Outcome(OutcomeKind::kDone);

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
  // From here on the archive holds its old records or all of them at every
  // instant, whatever stops the run.
  if (!archive.PrepareAppend(static_cast<std::int32_t>(plan.bytes))) return Outcome(OutcomeKind::kArchiveWriteFailed);
  OutcomeKind stop = MergeRecords(plan, patch, archive, step, kDeployedProgress, state);
  // Records appended before the patch side stopped the merge still become
  // part of the archive. After a failed write nothing is committed: the
  // archive stays as it was, on a disk that has just failed once.
  bool finalized = stop != OutcomeKind::kArchiveWriteFailed && archive.Finalize();
  if (stop != OutcomeKind::kDone) return Outcome(stop);
  if (!finalized) return Outcome(OutcomeKind::kArchiveWriteFailed);
  state.progress.store(100.0f, std::memory_order_release);
  return Outcome(OutcomeKind::kDone);
}

}  // namespace

RunOutcome ApplyPatch(const char* gameDirectory, ProgressState& state) {
  state.progress.store(0.0f, std::memory_order_release);
  state.message.Set("");
  PatchStream patch;
  ArchiveFile archive;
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
