#include "patch/run_plan.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <map>
#include <new>

#include "archive/archive_file.h"
#include "archive/key_filter.h"
#include "archive/merge_journal.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/deployment.h"
#include "patch/game_diff.h"
#include "patch/patch_checks.h"
#include "patch/patch_folder.h"
#include "patch/temporary_name.h"
#include "platform/owned_file.h"
#include "platform/owned_search.h"
#include "platform/system.h"

namespace halvint {
namespace {

// What the folders a run looks into hold, each listed once through the seam.
class FolderListings {
 public:
  explicit FolderListings(FileSystem& files) : files_(files) {}
  // The entry of that name in the folder, or null; *folderExists tells a missing folder.
  const DirectoryEntry* Find(const std::string& folder, const std::string& name, bool* folderExists) {
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) listed = folders_.emplace(folder, List(folder)).first;
    *folderExists = listed->second.exists;
    auto entry = listed->second.entries.find(FoldFileNameCase(name));
    return entry == listed->second.entries.end() ? nullptr : &entry->second;
  }

 private:
  struct Listing {
    bool exists = false;
    std::map<std::string, DirectoryEntry> entries;
  };
  Listing List(const std::string& folder) {
    Listing listing;
    DirectoryEntry entry;
    OwnedSearch search(files_, (folder + "*").c_str(), &entry);
    if (!search.Open()) return listing;
    listing.exists = true;
    do {
      listing.entries[FoldFileNameCase(entry.name)] = entry;
    } while (search.Next(&entry));
    return listing;
  }
  FileSystem& files_;
  std::map<std::string, Listing> folders_;
};

// The name behind the last separator of a path.
std::string NameOf(const std::string& path, const std::string& folder) { return path.substr(folder.size()); }

// Whether the game holds a file at path once the earlier runs of the series
// are done.
bool ExistsAfterEarlierRuns(const RunPlan& plan, const std::string& path, FileSystem& files) {
  return (plan.start && PlacedAt(*plan.start, path)) || files.Exists(path.c_str());
}

void PlanFixedCopies(RunPlan& plan, FolderListings& listings, FileSystem& files) {
  std::string gameFolder = plan.gameDirectory + "\\";
  for (int i = 0; i < kFixedCopyCount; ++i) {
    PlannedCopy copy;
    copy.from = plan.patchFolder + kFixedCopies[i];
    copy.to = plan.paths.fixedTargets[i];
    copy.folder = gameFolder;
    bool patchFolderExists = false;
    const DirectoryEntry* source = listings.Find(plan.patchFolder, kFixedCopies[i], &patchFolderExists);
    if (source == nullptr || (source->attributes & kAttributeDirectory)) {
      copy.action = CopyAction::kSkipped;
      copy.reason = CopyReason::kNoSource;
    } else if (!GamePaths::Has(copy.to.c_str())) {
      copy.action = CopyAction::kSkipped;
      copy.reason = CopyReason::kPathTooLong;
    } else if (ExistsAfterEarlierRuns(plan, copy.to, files)) {
      copy.action = CopyAction::kSkipped;
      copy.reason = CopyReason::kAlreadyPresent;
    }
    if (source != nullptr) copy.bytes = source->size;
    plan.fixedCopies.push_back(copy);
  }
}

void PlanLooseFiles(RunPlan& plan, FolderListings& listings, FileSystem& files) {
  if (!GamePaths::Has(plan.paths.updateDirectory)) return;
  const bool haveArchive = GamePaths::Has(plan.paths.archive);
  WalkPatchTree(plan.patchFolder.c_str(), plan.paths.updateDirectory, files, [&](const DeploymentEntry& entry) {
    PlannedCopy copy;
    copy.from = entry.from;
    copy.to = entry.to;
    copy.folder = entry.destinationDirectory;
    copy.bytes = entry.size;
    bool folderExists = false;
    const DirectoryEntry* there = listings.Find(copy.folder, NameOf(copy.to, copy.folder), &folderExists);
    // A file an earlier run puts there (no run makes a folder), which is
    // writable as that run found its folder.
    DirectoryEntry earlier{};
    const PlacedFile* placed = plan.start ? PlacedAt(*plan.start, copy.to) : nullptr;
    const bool placedOnly = placed && there == nullptr;
    if (placed && folderExists && (there == nullptr || !(there->attributes & kAttributeDirectory))) {
      earlier.size = placed->size;
      there = &earlier;
    }
    if (!folderExists) {
      copy.action = CopyAction::kSkipped;
      copy.reason = CopyReason::kFolderMissing;
    } else if (there != nullptr && (there->attributes & kAttributeDirectory)) {
      copy.action = CopyAction::kRefused;
      copy.reason = CopyReason::kFolderInTheWay;
      copy.access = WriteAccess::kFailed;
    } else if (haveArchive && SamePath(entry.to, plan.paths.archive) && RejectedAsArchive(entry.from, files)) {
      copy.action = CopyAction::kRefused;
      copy.reason = CopyReason::kNotAnArchive;
    } else if (there != nullptr) {
      copy.action = CopyAction::kReplace;
      copy.replacedBytes = there->size;
      copy.access = placedOnly ? WriteAccess::kGranted : files.ProbeOpenForWriting(entry.to);
      if (copy.access == WriteAccess::kDenied) {
        copy.action = CopyAction::kRefused;
        copy.reason = CopyReason::kAccessDenied;
      }
    }
    plan.looseFiles.push_back(copy);
  });
}

WriteAccess AccessOf(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNone: return WriteAccess::kGranted;
    case OpenRefusal::kMissing: return WriteAccess::kMissing;
    case OpenRefusal::kAccessDenied: return WriteAccess::kDenied;
    case OpenRefusal::kSharingViolation: return WriteAccess::kHeld;
    case OpenRefusal::kOther: break;
  }
  return WriteAccess::kFailed;
}

