#include "cli/patch_plan.h"

#include <algorithm>
#include <map>
#include <new>

#include "archive/archive_file.h"
#include "cli/host.h"
#include "patch/copy_patch_tree.h"
#include "patch/archive_diff.h"
#include "patch/deployment.h"
#include "patch/game_diff.h"
#include "patch/game_paths.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/progress_state.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

// Passes reads through and refuses every change, so that a plan cannot touch
// the files it looks at, whatever the core's readers do on the way. Opening
// the archive for writing is passed through: it changes nothing by itself
// and decides, as in the real run, whether the archive can be had at all.
// Reads share the file with whoever has it open, a running game too.
class ReadOnlyFiles final : public FileSystemWrapper {
 public:
  explicit ReadOnlyFiles(FileSystem& target) : FileSystemWrapper(target) {}
  FileHandle OpenExclusiveRead(const char* path) override { return OpenSharedRead(path); }
  bool Write(FileHandle, const void*, std::uint32_t, std::uint32_t* transferred) override {
    *transferred = 0;
    return false;
  }
  bool Flush(FileHandle) override { return false; }
  // Clearing the marks of the patch record file only widens what may be done
  // with it; the plan reads it as it is.
  bool SetAttributesNormal(const char*) override { return true; }
  bool SetFileEnd(FileHandle, std::int32_t) override { return false; }
  bool DuplicateFile(const char*, const char*, bool) override { return false; }
  bool RenameFile(const char*, const char*, bool) override { return false; }
  bool RemoveFile(const char*) override { return false; }
  // Whether apply, which reads the file without sharing it, could open it now.
  bool OpensAlone(const char* path) {
    FileHandle handle = FileSystemWrapper::OpenExclusiveRead(path);
    if (handle == kInvalidFileHandle) return false;
    Close(handle);
    return true;
  }
};

class ScopedReadOnlyFiles {
 public:
  ScopedReadOnlyFiles() : guard_(Files()), previous_(SetFiles(&guard_)) {}
  ~ScopedReadOnlyFiles() { SetFiles(previous_); }
  ReadOnlyFiles& files() { return guard_; }

 private:
  ReadOnlyFiles guard_;
  FileSystem* previous_;
};

void PlanFixedCopies(const GamePaths& paths, PatchPlan* plan) {
  for (int i = 0; i < kFixedCopyCount; ++i) {
    const FixedCopy& copy = kFixedCopies[i];
    const char* target = paths.fixedTargets[i];
    PlannedFixedCopy planned{copy.source, target, PlannedFixedCopy::kCopy};
    if (!GamePaths::Has(target)) {
      planned.action = PlannedFixedCopy::kPathTooLong;
    } else if (!Files().Exists(copy.source) || IsDirectory(copy.source)) {
      planned.action = PlannedFixedCopy::kNoSource;
    } else if (Files().Exists(target)) {
      planned.action = PlannedFixedCopy::kAlreadyPresent;
    }
    plan->fixedCopies.push_back(planned);
  }
}

// What the destination folders hold, each listed once through the seam:
// whether a name is there, as a folder, or marked read-only.
class DestinationFolders {
 public:
  // The entry's attributes, or false when the name is not in the folder.
  // *folderExists tells a missing folder.
  bool Find(const std::string& folder, const std::string& name, bool* folderExists, std::uint32_t* attributes) {
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) listed = folders_.emplace(folder, List(folder)).first;
    *folderExists = listed->second.exists;
    auto entry = listed->second.entries.find(Fold(name));
    if (entry == listed->second.entries.end()) return false;
    *attributes = entry->second;
    return true;
  }

 private:
  struct Listing {
    bool exists = false;
    std::map<std::string, std::uint32_t> entries;
  };
  // One spelling per name as the system finds it (on Windows whatever the case).
  static std::string Fold(const std::string& name) { return FoldFileNameCase(name); }
  static Listing List(const std::string& folder) {
    Listing listing;
    DirectoryEntry entry;
    FindHandle search = Files().FindFirst((folder + "*").c_str(), &entry);
    if (search == kInvalidFindHandle) return listing;
    listing.exists = true;
    do {
      listing.entries[Fold(entry.name)] = entry.attributes;
    } while (Files().FindNext(search, &entry));
    Files().FindClose(search);
    return listing;
  }
  std::map<std::string, Listing> folders_;
};

