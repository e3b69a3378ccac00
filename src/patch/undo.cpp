#include "patch/undo.h"

#include <cstring>
#include <set>
#include <utility>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "archive/record_cursor.h"
#include "patch/game_paths.h"
#include "patch/file_digest.h"
#include "patch/receipt/archive_state.h"
#include "patch/receipt/receipt_store.h"
#include "patch/receipt/written_file.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

constexpr char kArchiveBelowGame[] = "New\\Data\\Data.zrk";

// Where the archive stands against a receipt.
enum class ArchiveState { kBefore, kAfter, kBetween, kChanged };

struct ArchiveLook {
  ArchiveState state = ArchiveState::kChanged;
  std::string why;
};

bool SameAs(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// The records the merge appended, each where the one before it ended; for a
// run cut short, whose receipt has no digest of the state after it.
bool HoldsAppendedKeys(FileSystem& files, const ArchiveFile& archive, const ArchiveChange& change,
                       std::int32_t appended) {
  const std::int64_t size = files.FileSize(archive.handle());
  RecordCursor cursor(files, archive.handle(), change.appendOffset, size < 0 ? -1 : size - change.appendOffset);
  for (std::int32_t i = 0; i < appended; ++i) {
    RecordOffset offset = -1;
    if (!archive.index.Find(change.keys[static_cast<std::size_t>(i)], &offset) || offset != cursor.At() ||
        !cursor.NextUnchecked())
      return false;
  }
  return cursor.At() == archive.endOffset;
}

// recordsEnd gets where the run's records end when the archive is as the run
// left it and the receipt's digest finds that end (version 2 on).
ArchiveLook LookAtArchive(FileSystem& files, ArchiveFile& archive, const Receipt& receipt,
                          std::int32_t* recordsEnd = nullptr) {
  const ArchiveChange& change = receipt.archive;
  ArchiveLook look;
  const std::int64_t length = files.FileSize(archive.handle());
  const ArchiveFront before = change.FrontBefore();
  ArchiveFront now;
  if (length < 0 || !ReadArchiveFrontAt(files, archive.handle(), before.header.recordBlockOffset, &now)) {
    look.why = "it cannot be read";
    return look;
  }
  // The header as it was but for the file-info offset: a take-back stopped
  // between its steps, or a merge stopped before its commit, leaves that.
  if (!SameButFileInfoOffset(now.header, before.header)) {
    look.why = "its header was rewritten by something else";
    return look;
  }
  const bool blockAsBefore = SameAs(now.bytes + kArchiveHeaderSize, change.recordBlockBefore, kRecordBlockHeaderSize);
  if (blockAsBefore && SameAs(now.bytes, change.headerBefore, kArchiveHeaderSize) && length == change.lengthBefore) {
    std::vector<std::uint8_t> tail(change.tailBefore.size());
    if (tail.empty() || ReadAtExact(files, archive.handle(), change.appendOffset, tail.data(), tail.size())) {
      if (tail == change.tailBefore) {
        look.state = ArchiveState::kBefore;
        return look;
      }
    }
  }
  if (blockAsBefore) {
    look.state = ArchiveState::kBetween;
    return look;
  }
  if (receipt.complete) {
    Sha256Digest digest;
    // As the run left it, or with the header pointed at a staged copy of its
    // file-info block by a take-back stopped there: the run's block stood
    // behind its last record.
    auto asLeft = [&](std::int32_t fileInfoOffset) {
      return DigestArchiveAfter(files, archive.handle(), change, receipt.version, &digest, fileInfoOffset,
                                recordsEnd) &&
             digest == change.after;
    };
    if (length >= change.lengthAfter && (asLeft(-1) || asLeft(archive.endOffset))) {
      look.state = ArchiveState::kAfter;
      return look;
    }
  } else {
    const std::int64_t appended = static_cast<std::int64_t>(now.recordBlock.count) - before.recordBlock.count;
    if (appended >= 0 && appended <= static_cast<std::int64_t>(change.keys.size()) &&
        HoldsAppendedKeys(files, archive, change, static_cast<std::int32_t>(appended))) {
      look.state = ArchiveState::kAfter;
      return look;
    }
  }
  look.why = length != change.lengthAfter && receipt.complete
                 ? "its length is " + std::to_string(length) + ", not the " + std::to_string(change.lengthAfter) +
                       " bytes the run left: records were added or removed since"
                 : "records or the file-info block were changed since";
  return look;
}

bool ArchiveIsAsBefore(FileSystem& files, ArchiveFile& archive, const Receipt& receipt) {
  return LookAtArchive(files, archive, receipt).state == ArchiveState::kBefore;
}

// What undoing one file needs.
enum class FileStep { kNothing, kRestore, kRemove, kChanged };

struct FilePlan {
  FileStep step = FileStep::kNothing;
  std::string why;
};

bool SameContents(FileSystem& files, const std::string& a, const std::string& b) {
  Sha256Digest digestA{}, digestB{};
  std::int64_t sizeA = -1, sizeB = -1;
  return HashFile(files, a.c_str(), &digestA, &sizeA) && HashFile(files, b.c_str(), &digestB, &sizeB) &&
         sizeA == sizeB && digestA == digestB;
}

FilePlan PlanFile(FileSystem& files, const std::string& path, const std::string& kept, const ChangedFile& file) {
  FilePlan plan;
  if (file.action == FileAction::kLeftAlone) return plan;
  const WrittenState state = CheckWritten(files, path, file);
  const bool present = state != WrittenState::kMissing;
  const bool asWritten = state == WrittenState::kAsWritten;
  if (file.action == FileAction::kAdded) {
    if (!present) return plan;  // removed already, or never placed
    plan.step = asWritten ? FileStep::kRemove : FileStep::kChanged;
    if (!asWritten) plan.why = "it was changed since the run wrote it";
    return plan;
  }
  const bool keptThere = files.Exists(kept.c_str());
  if (!keptThere) {
    // Only the take-back moves a kept file away: what stands there now is
    // the old file, unless the run's file is still there and the old one lost.
    if (asWritten) {
      plan.step = FileStep::kChanged;
      plan.why = "its old contents are no longer kept";
    }
    return plan;
  }
  if (asWritten) {
    plan.step = FileStep::kRestore;
  } else if (present && SameContents(files, path, kept)) {
    // A run stopped before it put its file in place: the old one never left.
    return plan;
  } else {
    plan.step = FileStep::kChanged;
    plan.why = present ? "it was changed since the run wrote it" : "it was removed since the run wrote it";
  }
  return plan;
}

}  // namespace