// The length of a file, opened for reading as the archive's own open opens
// it: only its size is wanted, so its records are not walked. -1 where it
// does not open.
std::int64_t LengthOf(const char* path, FileSystem& files) {
  OwnedFile file(files, files.OpenExclusiveRead(path));
  return file.Open() ? files.FileSize(file.get()) : -1;
}

// The game's archive's length as the earlier runs of a series leave it; -1
// when it cannot be told.

std::int64_t LengthLeftBy(const GameState& earlier, const GamePaths& paths, FileSystem& files) {
  if (earlier.merged) return earlier.layout.length;
  return LengthOf(earlier.archiveFile.empty() ? paths.archive : earlier.archiveFile.c_str(), files);
}

// The archive the plan read, opened again for writing without sharing, as
// the run opens it, with the index and end of the read: its records are not
// walked again unless it is no longer the file that was read. False with
// diagnosis saying why where it does not open for writing.
bool OpenForWriting(ArchiveFile& read, ArchiveFile& writable, const char* path, ArchiveDiagnosis* diagnosis) {
  // The read's handle first: opened without sharing, it would stand in the way.
  const std::int64_t length = read.files.FileSize(read.handle());
  read.CloseFile();
  bool opened = false;
  const bool front = writable.OpenWithoutRecords(path, opened, diagnosis);
  if (!opened) return false;
  const bool same = front && writable.header.recordBlockOffset == read.header.recordBlockOffset &&
                    writable.header.fileInfoOffset == read.header.fileInfoOffset &&
                    writable.recordBlock.size == read.recordBlock.size &&
                    writable.recordBlock.count == read.recordBlock.count &&
                    writable.fileInfoSize == read.fileInfoSize &&
                    std::equal(read.fileInfoData, read.fileInfoData + read.fileInfoSize, writable.fileInfoData) &&
                    writable.files.FileSize(writable.handle()) == length;
  if (same) {
    writable.index = std::move(read.index);
    writable.endOffset = read.endOffset;
    writable.files.Seek(writable.handle(), writable.endOffset);
    return true;
  }
  // Changed since it was read: read again, as the run would.
  writable.Close();
  writable.indexOnly = read.indexOnly;
  const bool valid = writable.Open(path, opened, diagnosis);
  writable.indexOnly = nullptr;
  return valid;
}