void PlanLooseFiles(const char* updateDirectory, PatchPlan* plan) {
  DestinationFolders folders;
  WalkPatchTree(".\\", updateDirectory, [plan, &folders](const DeploymentEntry& entry) {
    PlannedLooseFile planned{entry.from, entry.to, PlannedLooseFile::kCopy, std::string()};
    std::string folder = entry.destinationDirectory;
    std::string name = std::string(entry.to).substr(folder.size());
    bool folderExists = false;
    std::uint32_t attributes = 0;
    bool present = folders.Find(folder, name, &folderExists, &attributes);
    if (!folderExists) {
      planned.action = PlannedLooseFile::kFail;
      planned.quiet = true;
      planned.reason = "missing destination directory " + DisplayPath(folder);
    } else if (present && (attributes & kAttributeDirectory)) {
      planned.action = PlannedLooseFile::kFail;
      planned.reason = "a directory of that name is in the way";
    } else if (present && (attributes & kAttributeReadOnly)) {
      planned.action = PlannedLooseFile::kFail;
      planned.reason = "the file there is read-only";
    } else if (present) {
      planned.action = PlannedLooseFile::kReplace;
      bool readable = false;
      planned.same = SameFileContent(entry.from, entry.to, &readable);
    }
    plan->looseFiles.push_back(planned);
  });
}

// The keys the archive holds whose records differ from the patch's. Only
// these records' data is read, the archive's and the patch's side by side.
void MarkKeptRecords(const PatchStream& patch, const ArchiveFile& archive, const MergePlan& merge, PatchPlan* plan) {
  try {
    RecordComparer compare(patch.handle, archive.handle);
    for (const MergeEntry& entry : merge.entries) {
      std::int32_t offset = -1;
      if (!entry.present || !archive.index.Find(entry.key, &offset)) continue;
      RecordHeader ours, theirs;
      bool readable = false;
      if (compare.Same(entry.patchOffset, offset, &ours, &theirs, &readable)) continue;
      if (!readable) {
        // A damaged record the merge never reads is no concern of apply's.
        plan->keptUnknown = "the patch record of key " + KeyToHex(entry.key) + " cannot be read whole";
        continue;
      }
      plan->keptDiffering.push_back({entry.key, ours.length, theirs.length});
    }
  } catch (const std::bad_alloc&) {
    plan->keptUnknown = "out of memory while comparing records";
  }
}

// The worker's own merge plan, told: nothing of the records' data is read
// for it.
void TellMerge(const PatchStream& patch, const ArchiveFile& archive, PatchPlan* plan) {
  MergePlan merge;
  try {
    merge = PlanMerge(patch, archive);
  } catch (const std::bad_alloc&) {
    plan->mergeStops = true;
    plan->stopReason = "out of memory";
    return;
  }
  plan->alreadyPresent = merge.present;
  MarkKeptRecords(patch, archive, merge, plan);
  for (const MergeEntry& entry : merge.entries)
    if (!entry.present && entry.archiveOffset >= 0)
      plan->append.push_back({entry.key, entry.span - kRecordHeaderSize, entry.archiveOffset});
  if (const MergeEntry* stop = merge.StopEntry()) {
    plan->mergeStops = true;
    plan->stopKey = stop->key;
    plan->stopReason = merge.stop == MergeStop::kPatchCutShort
                           ? "the patch record cannot be read whole (damaged or cut short)"
                           : "the archive would grow past 2 GiB, which its offsets cannot address; "
                             "the merge would not be begun";
  } else if (!merge.fitsLimit) {
    plan->mergeStops = true;
    plan->stopReason = "the file-info block would not fit below 2 GiB behind the new records; "
                       "the merge would not be begun";
  }
  if (!merge.fitsLimit) {
    // Decided before anything is read or written: the archive stays as it is.
    plan->archiveTooLarge = true;
    plan->append.clear();
    plan->archiveSizeAfter = plan->archiveSizeBefore;
    return;
  }
  // The merge never shortens the file below the length it had before the
  // merge; a merge cut short earlier left a trailer that records that length.
  std::int64_t before = Files().FileSize(archive.handle);
  std::int32_t recorded = 0;
  if (FindMergeTrailer(archive, &recorded)) before = recorded;
  plan->archiveSizeAfter = before < 0 ? -1 : std::max(before, merge.finalEnd);
}

}  // namespace

bool LooksLikePatchRecords(FileHandle handle) {
  std::uint8_t bytes[kRecordHeaderSize];
  std::uint32_t got = 0;
  if (!Files().ReadAt(handle, 0, bytes, kRecordHeaderSize, &got) || got != kRecordHeaderSize) return false;
  return IsValidRecordHeader(DecodeRecordHeader(bytes));
}

