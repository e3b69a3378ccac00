#include "patch/run_receipt.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "archive/archive_file.h"
#include "archive/byte_order.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/deployment.h"
#include "patch/game_paths.h"
#include "patch/hash_pipeline.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/run_plan.h"
#include "patch/temporary_name.h"

namespace halvint {
namespace {

bool ReadWhole(FileSystem& files, FileHandle h, std::int32_t offset, void* out, std::uint32_t n) {
  std::uint32_t got = 0;
  return files.ReadAt(h, offset, out, n, &got) && got == n;
}

std::string BelowGame(const std::string& gameDirectory, const std::string& destination) {
  std::string rest = destination.substr(std::min(destination.size(), gameDirectory.size()));
  while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  return rest;
}

}  // namespace

bool ReadArchiveBefore(FileSystem& files, const std::string& archivePath, ArchiveChange* change) {
  ArchiveFile archive(files);
  bool opened = false;
  if (!archive.OpenReadOnly(archivePath.c_str(), opened, nullptr)) return false;
  const std::int64_t length = files.FileSize(archive.handle);
  if (length < archive.endOffset || length > 0x7FFFFFFF) return false;
  change->lengthBefore = static_cast<std::int32_t>(length);
  change->appendOffset = archive.endOffset;
  if (!ReadWhole(files, archive.handle, 0, change->headerBefore, sizeof change->headerBefore) ||
      !ReadWhole(files, archive.handle, archive.header.recordBlockOffset, change->recordBlockBefore,
                 sizeof change->recordBlockBefore))
    return false;
  change->tailBefore.resize(static_cast<std::size_t>(length - archive.endOffset));
  return change->tailBefore.empty() || ReadWhole(files, archive.handle, archive.endOffset, change->tailBefore.data(),
                                                 static_cast<std::uint32_t>(change->tailBefore.size()));
}

bool DigestArchiveAfter(FileSystem& files, FileHandle archive, std::int32_t appendOffset, std::int32_t end,
                        Sha256Digest* digest, std::int32_t fileInfoOffset) {
  std::uint8_t front[kReceiptFrontSize];
  if (!ReadWhole(files, archive, 0, front, 48)) return false;
  if (fileInfoOffset >= 0) StoreI32(front + 28, fileInfoOffset);
  const std::int32_t recordBlockOffset = LoadI32(front + 24);
  if (recordBlockOffset <= 0 || !ReadWhole(files, archive, recordBlockOffset, front + 48, 12)) return false;
  HashPipeline hash(HashPipeline::Pays(static_cast<std::int64_t>(end) - appendOffset));
  std::uint8_t* first = hash.Next();
  if (!first) return false;
  std::memcpy(first, front, sizeof front);
  hash.Hand(sizeof front);
  for (std::int64_t at = appendOffset; at < end;) {
    std::uint8_t* buffer = hash.Next();
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(HashPipeline::kPiece, end - at));
    if (!buffer || !ReadWhole(files, archive, static_cast<std::int32_t>(at), buffer, n)) return false;
    hash.Hand(n);
    at += n;
  }
  *digest = hash.Finish();
  return true;
}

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
  // A source that cannot be read is never placed: the run reports it, and
  // the receipt has nothing of it to take back.
  if (!HashFile(files_, source.c_str(), &file.written, &file.size)) return true;
  const bool byCopy = replaces && CopiesInPlace(destination, files_.PathCharacters());
  if (replaces) file.kept = byCopy ? KeptAs::kCopy : KeptAs::kHardLink;
  if (kind == ChangedFileKind::kLooseFile) {
    looseList_.Update(file.path.data(), file.path.size());
    looseList_.Update("", 1);
    looseList_.Update(file.written.data(), file.written.size());
  }
  receipt_.files.push_back(file);
  noted_.push_back({destination, byCopy});
  return true;
}

bool RunReceipt::NoteArchive(const std::string& archivePath, const std::vector<RecordKey>& keys) {
  archivePath_ = archivePath;
  receipt_.hasArchive = true;
  if (!ReadArchiveBefore(files_, archivePath, &receipt_.archive))
    return Fail("the archive " + archivePath + " cannot be read to keep its state");
  receipt_.archive.keys = keys;
  return true;
}