// The archive as the run opens it: for writing, without sharing. Held by
// another program, it is read beside its holder where the plan asks for it.
// Behind earlier runs of a series it is the file they leave, with the
// records their merges append. The base is checked here too: from this
// open, which then indexes the keys the check asks after as well, where the
// plan opens the archive to merge into, so that a run reads the archive's
// headers once; from the game's archive alone where it does not.
void PlanArchive(RunPlan& plan, FileSystem& files, HeldFiles held, bool holdArchive, bool ignoreBase) {
  const PlannedCopy* shipped = plan.ArchiveReplacement();
  const bool checksBase = GamePaths::Has(plan.paths.archive) && plan.patchHasRecords && !shipped;
  if (!checksBase) CheckBase(plan, files, ignoreBase);
  // Without records the run never opens it.
  if (!GamePaths::Has(plan.paths.archive) || !plan.patchHasRecords) return;
  const GameState* earlier = plan.start.get();
  plan.archiveSource = shipped                                     ? shipped->from
                       : earlier && !earlier->archiveFile.empty() ? earlier->archiveFile
                                                                  : std::string(plan.paths.archive);
  const bool replaced = plan.archiveSource != plan.paths.archive;
  const bool afterMerge = !shipped && earlier && earlier->merged;

  auto kept = std::make_shared<ArchiveFile>(files);
  ArchiveFile& archive = *kept;
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  // The merge asks only after the patch's keys, the base's check after the
  // keys the patch needs: the archive's others are checked, not indexed.
  KeyIndex baseKeys;
  if (checksBase) AddBaseKeys(plan, ignoreBase, &baseKeys);
  if (baseKeys.Size() > 0) {
    plan.patch->index.Traverse([&baseKeys](const RecordKey& key, std::int32_t) { baseKeys.SetOffset(key, 0); });
    baseKeys.Settle();
  }
  const KeyFilter patchKeys(baseKeys.Size() > 0 ? baseKeys : plan.patch->index);
  archive.indexOnly = &patchKeys;
  // Every archive is read first. The game's is opened for writing, as the
  // run opens it, only where the merge writes: a game that has every record
  // already, in an archive its merge would write back byte for byte, is
  // only read, whoever holds it and whatever its permissions. A refusal
  // says why: no permission is no running game.
  bool valid = archive.OpenReadOnly(plan.archiveSource.c_str(), opened, replaced ? nullptr : &diagnosis);
  plan.archiveAccess = replaced ? files.ProbeOpenForWriting(plan.paths.archive)
                       : opened ? WriteAccess::kGranted
                                : AccessOf(diagnosis.refusal);
  plan.archiveHeld = !replaced && plan.archiveAccess == WriteAccess::kHeld;
  // Held by another program, it is read beside its holder, as it stands:
  // for a plan that is only shown, and for a run that may not need it.
  SharedReadFiles shared(files);
  ArchiveFile asItStands(shared);
  asItStands.indexOnly = &patchKeys;
  ArchiveFile* read = &archive;
  if (plan.archiveHeld) {
    read = &asItStands;
    valid = asItStands.OpenReadOnly(plan.archiveSource.c_str(), opened, nullptr);
  }
  if (checksBase) CheckBase(plan, files, ignoreBase, valid ? read : nullptr);
  if (opened) plan.archiveSizeBefore = afterMerge ? earlier->layout.length : files.FileSize(read->handle());
  std::shared_ptr<ArchiveFile> writable;
  if (!opened) {
    plan.archive = ArchiveState::kRefused;
  } else if (!valid || !read->Rewritable()) {
    plan.archive = ArchiveState::kInvalid;
  } else {
    plan.archive = ArchiveState::kValid;
    try {
      plan.merge = afterMerge ? PlanMerge(*plan.patch, *read, earlier->appendedKeys, earlier->layout)
                              : PlanMerge(*plan.patch, *read);
    } catch (const std::bad_alloc&) {
      plan.mergeOutOfMemory = true;
    }
    if (!plan.mergeOutOfMemory && plan.merge.fitsLimit) {
      plan.archiveSizeAfter = plan.merge.sizes.after;
      plan.archivePeakSize = plan.merge.sizes.peak;
      plan.archiveUntouched = !replaced && plan.merge.writesNothing;
      // A plan refused already never writes.
      if (!replaced && !plan.archiveUntouched && !plan.archiveHeld && !plan.Refused()) {
        writable = std::make_shared<ArchiveFile>(files);
        if (!OpenForWriting(archive, *writable, plan.archiveSource.c_str(), &diagnosis)) {
          plan.archiveAccess = AccessOf(diagnosis.refusal);
          plan.archiveHeld = plan.archiveAccess == WriteAccess::kHeld;
          writable.reset();
        }
      }
      // Behind earlier runs the file is not yet what this run will merge
      // into: the run opens it itself.
      if (writable && !earlier && holdArchive) plan.archiveOpen = writable;
    }
  }
  // Where the run must write and cannot have the file, the plan tells the
  // refusal of the run's own open; only a plan that is only shown keeps
  // what it read beside a holder.
  const bool refusedWriting = !writable && !plan.Refused() && plan.archive == ArchiveState::kValid &&
                              !plan.archiveUntouched &&
                              !replaced && plan.merge.fitsLimit && !plan.mergeOutOfMemory;
  if (refusedWriting && !(plan.archiveHeld && held == HeldFiles::kReadShared)) {
    plan.archive = ArchiveState::kRefused;
    plan.merge = MergePlan();
    plan.archiveSizeBefore = plan.archiveSizeAfter = plan.archivePeakSize = -1;
  }
  if (plan.archiveUntouched) plan.archiveHeld = false;
  archive.indexOnly = nullptr;
  archive.Close();
  asItStands.Close();
  if (plan.archiveSizeAfter < 0) plan.archiveSizeAfter = plan.archiveSizeBefore;
  if (replaced && plan.archiveSizeBefore >= 0) {
    // The size before the run is the game's own archive's.
    plan.archiveSizeBefore = earlier ? LengthLeftBy(*earlier, plan.paths, files) : LengthOf(plan.paths.archive, files);
  }
}