std::string KeyToHex(const RecordKey& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : key.bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

PatchPlan PlanPatch(const std::string& gameDirectory) {
  ScopedReadOnlyFiles readOnly;
  PatchPlan plan;
  plan.gameDirectory = gameDirectory;
  plan.patchFolder = CurrentDirectory();
  plan.status = kStatusDone;

  const GamePaths paths = BuildGamePaths(gameDirectory.c_str());
  bool haveArchivePath = GamePaths::Has(paths.archive);
  if (haveArchivePath) {
    plan.archivePath = paths.archive;
    plan.archiveSizeBefore = FileSizeByName(paths.archive);
  }

  PlanFixedCopies(paths, &plan);
  if (GamePaths::Has(paths.updateDirectory)) PlanLooseFiles(paths.updateDirectory, &plan);
  for (PlannedLooseFile& file : plan.looseFiles) {
    if (haveArchivePath && halvint::SamePath(file.to.c_str(), plan.archivePath.c_str()) &&
        RejectedAsArchive(file.from.c_str())) {
      file.action = PlannedLooseFile::kFail;
      file.reason = "not a valid archive: the game's archive is kept";
      file.quiet = true;
      plan.archiveRejected = file.from;
    } else if (file.action != PlannedLooseFile::kFail && haveArchivePath &&
               halvint::SamePath(file.to.c_str(), plan.archivePath.c_str())) {
      plan.archiveReplacedBy = file.from;
    }
  }
  for (const PlannedLooseFile& file : plan.looseFiles)
    if (plan.firstFailedCopy.empty() && file.action == PlannedLooseFile::kFail && !file.quiet)
      plan.firstFailedCopy = file.to;
  // The archive step's failure says most, then a refused archive, then the first copy.
  if (!plan.archiveRejected.empty() || !plan.firstFailedCopy.empty()) plan.status = kStatusFailed;

  // Asked before the plan's own open, which would stand in the way on Windows.
  const bool patchAlone = readOnly.files().OpensAlone(kPatchRecordFile);
  PatchStream patch;
  plan.patchHasRecords = patch.Open();
  plan.patchKeys = patch.index.Size();
  plan.ignoredPatchBytes = patch.IgnoredBytes();
  switch (patch.state()) {
    case PatchFileState::kMissing: plan.patchRecordFile = "missing"; break;
    case PatchFileState::kUnreadable: plan.patchRecordFile = "unreadable"; break;
    case PatchFileState::kOutOfMemory: plan.patchRecordFile = "out-of-memory"; break;
    case PatchFileState::kScanned: plan.patchRecordFile = plan.patchHasRecords ? "records" : "no-valid-record"; break;
  }
  if (plan.patchHasRecords && !patchAlone) {
    // Read beside its holder; apply, which takes it to itself, would fail.
    plan.patchRecordFile = "in-use";
    plan.status = kStatusFailed;
  }
  if (!plan.patchHasRecords) {
    if (patch.state() == PatchFileState::kUnreadable || patch.state() == PatchFileState::kOutOfMemory)
      plan.status = kStatusFailed;
    patch.Close();
    plan.archiveSizeAfter = plan.archiveSizeBefore;
    return plan;
  }
  if (!haveArchivePath) {
    plan.archiveFailure = "the game directory is too long for the archive's path";
    plan.status = kStatusFailed;
    return plan;
  }

  const std::string source = plan.archiveReplacedBy.empty() ? plan.archivePath : plan.archiveReplacedBy;
  ArchiveFile archive;
  bool opened = false;
  plan.archiveValid = archive.Open(source.c_str(), opened);
  plan.archiveOpened = opened;
  if (!plan.archiveValid) {
    archive.Close();
    if (opened) {
      // The same rules again, this time saying which one failed.
      ArchiveFile diagnosed;
      bool reopened = false;
      ArchiveDiagnosis diagnosis;
      diagnosed.OpenReadOnly(source.c_str(), reopened, &diagnosis);
      plan.archiveFailure = diagnosis.failure.empty() ? "the archive does not validate" : diagnosis.failure;
    } else {
      plan.archiveFailure = OpenFailureReason(source, true);
      // Held by another program: apply would refuse it, and the rest of the
      // plan is read from the archive as it stands.
      plan.archiveValid = archive.OpenReadOnly(source.c_str(), opened, nullptr);
    }
    plan.status = kStatusFailed;
    if (plan.archiveValid) {
      TellMerge(patch, archive, &plan);
      archive.Close();
      patch.Close();
      return plan;
    }
    archive.Close();
    plan.archiveSizeAfter = plan.archiveSizeBefore;
    return plan;
  }

  TellMerge(patch, archive, &plan);
  if (plan.mergeStops) plan.status = kStatusFailed;
  archive.Close();
  patch.Close();
  return plan;
}

}  // namespace halvint::cli
