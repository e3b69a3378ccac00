#include "patch/receipt/run_receipt.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>
#include <set>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/deployment.h"
#include "patch/file_digest.h"
#include "patch/game_paths.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/run_plan.h"
#include "patch/temporary_name.h"
#include "platform/owned_file.h"

namespace halvint {
std::vector<RecordKey> KeysToAppend(const MergePlan& merge) {
  std::vector<RecordKey> keys;
  for (const MergeEntry& entry : merge.entries)
    if (!entry.present && &entry != merge.StopEntry()) keys.push_back(entry.key);
  return keys;
}

namespace {

// The digest of the loose files a receipt names, each by its path and the
// bytes it is to hold, in the receipt's order.
Sha256Digest LooseFileList(const std::vector<ChangedFile>& files) {
  Sha256 list;
  for (const ChangedFile& file : files) {
    if (file.kind != ChangedFileKind::kLooseFile) continue;
    list.Update(file.path.data(), file.path.size());
    list.Update("", 1);
    list.Update(file.written.data(), file.written.size());
  }
  return list.Finish();
}

}  // namespace

RunReceipt::RunReceipt(const std::string& gameDirectory, FileSystem& files)
    : gameDirectory_(gameDirectory), files_(files), store_(gameDirectory, files) {}

bool RunReceipt::Fail(const std::string& problem) {
  problem_ = problem;
  return false;
}

bool RunReceipt::NoteFile(ChangedFileKind kind, const std::string& source, const std::string& destination,
                          bool replaces) {
  ChangedFile file;
  file.kind = kind;
  file.action = replaces ? FileAction::kReplaced : FileAction::kAdded;
  file.path = BelowGame(gameDirectory_, destination);
  // A source that cannot be read now is left out of the run (LeftOut): were
  // it readable by the time the run copies it, the receipt could not take
  // it back.
  if (!HashFile(files_, source.c_str(), &file.written, &file.size)) {
    leftOut_.insert(destination);
    return true;
  }
  const bool byCopy = replaces && CopiesInPlace(destination, files_.PathCharacters());
  if (replaces) file.kept = byCopy ? KeptAs::kCopy : KeptAs::kHardLink;
  receipt_.files.push_back(file);
  noted_.push_back({destination, byCopy});
  return true;
}

bool RunReceipt::NoteArchive(const std::string& archivePath, const std::vector<RecordKey>& keys,
                             std::int64_t recordsEnd, const ArchiveFile* open) {
  archivePath_ = archivePath;
  receipt_.hasArchive = true;
  // Where the plan knows the end of the records, they need not be read again;
  // the run checks what it opens against this note before its merge.
  bool read = open && ReadArchiveBefore(files_, *open, &receipt_.archive);
  if (!open && recordsEnd > 0 && recordsEnd <= kMaxOffset) {
    ArchiveFile archive(files_);
    bool opened = false;
    if (archive.OpenWithoutRecords(archivePath.c_str(), opened, nullptr, true)) {
      archive.endOffset = static_cast<std::int32_t>(recordsEnd);
      read = ReadArchiveBefore(files_, archive, &receipt_.archive);
    }
  }
  if (!read && !ReadArchiveBefore(files_, archivePath, &receipt_.archive))
    return Fail("the archive " + archivePath + " cannot be read to keep its state");
  receipt_.archive.keys = keys;
  return true;
}

std::int64_t RunReceipt::BytesKept() const {
  std::vector<std::uint8_t> bytes;
  std::int64_t total = EncodeReceipt(receipt_, &bytes) ? static_cast<std::int64_t>(bytes.size()) : 0;
  for (std::size_t i = 0; i < noted_.size(); ++i)
    if (noted_[i].keepByCopy) total += receipt_.files[i].size;
  return total;
}

std::int64_t RunReceipt::BytesNeeded() const {
  std::vector<std::uint8_t> bytes;
  std::int64_t total = EncodeReceipt(receipt_, &bytes) ? static_cast<std::int64_t>(bytes.size()) * 2 : 0;
  for (std::size_t i = 0; i < noted_.size(); ++i)
    if (noted_[i].keepByCopy) total += receipt_.files[i].size;
  return total;
}

bool RunReceipt::Keep(std::size_t index) {
  const std::string& destination = noted_[index].destination;
  const std::string kept = store_.KeptPath(number_, index);
  files_.RemoveFile(kept.c_str());  // a leftover of a run cut short before its receipt was complete
  ChangedFile& file = receipt_.files[index];
  if (file.kept == KeptAs::kHardLink && files_.LinkFile(destination.c_str(), kept.c_str())) return true;
  if (!files_.DuplicateFile(destination.c_str(), kept.c_str(), true))
    return Fail("the old contents of " + destination + " cannot be kept");
  if (file.kept == KeptAs::kHardLink) {
    // The receipt said link; a copy needs the receipt to say so before it counts.
    file.kept = KeptAs::kCopy;
    noted_[index].keepByCopy = true;
  }
  return true;
}

bool RunReceipt::Begin() {
  receipt_.complete = false;
  receipt_.time = static_cast<std::int64_t>(std::time(nullptr));
  receipt_.looseFileList = LooseFileList(receipt_.files);
  if (!store_.Prepare()) return Fail(store_.Problem());
  number_ = store_.NextNumber();
  if (!store_.Write(number_, receipt_)) return Fail(store_.Problem());
  bool copied = false, kept = false;
  for (std::size_t i = 0; i < receipt_.files.size(); ++i) {
    if (receipt_.files[i].action != FileAction::kReplaced) continue;
    kept = true;
    const KeptAs before = receipt_.files[i].kept;
    if (!Keep(i)) {
      for (std::size_t j = 0; j < i; ++j) files_.RemoveFile(store_.KeptPath(number_, j).c_str());
      store_.RemoveReceipt(number_);
      return false;
    }
    copied = copied || receipt_.files[i].kept != before;
  }
  // Copies are flushed with the files the run flushes; their names and a
  // receipt that says they are copies go down before the run's first write.
  std::vector<std::string> keptCopies;
  for (std::size_t i = 0; i < receipt_.files.size(); ++i)
    if (receipt_.files[i].kept == KeptAs::kCopy) keptCopies.push_back(store_.KeptPath(number_, i));
  std::vector<const char*> paths;
  for (const std::string& p : keptCopies) paths.push_back(p.c_str());
  if (!paths.empty() && !files_.FlushFiles(paths.data(), paths.size())) return Fail("the kept files cannot be flushed");
  // Writing the receipt flushed its folder; the names of kept files made
  // since need one more flush of it, unless a second write did that.
  if (copied && !store_.Write(number_, receipt_)) return Fail(store_.Problem());
  if (kept && !copied && !files_.FlushFolder(store_.Folder().c_str()))
    return Fail("the kept files cannot be made durable");
  return true;
}

bool RunReceipt::ReadArchiveAfter(FileHandle held) {
  ArchiveChange& a = receipt_.archive;
  // The run's own handle stays the run's; one opened here is closed here.
  OwnedFile opened(files_, held != kInvalidFileHandle ? kInvalidFileHandle : files_.OpenExclusiveRead(archivePath_.c_str()));
  const FileHandle h = held != kInvalidFileHandle ? held : opened.get();
  if (h == kInvalidFileHandle) return Fail("the archive " + archivePath_ + " cannot be read after the run");
  bool ok = false;
  ArchiveFront front;
  const ArchiveFront before = a.FrontBefore();
  const std::int64_t length = files_.FileSize(h);
  if (length >= a.appendOffset && length <= kMaxOffset &&
      ReadArchiveFrontAt(files_, h, before.header.recordBlockOffset, &front)) {
    // The merge appends the planned keys in their order and may stop early:
    // the records that went in are the first of them.
    const std::int64_t appended = static_cast<std::int64_t>(front.recordBlock.count) - before.recordBlock.count;
    if (appended >= 0 && appended <= static_cast<std::int64_t>(a.keys.size())) {
      a.keys.resize(static_cast<std::size_t>(appended));
      a.lengthAfter = static_cast<std::int32_t>(length);
      ok = DigestArchiveAfter(files_, h, a, receipt_.version, &a.after);
      std::vector<std::uint8_t> tail(a.tailBefore.size());
      archiveUnchanged_ = ok && appended == 0 && length == a.lengthBefore &&
                          std::equal(front.bytes, front.bytes + kArchiveFrontSize, before.bytes) &&
                          (tail.empty() || ReadAtExact(files_, h, a.appendOffset, tail.data(),
                                                     static_cast<std::uint32_t>(tail.size()))) &&
                          tail == a.tailBefore;
    }
  }
  return ok || Fail("the archive " + archivePath_ + " cannot be read after the run");
}

// The shipped archive the run placed holds the records merged into it too:
// the receipt names it as the run left it, so that verify finds it in place
// and undo puts the game's own back in its stead.
bool RunReceipt::ReadMergedFileAfter(FileHandle held) {
  if (mergedInto_.empty()) return true;
  bool changed = false;
  for (std::size_t i = 0; i < receipt_.files.size(); ++i) {
    ChangedFile& file = receipt_.files[i];
    if (file.action == FileAction::kLeftAlone || noted_[i].destination != mergedInto_) continue;
    const bool read = held != kInvalidFileHandle ? HashOpenFile(files_, held, &file.written, &file.size)
                                                 : HashFile(files_, mergedInto_.c_str(), &file.written, &file.size);
    if (!read) return Fail("the archive " + mergedInto_ + " cannot be read after the run");
    changed = true;
  }
  if (changed) receipt_.looseFileList = LooseFileList(receipt_.files);
  return true;
}

// A run that placed no file and left the archive's bytes as they were.
bool RunReceipt::ChangedNothing() const {
  for (const ChangedFile& file : receipt_.files)
    if (file.action != FileAction::kLeftAlone) return false;
  return !receipt_.hasArchive || archiveUnchanged_;
}

bool RunReceipt::LeftOut(const std::string& destination) const { return leftOut_.count(destination) > 0; }

bool RunReceipt::NoteMerge(const std::string& archivePath, const ArchiveFile& archive,
                           const std::vector<RecordKey>& keys) {
  ArchiveChange now;
  if (!ReadArchiveBefore(files_, archive, &now))
    return Fail("the archive " + archivePath + " cannot be read to keep its state");
  now.keys = keys;
  const ArchiveChange& noted = receipt_.archive;
  if (receipt_.hasArchive && noted.lengthBefore == now.lengthBefore && noted.appendOffset == now.appendOffset &&
      std::equal(now.headerBefore, std::end(now.headerBefore), noted.headerBefore) &&
      std::equal(now.recordBlockBefore, std::end(now.recordBlockBefore), noted.recordBlockBefore) &&
      noted.tailBefore == now.tailBefore && noted.keys.size() == now.keys.size() &&
      std::equal(now.keys.begin(), now.keys.end(), noted.keys.begin(),
                 [](const RecordKey& x, const RecordKey& y) { return CompareKeys(x, y) == 0; }))
    return true;
  // The archive is not as the plan saw it, or the plan could not see it:
  // the receipt says so before the merge's first write.
  archivePath_ = archivePath;
  receipt_.hasArchive = true;
  receipt_.archive = std::move(now);
  return store_.Write(number_, receipt_) || Fail(store_.Problem());
}

bool RunReceipt::Complete(const std::function<bool(const std::string& destination)>& placed, FileHandle archive) {
  if (patch_ && !patch_->FinishDigest(&receipt_.patchIdentity))
    return Fail("the patch's Data.tmp cannot be read to name the patch");
  if (receipt_.hasArchive && !ReadArchiveAfter(archive)) return false;
  // A file the run did not put in place holds what it held: nothing of it
  // is to be taken back, and its kept contents go.
  for (std::size_t i = 0; i < receipt_.files.size(); ++i) {
    if (placed(noted_[i].destination)) continue;
    ChangedFile& file = receipt_.files[i];
    if (file.kept != KeptAs::kNothing) files_.RemoveFile(store_.KeptPath(number_, i).c_str());
    file.action = FileAction::kLeftAlone;
    file.kept = KeptAs::kNothing;
  }
  if (!ReadMergedFileAfter(archive)) return false;
  receipt_.complete = true;
  if (ChangedNothing()) return store_.Forget(number_) || Fail(store_.Problem());
  return store_.Write(number_, receipt_) || Fail(store_.Problem());
}

bool ReceiptFits(const std::string& gameDirectory) {
  // Its files are written under the usual temporary names, no shorter.
  const std::size_t folder = gameDirectory.size() + 1 + sizeof kReceiptFolderName - 1;
  return folder + 1 + kTemporaryNameLength <= kShortPathLimit;
}

namespace {

// Where the archive's records end, as the plan opened it; -1 when unknown.
std::int64_t RecordsEndBefore(const RunPlan& plan) {
  if (plan.archiveOpen) return plan.archiveOpen->endOffset;
  return plan.merge.recordsEnd >= 0 ? plan.merge.recordsEnd - plan.merge.bytes : -1;
}

// An archive whose last record runs past the end of the file opens, and a
// run without a receipt merges into it. A receipt holds the file as it was
// from the end of its records on, which such a file does not reach: it could
// not take the run back, so a run that keeps one does not begin.
bool RecordsPastTheEnd(const RunPlan& plan) {
  const std::int64_t end = RecordsEndBefore(plan);
  return end >= 0 && plan.archiveSizeBefore >= 0 && end > plan.archiveSizeBefore;
}

}  // namespace

void AddReceiptToPlan(RunPlan& plan, FileSystem& files) {
  if (plan.Refused()) return;
  // In a game directory so near the path limit that the receipt's own files
  // could not be named, no receipt can be kept; the run goes on as it would
  // without one rather than refusing a game it can patch.
  if (!ReceiptFits(plan.gameDirectory)) return;
  auto receipt = std::make_unique<RunReceipt>(plan.gameDirectory, files);
  if (plan.manifestState == ManifestState::kRead)
    receipt->NotePatch({plan.manifest.name, plan.manifest.fromVersion, plan.manifest.toVersion});
  bool noted = true;
  for (const PlannedCopy& copy : plan.fixedCopies)
    if (noted && copy.Made()) noted = receipt->NoteFile(ChangedFileKind::kFixedCopy, copy.from, copy.to, false);
  for (const PlannedCopy& copy : plan.looseFiles)
    if (noted && copy.Made())
      noted = receipt->NoteFile(ChangedFileKind::kLooseFile, copy.from, copy.to, copy.action != CopyAction::kCopy);
  if (plan.patch && plan.patch->handle() != kInvalidFileHandle) receipt->NotePatchRecords(plan.patch.get());
  // A patch that ships the archive replaces it whole: its old contents are
  // kept as a file's, and the records merged into the new one need no note.
  const PlannedCopy* shipped = plan.ArchiveReplacement();
  if (noted && plan.Appends() && shipped && plan.archiveSource == shipped->from) receipt->NoteMergedInto(shipped->to);
  // An archive the run leaves untouched needs none either.
  if (noted && plan.Appends() && !plan.archiveUntouched && plan.archiveSource == plan.paths.archive) {
    const std::int64_t recordsEnd = plan.merge.recordsEnd >= 0 ? plan.merge.recordsEnd - plan.merge.bytes : -1;
    noted = !RecordsPastTheEnd(plan) &&
            receipt->NoteArchive(plan.paths.archive, KeysToAppend(plan.merge), recordsEnd, plan.archiveOpen.get());
  }
  if (!noted) {
    plan.Refuse(MakeOutcome(OutcomeKind::kReceiptFailed, receipt->Folder().c_str()));
    return;
  }
  plan.writes.push_back({receipt->Folder() + "\\", receipt->BytesNeeded()});
  plan.receipt = std::move(receipt);
  CheckBeforeFirstWrite(plan, files);
  if (plan.Refused()) plan.receipt.reset();
}

}  // namespace halvint