// Whether a copy renames a new file over the one there, whose units then
// come free. One made in place writes into the old file and frees nothing
// apart; the game's archive replaced whole is netted in its growth.
bool FreesReplacedFile(const RunPlan& plan, const PlannedCopy& copy, FileSystem& files) {
  if (copy.action != CopyAction::kReplace && copy.action != CopyAction::kSame) return false;
  if (CopiesInPlace(copy.to, files.PathCharacters())) return false;
  return !GamePaths::Has(plan.paths.archive) || !SamePath(copy.to.c_str(), plan.paths.archive);
}

void PlanWrites(RunPlan& plan, FileSystem& files) {
  plan.writes.clear();
  for (const std::vector<PlannedCopy>* copies : {&plan.fixedCopies, &plan.looseFiles})
    for (const PlannedCopy& copy : *copies)
      if (copy.Made() || copy.reason == CopyReason::kAccessDenied)
        plan.writes.push_back({copy.folder, copy.bytes, FreesReplacedFile(plan, copy, files) ? copy.replacedBytes : 0});
  if (plan.archivePeakSize > plan.archiveSizeBefore && plan.archiveSizeBefore >= 0 && !plan.archiveHeld) {
    std::string folder = std::string(plan.paths.updateDirectory) + "Data\\";
    plan.writes.push_back({folder, plan.archivePeakSize - plan.archiveSizeBefore, 0, true});
  }
}

}  // namespace

RunOutcome PatchFileOutcome(const RunPlan& plan, FileSystem& files) {
  // Read beside its holder: the run's own open fails.
  const PatchFileState state = plan.patchHeld ? PatchFileState::kUnreadable : plan.patchState;
  switch (state) {
    case PatchFileState::kUnreadable: {
      char full[kPathSize];
      std::string path = plan.patchFolder + kPatchRecordName;
      if (!files.FullPath(path.c_str(), full, sizeof full)) std::snprintf(full, sizeof full, "%s", path.c_str());
      return MakeOutcome(OutcomeKind::kPatchUnreadable, full);
    }
    case PatchFileState::kOutOfMemory: return MakeOutcome(OutcomeKind::kOutOfMemory);
    case PatchFileState::kMissing:
    case PatchFileState::kScanned: break;
  }
  return MakeOutcome(OutcomeKind::kDone);
}

