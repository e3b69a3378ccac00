#include "patch/run_execution.h"

#include <cstdio>
#include <new>
#include <set>
#include <string>

#include "archive/archive_file.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/record_placement.h"

namespace halvint {
namespace {

constexpr float kDeployedProgress = 10.0f;
constexpr double kMergeShare = 90.0;

// Every patch entry, in ascending key order, moves the bar by one step;
// only the records the plan appends are read, one at a time, unless they
// were placed already (placed: which were).
OutcomeKind MergeRecords(const MergePlan& plan, PatchStream& patch, ArchiveMerge& archive, float step,
                         float progress, ProgressState& state, std::size_t* appended,
                         const std::vector<bool>* placed) {
  const MergeEntry* stopAt = plan.StopEntry();
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const MergeEntry& entry = plan.entries[i];
    // A placed record moved the bar when it was placed.
    if (!placed || entry.present) {
      progress += step;
      state.progress.store(progress, std::memory_order_release);
    }
    if (entry.present) continue;
    if (&entry == stopAt)
      return plan.stop == MergeStop::kPatchCutShort ? OutcomeKind::kPatchDamaged : OutcomeKind::kArchiveWriteFailed;
    if (placed) {
      if (!(*placed)[i]) return OutcomeKind::kPatchDamaged;
      if (!archive.TakePlaced(entry.key, entry.span)) return OutcomeKind::kArchiveWriteFailed;
      ++*appended;
      continue;
    }
    // Read straight into the merge's buffer where it has room.
    std::uint8_t* room = nullptr;
    if (!archive.RecordRoom(entry.span, &room)) return OutcomeKind::kArchiveWriteFailed;
    if (room) {
      if (!patch.ReadRecordInto(entry.patchOffset, room)) return OutcomeKind::kPatchDamaged;
      if (!archive.AppendFilled()) return OutcomeKind::kArchiveWriteFailed;
      ++*appended;
      continue;
    }
    RecordHeader header;
    std::uint8_t* data = nullptr;
    bool outOfMemory = false;
    if (!patch.ReadRecord(entry.patchOffset, &header, &data, &outOfMemory))
      return outOfMemory ? OutcomeKind::kOutOfMemory : OutcomeKind::kPatchDamaged;
    bool added = false;
    try {
      added = archive.AppendRecord(header, data, header.length);
    } catch (const std::bad_alloc&) {
      delete[] data;
      return OutcomeKind::kOutOfMemory;
    }
    delete[] data;
    if (!added) return OutcomeKind::kArchiveWriteFailed;
    ++*appended;
  }
  return OutcomeKind::kDone;
}

// The patch record file's records merged into the archive, which is opened
// here, after the copies, as the worker's steps have it, unless the plan
// holds it open already. receipt: the one that must note the merge before
// its first write, or null.
RunOutcome MergeIntoArchive(const RunPlan& plan, FileSystem& files, ProgressState& state, ArchiveFile& archive,
                            RunReceipt* receipt, RunReport& report) {
  PatchStream& patch = *plan.patch;
  // A patch without records ends here, or names what kept it from being
  // read; an archive whose failure text could not name it whole is not
  // opened. The plan settled both.
  RunOutcome settled;
  if (plan.ArchiveStepSettled(&settled)) return settled;
  // The game has every record, and the merge would write back what the
  // archive holds: it is neither opened nor written, as the plan found.
  if (plan.archiveUntouched) {
    state.progress.store(100.0f, std::memory_order_release);
    return MakeOutcome(OutcomeKind::kDone);
  }
  const char* path = plan.paths.archive;
  RunOutcome notOpened = MakeOutcome(OutcomeKind::kArchiveNotOpened, path);
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  // An archive that could not be written back without damage counts as one
  // that does not validate: it is left as it is. One refused for want of
  // permission is no sign of a running game.
  const bool openAlready = archive.handle() != kInvalidFileHandle;
  if (!openAlready && (!archive.Open(path, opened, &diagnosis) || !archive.Rewritable())) {
    if (opened) return MakeOutcome(OutcomeKind::kArchiveInvalid);
    return diagnosis.refusal == OpenRefusal::kAccessDenied ? MakeOutcome(OutcomeKind::kAccessDenied, path) : notOpened;
  }
  report.archiveSizeBefore = files.FileSize(archive.handle());

  if (archive.endOffset > 0) files.Seek(archive.handle(), archive.endOffset);
  float step = static_cast<float>(kMergeShare / static_cast<double>(static_cast<std::uint32_t>(patch.index.Size())));

  // Planned again against the archive as it is now: a loose file may have
  // replaced it, or the game changed it since the plan.
  MergePlan merge;
  try {
    merge = PlanMerge(patch, archive);
  } catch (const std::bad_alloc&) {
    return MakeOutcome(OutcomeKind::kOutOfMemory);
  }
  // Known before anything is read or written: a merge the archive's offsets
  // cannot address is not begun.
  if (!merge.fitsLimit) return MakeOutcome(OutcomeKind::kArchiveTooLarge);
  // The receipt notes the merge as it will be made, whatever the plan saw.
  try {
    if (receipt && !receipt->NoteMerge(path, archive, KeysToAppend(merge)))
      return MakeOutcome(OutcomeKind::kReceiptFailed, receipt->Folder().c_str());
  } catch (const std::bad_alloc&) {
    return MakeOutcome(OutcomeKind::kOutOfMemory);
  }
  // From here on the archive holds its old records or all of them at every
  // instant, whatever stops the run.
  ArchiveMerge merging = archive.BeginMerge(static_cast<std::int32_t>(merge.bytes));
  if (!merging.Begun()) return MakeOutcome(OutcomeKind::kArchiveWriteFailed);
  // A patch the cache cannot keep until the merge asks for its records is
  // read once more in file order, each record placed where it belongs,
  // rather than at a disk request a record.
  std::vector<bool> placed;
  bool placing = MergePlacesRecords(patch.files().FileSize(patch.handle()), merge.bytes, patch.files().CacheRoom());
  float progress = kDeployedProgress;
  OutcomeKind stop = OutcomeKind::kDone;
  if (placing) {
    // The bar moves as records are placed, and by the rest of its steps as
    // they are taken.
    std::size_t placedCount = 0;
    PlacementEnd end = PlaceRecords(merge, patch, merging, &placed, [&] {
      ++placedCount;
      state.progress.store(progress + step * static_cast<float>(placedCount), std::memory_order_release);
    });
    if (end == PlacementEnd::kWriteFailed) stop = OutcomeKind::kArchiveWriteFailed;
    if (end == PlacementEnd::kOutOfMemory) placing = false;  // appended one at a time instead
    if (placing) progress += step * static_cast<float>(placedCount);
  }
  std::size_t appended = 0;
  if (stop == OutcomeKind::kDone)
    stop = MergeRecords(merge, patch, merging, step, progress, state, &appended,
                        placing ? &placed : nullptr);
  // Records appended before the patch side stopped the merge still become
  // part of the archive. After a failed write nothing is committed, and the
  // archive goes back to its old length: the disk that failed once may be full.
  bool finalized = stop != OutcomeKind::kArchiveWriteFailed && merging.Finalize();
  if (!finalized) merging.Abandon();
  if (finalized) report.appended = appended;
  if (stop != OutcomeKind::kDone) return MakeOutcome(stop);
  if (!finalized) return MakeOutcome(OutcomeKind::kArchiveWriteFailed);
  state.progress.store(100.0f, std::memory_order_release);
  return MakeOutcome(OutcomeKind::kDone);
}

// Whether a fixed copy that failed failed for a reason no run reports: the
// file is in the game directory already, the patch does not ship it, or the
// game directory is gone.
bool FixedCopyFailureIsQuiet(const PlannedCopy& copy, FileSystem& files) {
  return files.Exists(copy.to.c_str()) || !files.Exists(copy.from.c_str()) || DestinationFolderMissing(copy.to.c_str(), files);
}

// The copies, fixed ones first; the first file that was to arrive and did not.
std::string Deploy(const RunPlan& plan, FileSystem& files, RunReport& report) {
  std::string firstFailed;
  report.fixedCopies.assign(plan.fixedCopies.size(), CopyResult::kNotMade);
  report.looseFiles.assign(plan.looseFiles.size(), CopyResult::kNotMade);
  // Present in the game directory already: left alone.
  for (std::size_t i = 0; i < plan.fixedCopies.size(); ++i) {
    const PlannedCopy& copy = plan.fixedCopies[i];
    if (!copy.Made()) continue;
    if (plan.receipt && plan.receipt->LeftOut(copy.to)) {
      const bool quiet = FixedCopyFailureIsQuiet(copy, files);
      report.fixedCopies[i] = quiet ? CopyResult::kSkipped : CopyResult::kFailed;
      if (!quiet && firstFailed.empty()) firstFailed = copy.to;
      continue;
    }
    if (CopyFileAtomically(copy.from.c_str(), copy.to.c_str(), true, files)) {
      report.fixedCopies[i] = CopyResult::kPlaced;
    } else if (FixedCopyFailureIsQuiet(copy, files)) {
      report.fixedCopies[i] = CopyResult::kSkipped;
    } else {
      report.fixedCopies[i] = CopyResult::kFailed;
      if (firstFailed.empty()) firstFailed = copy.to;
    }
  }

  std::vector<CopyJob> jobs;
  std::vector<std::size_t> jobOf;
  for (std::size_t i = 0; i < plan.looseFiles.size(); ++i) {
    const PlannedCopy& copy = plan.looseFiles[i];
    if (!copy.Made()) continue;
    if (plan.receipt && plan.receipt->LeftOut(copy.to)) {
      report.looseFiles[i] = CopyResult::kFailed;
      continue;
    }
    jobs.push_back(CopyJob{copy.from, copy.to});
    jobOf.push_back(i);
  }
  CopyFilesAtomically(jobs, false, files);
  for (std::size_t j = 0; j < jobs.size(); ++j)
    report.looseFiles[jobOf[j]] = jobs[j].placed                                  ? CopyResult::kPlaced
                                  : DestinationFolderMissing(jobs[j].to.c_str(), files) ? CopyResult::kSkipped
                                                                                 : CopyResult::kFailed;
  // A refused file did not arrive either; every file had its turn, and the
  // first in the walk's order that did not arrive is named.
  for (std::size_t i = 0; i < plan.looseFiles.size(); ++i) {
    const PlannedCopy& copy = plan.looseFiles[i];
    if (copy.action == CopyAction::kRefused) report.looseFiles[i] = CopyResult::kFailed;
    if (firstFailed.empty() && report.looseFiles[i] == CopyResult::kFailed && copy.NamedWhenMissing())
      firstFailed = copy.to;
  }
  return firstFailed;
}

}  // namespace