bool RunReceipt::NotePatchRecords(FileHandle patchRecords) {
  return HashOpenFile(files_, patchRecords, &receipt_.patchRecords, nullptr) || Fail("the patch's Data.tmp cannot be read");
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
  receipt_.looseFileList = Sha256(looseList_).Finish();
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
  FileHandle h = held != kInvalidFileHandle ? held : files_.OpenExclusiveRead(archivePath_.c_str());
  if (h == kInvalidFileHandle) return Fail("the archive " + archivePath_ + " cannot be read after the run");
  bool ok = false;
  std::uint8_t block[12];
  const std::int64_t length = files_.FileSize(h);
  const std::int32_t recordBlockOffset = LoadI32(a.headerBefore + 24);
  if (length >= a.appendOffset && length <= 0x7FFFFFFF && ReadWhole(files_, h, recordBlockOffset, block, 12)) {
    // The merge appends the planned keys in their order and may stop early:
    // the records that went in are the first of them.
    const std::int64_t appended = static_cast<std::int64_t>(LoadI32(block + 8)) - LoadI32(a.recordBlockBefore + 8);
    if (appended >= 0 && appended <= static_cast<std::int64_t>(a.keys.size())) {
      a.keys.resize(static_cast<std::size_t>(appended));
      a.lengthAfter = static_cast<std::int32_t>(length);
      ok = DigestArchiveAfter(files_, h, a.appendOffset, a.lengthAfter, &a.after);
    }
  }
  if (held == kInvalidFileHandle) files_.Close(h);
  return ok || Fail("the archive " + archivePath_ + " cannot be read after the run");
}

// A run that placed no file and left the archive's bytes as they were.
bool RunReceipt::ChangedNothing() const {
  for (const ChangedFile& file : receipt_.files)
    if (file.action != FileAction::kLeftAlone) return false;
  if (!receipt_.hasArchive) return true;
  const ArchiveChange& a = receipt_.archive;
  if (!a.keys.empty() || a.lengthAfter != a.lengthBefore) return false;
  Sha256 before;
  before.Update(a.headerBefore, sizeof a.headerBefore);
  before.Update(a.recordBlockBefore, sizeof a.recordBlockBefore);
  before.Update(a.tailBefore.data(), a.tailBefore.size());
  return before.Finish() == a.after;
}

bool RunReceipt::Complete(const std::function<bool(const std::string& destination)>& placed, FileHandle archive) {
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
  receipt_.complete = true;
  if (ChangedNothing()) return store_.Forget(number_, receipt_) || Fail(store_.Problem());
  return store_.Write(number_, receipt_) || Fail(store_.Problem());
}

bool HoldsWritten(FileSystem& files, const std::string& path, const ChangedFile& file) {
  Sha256Digest digest;
  std::int64_t size = -1;
  return HashFile(files, path.c_str(), &digest, &size) && size == file.size && digest == file.written;
}

void AddReceiptToPlan(RunPlan& plan, FileSystem& files) {
  if (plan.refusal.kind != OutcomeKind::kDone) return;
  auto receipt = std::make_unique<RunReceipt>(plan.gameDirectory, files);
  // In a game directory so near the path limit that the receipt's own files
  // could not be named, no receipt can be kept; the run goes on as it would
  // without one rather than refusing a game it can patch.
  // Its files are written under the usual temporary names, no shorter.
  if (receipt->Folder().size() + 1 + kTemporaryNameLength > kShortPathLimit) return;
  bool noted = true;
  for (const PlannedCopy& copy : plan.fixedCopies)
    if (noted && copy.Made()) noted = receipt->NoteFile(ChangedFileKind::kFixedCopy, copy.from, copy.to, false);
  for (const PlannedCopy& copy : plan.looseFiles)
    if (noted && copy.Made())
      noted = receipt->NoteFile(ChangedFileKind::kLooseFile, copy.from, copy.to, copy.action != CopyAction::kCopy);
  if (plan.patch && plan.patch->handle != kInvalidFileHandle)
    noted = noted && receipt->NotePatchRecords(plan.patch->handle);
  // A patch that ships the archive replaces it whole: its old contents are
  // kept as a file's, and the records merged into the new one need no note.
  if (noted && plan.archive == ArchiveState::kValid && plan.archiveSource == plan.paths.archive &&
      plan.merge.fitsLimit && !plan.mergeOutOfMemory) {
    std::vector<RecordKey> keys;
    for (const MergeEntry& entry : plan.merge.entries)
      if (!entry.present && &entry != plan.merge.StopEntry()) keys.push_back(entry.key);
    noted = receipt->NoteArchive(plan.paths.archive, keys);
  }
  if (!noted) {
    plan.refusal = plan.foreseen = MakeOutcome(OutcomeKind::kReceiptFailed, receipt->Folder().c_str());
    return;
  }
  plan.writes.push_back({receipt->Folder() + "\\", receipt->BytesNeeded()});
  plan.receipt = std::move(receipt);
  CheckBeforeFirstWrite(plan, files);
  if (plan.refusal.kind != OutcomeKind::kDone) plan.receipt.reset();
}

}  // namespace halvint