namespace {

// Whether the volumes the run writes to have the room, each file taking
// whole units. Folders on one volume add up. The copies are all staged
// beside the files they replace before any is renamed over one; only then
// do the replaced files' units come free, for the archive's growth. A run
// that keeps a receipt keeps each replaced file by a hard link, whose units
// stay taken.
// Earlier runs of a series take their room first.
bool EnoughSpace(const RunPlan& plan, FileSystem& files) {
  struct Need {
    VolumeSpace space;
    std::int64_t copies = 0;
    std::int64_t freed = 0;
    std::int64_t later = 0;
    std::int64_t taken = 0;
  };
  std::map<std::uint64_t, Need> volumes;
  std::map<std::string, std::uint64_t> folderVolume;
  // The volume of the folder, or null when it cannot tell its room.
  auto needOf = [&](const std::string& folder) -> Need* {
    auto known = folderVolume.find(folder);
    if (known == folderVolume.end()) {
      VolumeSpace space;
      if (!files.FreeSpace(folder.c_str(), &space)) return nullptr;
      known = folderVolume.emplace(folder, space.volume).first;
      volumes.emplace(space.volume, Need{space});
    }
    return &volumes[known->second];
  };
  auto units = [](const Need& need, std::int64_t bytes) {
    const std::int64_t unit = std::max<std::int64_t>(need.space.unit, 1);
    return (bytes + unit - 1) / unit * unit;
  };
  for (const PlannedWrite& write : plan.writes) {
    // A volume that cannot tell its room is not held against the run.
    Need* need = needOf(write.folder);
    if (!need) continue;
    (write.afterCopies ? need->later : need->copies) += units(*need, write.bytes);
    if (!plan.receipt) need->freed += units(*need, write.frees);
  }
  if (plan.start)
    for (const TakenRoom& room : plan.start->taken)
      if (Need* need = needOf(room.folder)) need->taken += units(*need, room.bytes) - units(*need, room.frees);
  for (const auto& volume : volumes) {
    const Need& need = volume.second;
    if (need.copies + std::max<std::int64_t>(need.later - need.freed, 0) > need.space.freeBytes - need.taken)
      return false;
  }
  return true;
}

// The first file or folder the run writes that refuses it for want of
// permission: the archive, the folders copies go into (a probe name made
// and removed in each), the files they replace. Empty when none.
std::string FirstRefusal(RunPlan& plan, FileSystem& files) {
  if (plan.archiveAccess == WriteAccess::kDenied) return plan.paths.archive;
  std::vector<std::string> probed;
  TemporaryNamer namer;
  for (std::vector<PlannedCopy>* copies : {&plan.fixedCopies, &plan.looseFiles}) {
    for (PlannedCopy& copy : *copies) {
      if (!copy.Made() && copy.reason != CopyReason::kAccessDenied) continue;
      if (std::find(probed.begin(), probed.end(), copy.folder) == probed.end()) {
        probed.push_back(copy.folder);
        char name[kTemporaryNameLength + 1];
        namer.Next(name);
        if (files.ProbeNewFile((copy.folder + name).c_str()) == WriteAccess::kDenied) {
          std::string folder = copy.folder;
          if (folder.size() > 1) folder.pop_back();  // the folder itself, without its separator
          return folder;
        }
      }
      if (copy.reason == CopyReason::kAccessDenied) return copy.to;
    }
  }
  return std::string();
}

bool NothingToPatch(const RunPlan& plan) {
  if (plan.patchState != PatchFileState::kMissing || !plan.looseFiles.empty()) return false;
  for (const PlannedCopy& copy : plan.fixedCopies)
    if (copy.reason != CopyReason::kNoSource) return false;
  return true;
}

}  // namespace

void RunPlan::Refuse(const RunOutcome& why) {
  if (Refused()) return;
  refusal = why;
  foreseen = why;
}

const char* RunPlan::FirstFailedCopy() const {
  for (const PlannedCopy& copy : looseFiles)
    if (copy.Fails()) return copy.to.c_str();
  return "";
}

const PlannedCopy* RunPlan::ArchiveReplacement() const {
  if (!GamePaths::Has(paths.archive)) return nullptr;
  const PlannedCopy* last = nullptr;
  for (const PlannedCopy& copy : looseFiles)
    if (copy.Made() && SamePath(copy.to.c_str(), paths.archive)) last = &copy;
  return last;
}

const PlannedCopy* RunPlan::RejectedArchive() const {
  for (const PlannedCopy& copy : looseFiles)
    if (copy.reason == CopyReason::kNotAnArchive) return &copy;
  return nullptr;
}

bool RunPlan::Appends() const {
  return !Refused() && archive == ArchiveState::kValid && merge.fitsLimit && !mergeOutOfMemory;
}

bool RunPlan::ArchiveStepSettled(RunOutcome* outcome) const {
  if (!patchHasRecords || patchHeld) {
    *outcome = patchFileOutcome;
    return true;
  }
  // An archive whose failure text could not name it whole is not opened.
  char text[kMessageSize];
  if (!GamePaths::Has(paths.archive) ||
      !FormatOutcome(MakeOutcome(OutcomeKind::kArchiveNotOpened, paths.archive), text)) {
    *outcome = MakeOutcome(OutcomeKind::kArchiveInvalid);
    return true;
  }
  return false;
}