RunReport ExecuteRun(const RunPlan& plan, FileSystem& files, ProgressState& state,
                     const RunEndHook& beforeFinalStatus) {
  state.progress.store(0.0f, std::memory_order_release);
  state.message.Set("");
  RunReport report;
  ArchiveFile own(files);
  ArchiveFile& archive = plan.archiveOpen ? *plan.archiveOpen : own;
  // The receipt goes down before the first write, or the run does not begin.
  const bool refused = plan.Refused();
  const bool receiptBegun = !refused && plan.receipt && plan.receipt->Begin();
  if (refused || (plan.receipt && !receiptBegun)) {
    report.outcome = refused ? plan.refusal : MakeOutcome(OutcomeKind::kReceiptFailed, plan.receipt->Folder().c_str());
    report.fixedCopies.assign(plan.fixedCopies.size(), CopyResult::kNotMade);
    report.looseFiles.assign(plan.looseFiles.size(), CopyResult::kNotMade);
    archive.Close();
  } else {
    // A game directory too long for a path is never cut short: the copies
    // that cannot be named are left out, and the archive step refuses it.
    std::string firstFailed = Deploy(plan, files, report);
    state.progress.store(kDeployedProgress, std::memory_order_release);
    // Where the run put a shipped archive in place of the game's, the
    // receipt takes that file back whole, and the merge into it needs no note.
    const PlannedCopy* shipped = plan.ArchiveReplacement();
    const bool archiveReplaced =
        shipped && report.looseFiles[static_cast<std::size_t>(shipped - plan.looseFiles.data())] == CopyResult::kPlaced;
    RunReceipt* receipt = archiveReplaced ? nullptr : plan.receipt.get();
    RunOutcome merged = MergeIntoArchive(plan, files, state, archive, receipt, report);
    report.outcome = EndOfRun(merged, plan.RejectedArchive() != nullptr, firstFailed.c_str());
  }
  if (archive.handle() != kInvalidFileHandle) {
    report.archiveSizeAfter = files.FileSize(archive.handle());
  } else {
    report.archiveSizeBefore = report.archiveSizeAfter = plan.archiveSizeBefore;
  }
  // Completed after the run's last write and before its final status. A
  // receipt left begun still takes the run back.
  if (receiptBegun) {
    std::set<std::string> placed;
    for (const auto* results : {&report.fixedCopies, &report.looseFiles}) {
      const std::vector<PlannedCopy>& copies = results == &report.fixedCopies ? plan.fixedCopies : plan.looseFiles;
      for (std::size_t i = 0; i < results->size(); ++i)
        if ((*results)[i] == CopyResult::kPlaced) placed.insert(copies[i].to);
    }
    report.receiptIncomplete = !plan.receipt->Complete(
        [&placed](const std::string& destination) { return placed.count(destination) > 0; }, archive.handle());
  }
  // A failure text is complete before the status that makes it final; every
  // write to the archive is done before either.
  if (report.outcome.kind != OutcomeKind::kDone) {
    char text[kMessageSize];
    FormatOutcome(report.outcome, text);
    state.message.Set(text);
  }
  if (beforeFinalStatus) beforeFinalStatus(plan, report);
  state.status.store(StatusOf(report.outcome), std::memory_order_release);
  archive.Close();
  return report;
}

}  // namespace halvint