UndoReport UndoNewestRun(const std::string& gameDirectory, bool force, FileSystem& files) {
  UndoReport report;
  ReceiptStore store(gameDirectory, files);
  std::vector<std::uint32_t> numbers = store.List();
  if (numbers.empty()) {
    report.failure = "no run to take back: no receipt is kept in " + store.Folder();
    return report;
  }
  report.receipt = numbers.front();
  ReceiptRead read = store.ReadReceipt(report.receipt);
  if (!read.readable) {
    report.outcome = UndoReport::kRefused;
    report.failure = "the receipt " + store.ReceiptPath(report.receipt) + " " +
                     (read.fileUnreadable ? "cannot be read" : read.fault);
    return report;
  }
  const Receipt& receipt = read.receipt;
  report.patch = receipt.patch;

  report.receiptIncomplete = !receipt.complete;

  // Every check before the first write.
  const GamePaths paths = BuildGamePaths(gameDirectory.c_str());
  ArchiveFile archive(files);
  ArchiveLook archiveLook;
  archiveLook.state = ArchiveState::kBefore;
  if (receipt.hasArchive) {
    bool opened = false;
    ArchiveDiagnosis diagnosis;
    // A complete receipt vouches for where the run's records end: an
    // archive as the run left it is taken back without reading the records
    // before them. In any other state it is opened and read whole.
    bool looked = false;
    if (receipt.complete && receipt.version >= 2 && archive.OpenWithoutRecords(paths.archive, opened, nullptr)) {
      std::int32_t recordsEnd = -1;
      archiveLook = LookAtArchive(files, archive, receipt, &recordsEnd);
      looked = archiveLook.state == ArchiveState::kBefore ||
               (archiveLook.state == ArchiveState::kAfter && recordsEnd > 0);
      if (archiveLook.state == ArchiveState::kAfter) archive.endOffset = recordsEnd;
    }
    if (!looked) {
      archive.Close();
      if (!archive.Open(paths.archive, opened, &diagnosis)) {
        report.outcome = opened ? UndoReport::kRefused : UndoReport::kFailed;
        report.failure = opened ? std::string("the archive ") + paths.archive + " is not valid: " + diagnosis.failure
                                : std::string("the archive ") + paths.archive +
                                      " cannot be opened: make sure the game is closed";
        if (opened) report.changed.push_back({kArchiveBelowGame, "it is not a valid archive"});
        if (!opened || !force) return report;
        archiveLook.state = ArchiveState::kChanged;
        archiveLook.why = "it is not a valid archive";
      } else {
        archiveLook = LookAtArchive(files, archive, receipt);
        if (archiveLook.state == ArchiveState::kChanged) report.changed.push_back({kArchiveBelowGame, archiveLook.why});
      }
    }
  }
  std::vector<FilePlan> plans;
  for (std::size_t i = 0; i < receipt.files.size(); ++i) {
    const ChangedFile& file = receipt.files[i];
    plans.push_back(PlanFile(files, JoinPath(gameDirectory, file.path), store.KeptPath(report.receipt, i), file));
    if (plans.back().step == FileStep::kChanged) report.changed.push_back({file.path, plans.back().why});
  }
  if (!report.changed.empty() && !force) {
    report.outcome = UndoReport::kRefused;
    return report;
  }

  // The archive first: it is the one file whose old state takes steps.
  if (archiveLook.state == ArchiveState::kAfter || archiveLook.state == ArchiveState::kBetween) {
    const ArchiveChange& c = receipt.archive;
    MergeTakeBack before;
    before.length = c.lengthBefore;
    const ArchiveFront front = c.FrontBefore();
    before.recordBlock = front.recordBlock;
    before.fileInfoOffset = front.header.fileInfoOffset;
    before.appendOffset = c.appendOffset;
    before.tail = c.tailBefore.data();
    before.tailLength = static_cast<std::int32_t>(c.tailBefore.size());
    if (!archive.TakeBackMerge(before) || !ArchiveIsAsBefore(files, archive, receipt)) {
      report.outcome = UndoReport::kFailed;
      report.failure = std::string("the archive ") + paths.archive +
                       " could not be put back; it is valid, and running undo again goes on";
      return report;
    }
    report.restored.push_back(kArchiveBelowGame);
    report.archiveRestored = true;
  }
  archive.Close();

  std::set<std::string> folders;
  for (std::size_t i = receipt.files.size(); i-- > 0;) {
    const ChangedFile& file = receipt.files[i];
    const std::string path = JoinPath(gameDirectory, file.path);
    bool ok = true;
    // A copy of a read-only patch file is read-only too, and neither a
    // rename over it nor its removal would be allowed.
    if (plans[i].step == FileStep::kRestore || plans[i].step == FileStep::kRemove)
      files.SetAttributesNormal(path.c_str());
    switch (plans[i].step) {
      case FileStep::kRestore:
        ok = files.RenameFile(store.KeptPath(report.receipt, i).c_str(), path.c_str(), false);
        break;
      case FileStep::kRemove: ok = files.RemoveFile(path.c_str()); break;
      case FileStep::kNothing:
      case FileStep::kChanged: continue;
    }
    if (!ok) {
      report.outcome = UndoReport::kFailed;
      report.failure = path + " cannot be put back: make sure the game is closed; running undo again goes on";
      return report;
    }
    folders.insert(FolderOf(path, files.PathCharacters()));
    report.restored.push_back(file.path);
  }
  for (const std::string& folder : folders) {
    if (!files.FlushFolder(folder.c_str())) {
      report.outcome = UndoReport::kFailed;
      report.failure = "the folder " + folder + " cannot be flushed; running undo again goes on";
      return report;
    }
  }
  // Last, the receipt: until it is gone a rerun finds what is left to do.
  if (!store.Forget(report.receipt)) {
    report.outcome = UndoReport::kFailed;
    report.failure = store.Problem();
    return report;
  }
  report.outcome = UndoReport::kUndone;
  return report;
}

std::vector<ReceiptSummary> ListReceipts(const std::string& gameDirectory, FileSystem& files) {
  ReceiptStore store(gameDirectory, files);
  std::vector<ReceiptSummary> list;
  for (std::uint32_t number : store.List()) {
    ReceiptSummary summary;
    summary.number = number;
    ReceiptRead read = store.ReadReceipt(number);
    summary.readable = read.readable;
    summary.receipt = std::move(read.receipt);
    summary.fault = std::move(read.fault);
    summary.bytesKept = store.BytesKept(number);
    list.push_back(std::move(summary));
  }
  return list;
}

bool ForgetOldestReceipt(const std::string& gameDirectory, FileSystem& files, std::uint32_t* number,
                         std::string* problem) {
  ReceiptStore store(gameDirectory, files);
  std::vector<std::uint32_t> numbers = store.List();
  if (numbers.empty()) {
    *problem = "no receipt is kept in " + store.Folder();
    return false;
  }
  *number = numbers.back();
  // Its kept files are found by their names, a damaged receipt's too.
  if (store.Forget(*number)) return true;
  *problem = store.Problem();
  return false;
}

}  // namespace halvint