RunOutcome RunPlan::ForeseenArchiveStep() const {
  RunOutcome settled;
  if (ArchiveStepSettled(&settled)) return settled;
  RunOutcome notOpened = MakeOutcome(OutcomeKind::kArchiveNotOpened, paths.archive);
  if (archiveHeld) return notOpened;
  switch (archive) {
    case ArchiveState::kRefused: return notOpened;
    case ArchiveState::kInvalid:
    case ArchiveState::kNotOpened: return MakeOutcome(OutcomeKind::kArchiveInvalid);
    case ArchiveState::kValid: break;
  }
  if (mergeOutOfMemory) return MakeOutcome(OutcomeKind::kOutOfMemory);
  if (!merge.fitsLimit) return MakeOutcome(OutcomeKind::kArchiveTooLarge);
  if (merge.stop == MergeStop::kPatchCutShort) return MakeOutcome(OutcomeKind::kPatchDamaged);
  return MakeOutcome(OutcomeKind::kDone);
}

GameState RunPlan::StateAfter() const {
  GameState state = start ? *start : GameState{};
  // A run that does not begin writes nothing.
  if (Refused()) return state;
  for (const std::vector<PlannedCopy>* copies : {&fixedCopies, &looseFiles})
    for (const PlannedCopy& copy : *copies)
      if (copy.Made()) state.placed.push_back({copy.to, copy.bytes});
  // The copies stay; the archive keeps its growth, not what the merge
  // staged; the receipt keeps the files it replaces, by a link.
  for (const PlannedWrite& write : writes)
    state.taken.push_back({write.folder,
                           write.afterCopies ? std::max<std::int64_t>(archiveSizeAfter - archiveSizeBefore, 0)
                                             : write.bytes,
                           receipt ? 0 : write.frees});
  if (const PlannedCopy* shipped = ArchiveReplacement()) {
    state.archiveFile = shipped->from;
    state.merged = false;
    state.appendedKeys.clear();
  }
  if (!Appends() || archiveHeld || patchHeld) return state;
  std::vector<RecordKey> appended;
  for (const MergeEntry& entry : merge.entries)
    if (!entry.present && &entry != merge.StopEntry()) appended.push_back(entry.key);
  std::vector<RecordKey> keys;
  keys.reserve(state.appendedKeys.size() + appended.size());
  std::merge(state.appendedKeys.begin(), state.appendedKeys.end(), appended.begin(), appended.end(),
             std::back_inserter(keys));
  state.appendedKeys = std::move(keys);
  // The commit writes the file-info block behind the new records and cuts
  // off whatever the merge staged.
  state.layout.endOffset = merge.recordsEnd;
  state.layout.fileInfoOffset = merge.recordsEnd;
  state.layout.fileInfoSize = merge.finalEnd - merge.recordsEnd - kFileInfoHeaderSize;
  state.layout.length = merge.sizes.after;
  state.layout.original = merge.sizes.after;
  state.merged = true;
  return state;
}

const PlacedFile* PlacedAt(const GameState& state, const std::string& path) {
  for (auto placed = state.placed.rbegin(); placed != state.placed.rend(); ++placed)
    if (SamePath(placed->path.c_str(), path.c_str())) return &*placed;
  return nullptr;
}

RunOutcome EndOfRun(const RunOutcome& archiveStep, bool archiveRejected, const char* firstFailedCopy) {
  if (archiveStep.kind != OutcomeKind::kDone) return archiveStep;
  if (archiveRejected) return MakeOutcome(OutcomeKind::kPatchDamaged);
  if (firstFailedCopy != nullptr && firstFailedCopy[0] != '\0')
    return MakeOutcome(OutcomeKind::kGameFilesFailed, firstFailedCopy);
  return archiveStep;
}

void CheckBeforeFirstWrite(RunPlan& plan, FileSystem& files) {
  if (plan.Refused()) return;
  // In this order: the first that refuses is the run's refusal.
  std::string refused;
  if (NothingToPatch(plan)) {
    plan.Refuse(MakeOutcome(OutcomeKind::kNothingToPatch));
  } else if (!(refused = FirstRefusal(plan, files)).empty()) {
    plan.Refuse(MakeOutcome(OutcomeKind::kAccessDenied, refused.c_str()));
  } else if (!EnoughSpace(plan, files)) {
    plan.Refuse(MakeOutcome(OutcomeKind::kNotEnoughSpace, plan.gameDirectory.c_str()));
  }
  if (plan.Refused()) return;
  plan.foreseen = EndOfRun(plan.ForeseenArchiveStep(), plan.RejectedArchive() != nullptr, plan.FirstFailedCopy());
}

RunPlan PlanRun(const GamePaths& paths, const char* patchFolder, FileSystem& files, HeldFiles held,
                ReceiptIntent receipt, std::shared_ptr<const GameState> start, bool holdArchive,
                bool ignoreBase) {
  RunPlan plan;
  plan.paths = paths;
  plan.patchFolder = patchFolder;
  plan.start = std::move(start);
  // The game directory is what the update directory's path begins with.
  std::string update = paths.updateDirectory;
  const std::size_t suffix = sizeof "\\New\\" - 1;
  plan.gameDirectory = update.size() >= suffix ? update.substr(0, update.size() - suffix) : std::string();

  FolderListings listings(files);
  PlanFixedCopies(plan, listings, files);
  PlanLooseFiles(plan, listings, files);
  CheckPatchFiles(plan, files);

  plan.patch.reset(new PatchStream);
  // The patch folder's own, wherever the current directory is: ".\\Data.tmp"
  // for the worker's ".\\".
  const std::string patchRecords = plan.patchFolder + kPatchRecordName;
  if (held == HeldFiles::kReadShared) {
    // Asked before the plan's own open, which would stand in the way on Windows.
    OwnedFile alone(files, files.OpenExclusiveRead(patchRecords.c_str()));
    if (!alone.Open()) plan.patchHeld = files.LastOpenRefusal() == OpenRefusal::kSharingViolation;
  }
  // The receipt's name of the patch, and the hash its manifest lists, are
  // read with the scan, before the first write: the file is read once for
  // all three, and the merge's own reads never compete with them.
  const bool identify = receipt == ReceiptIntent::kKept || ManifestListsPatchRecords(plan);
  plan.patchHasRecords = plan.patch->Open(files, plan.patchHeld, identify, patchRecords.c_str());
  plan.patchState = plan.patch->state();
  plan.patchKeys = plan.patch->index.Size();
  plan.ignoredPatchBytes = plan.patch->IgnoredBytes();
  if (!plan.patchHasRecords || plan.patchHeld) plan.patchFileOutcome = PatchFileOutcome(plan, files);
  CheckPatchRecords(plan);
  PlanArchive(plan, files, held, holdArchive, ignoreBase);
  PlanWrites(plan, files);
  CheckBeforeFirstWrite(plan, files);
  return plan;
}

void MarkSameFiles(RunPlan& plan, FileSystem& files) {
  for (PlannedCopy& copy : plan.looseFiles) {
    if (copy.action != CopyAction::kReplace) continue;
    bool readable = false;
    if (SameFileContent(files, copy.from, copy.to, &readable)) copy.action = CopyAction::kSame;
  }
}

const char* CopyActionName(CopyAction action) {
  switch (action) {
    case CopyAction::kCopy: return "copy";
    case CopyAction::kReplace: return "replace";
    case CopyAction::kSame: return "same";
    case CopyAction::kSkipped: return "skip";
    case CopyAction::kRefused: return "fail";
  }
  return "";
}

const char* CopyReasonText(CopyReason reason) {
  switch (reason) {
    case CopyReason::kNone: return "";
    case CopyReason::kFolderMissing: return "its destination folder is missing";
    case CopyReason::kAlreadyPresent: return "already there";
    case CopyReason::kNoSource: return "not in the patch folder";
    case CopyReason::kPathTooLong: return "the destination path is too long";
    case CopyReason::kFolderInTheWay: return "a directory of that name is in the way";
    case CopyReason::kNotAnArchive: return "not a valid archive: the game's archive is kept";
    case CopyReason::kAccessDenied: return "the file there refuses writing";
    case CopyReason::kAlreadyPatched: return "the patch is in the game already, and this file holds its bytes";
    case CopyReason::kNotTheBase: return "the patch is in the game already, and this file was changed since: left alone";
  }
  return "";
}

}  // namespace halvint
