#include "patch/verification.h"

#include <map>
#include <new>

#include "archive/archive_file.h"
#include "patch/copy_patch_tree.h"
#include "patch/deployment.h"
#include "patch/game_diff.h"
#include "patch/game_paths.h"
#include "patch/patch_folder.h"
#include "patch/patch_scan.h"
#include "patch/receipt/receipt_store.h"
#include "patch/receipt/written_file.h"
#include "platform/path_text.h"
#include "platform/owned_file.h"
#include "platform/system.h"

namespace halvint {
namespace {

// The archive's keys, read without writing anything; false with *failure set
// when it does not open as a valid archive.
bool LoadArchiveKeys(const char* path, ArchiveFile* archive, std::string* failure) {
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  if (archive->OpenReadOnly(path, opened, &diagnosis)) return true;
  *failure = opened ? std::string("the archive ") + path + " is not valid: " + diagnosis.failure
                    : std::string("the archive ") + path + " cannot be opened";
  return false;
}

// The keys of the patch record file, scanned as a run scans it; false with
// *failure set when the file is there but cannot be read.
bool LoadPatchKeys(FileSystem& files, KeyIndex* keys, std::string* failure) {
  if (!files.Exists(kPatchRecordFile)) return true;
  OwnedFile owned(files, files.OpenExclusiveRead(kPatchRecordFile));
  const FileHandle handle = owned.get();
  if (handle == kInvalidFileHandle) {
    *failure = "Data.tmp cannot be opened";
    return false;
  }
  const std::int64_t size = files.FileSize(handle);
  ScanEnd end = ScanRecordRun(files, handle, size, [keys](RecordOffset offset, const RecordHeader& header) {
    keys->SetOffset(header.key, offset);
  });
  if (end.why == ScanStop::kReadFailed || end.why == ScanStop::kOutOfMemory) {
    *failure = std::string("Data.tmp cannot be read: ") + DescribeScanStop(end);
    return false;
  }
  keys->Settle();
  return true;
}

bool PathsFit(const GamePaths& paths, VerifyReport* report) {
  if (GamePaths::Has(paths.archive)) return true;
  report->failure = "the game directory's path is too long";
  return false;
}

// The patch folder, the current directory, held against its manifest.
void NoteManifestDifferences(FileSystem& files, VerifyReport* report) {
  report->manifest = CheckAgainstManifest(files, ".", false);
  const ManifestCheck& check = report->manifest;
  if (check.state != ManifestState::kRead && check.state != ManifestState::kNone) {
    report->differences.push_back({VerifyDifference::kManifestDamaged, JoinPath(kPatchManifestFolder, kPatchManifestName), {},
                                   check.fault.what + " (at offset " + std::to_string(check.fault.offset) + ")"});
    return;
  }
  for (const ManifestDifference& d : check.differences) {
    VerifyDifference::Reason reason = d.why == ManifestMismatch::kMissing   ? VerifyDifference::kPatchFileMissing
                                      : d.why == ManifestMismatch::kShort   ? VerifyDifference::kPatchFileShort
                                      : d.why == ManifestMismatch::kChanged ? VerifyDifference::kPatchFileChanged
                                                                            : VerifyDifference::kPatchFileUnreadable;
    report->differences.push_back({reason, PathFromUtf8(d.path), {}, ""});
  }
}

}  // namespace

const char* DescribeVerifyReason(VerifyDifference::Reason reason) {
  switch (reason) {
    case VerifyDifference::kMissing: return "missing";
    case VerifyDifference::kDiffers: return "differs";
    case VerifyDifference::kUnreadable: return "cannot be read";
    case VerifyDifference::kKeyMissing: return "record missing from the archive";
    case VerifyDifference::kReceiptIncomplete: return "receipt incomplete";
    case VerifyDifference::kReceiptDamaged: return "receipt damaged";
    case VerifyDifference::kPatchFileMissing: return "missing from the patch folder";
    case VerifyDifference::kPatchFileShort: return "in the patch folder shorter than its manifest lists it";
    case VerifyDifference::kPatchFileChanged: return "in the patch folder differs from its manifest";
    case VerifyDifference::kPatchFileUnreadable: return "in the patch folder cannot be read";
    case VerifyDifference::kManifestDamaged: return "patch manifest damaged";
  }
  return "unknown";
}

VerifyReport VerifyPatchFolder(const char* gameDirectory, FileSystem& files) {
  VerifyReport report;
  const GamePaths paths = BuildGamePaths(gameDirectory);
  if (!PathsFit(paths, &report)) return report;
  NoteManifestDifferences(files, &report);
  WalkPatchTree(".\\", paths.updateDirectory, files, [&](const DeploymentEntry& entry) {
    if (DestinationFolderMissing(entry.to, files)) return;
    ++report.filesChecked;
    const std::string shown = BelowGame(gameDirectory, entry.to);
    if (!files.Exists(entry.to)) {
      report.differences.push_back({VerifyDifference::kMissing, shown, {}, ""});
      return;
    }
    bool readable = false;
    if (SameFileContent(files, entry.from, entry.to, &readable)) return;
    report.differences.push_back({readable ? VerifyDifference::kDiffers : VerifyDifference::kUnreadable, shown, {}, ""});
  });
  for (int i = 0; i < kFixedCopyCount; ++i) {
    if (!files.Exists(JoinPath(".", kFixedCopies[i]).c_str()) || !GamePaths::Has(paths.fixedTargets[i])) continue;
    ++report.filesChecked;
    if (!files.Exists(paths.fixedTargets[i]))
      report.differences.push_back({VerifyDifference::kMissing, kFixedCopies[i], {}, ""});
  }

  KeyIndex patchKeys;
  if (!LoadPatchKeys(files, &patchKeys, &report.failure)) return report;
  if (patchKeys.Size() == 0) return report;
  ArchiveFile archive(files);
  if (!LoadArchiveKeys(paths.archive, &archive, &report.failure)) return report;
  try {
    // The keys come in ascending order: each lookup goes on from the last.
    KeyIndex::Cursor inArchive(archive.index);
    patchKeys.Traverse([&](const RecordKey& key, std::int32_t) {
      ++report.keysChecked;
      if (!inArchive.Contains(key)) report.differences.push_back({VerifyDifference::kKeyMissing, "", key, ""});
    });
  } catch (const std::bad_alloc&) {
    report.failure = "not enough memory to list the differences";
  }
  return report;
}

VerifyReport VerifyReceipts(const char* gameDirectory, FileSystem& files) {
  VerifyReport report;
  const GamePaths paths = BuildGamePaths(gameDirectory);
  if (!PathsFit(paths, &report)) return report;
  ReceiptStore store(gameDirectory, files);
  std::vector<std::uint32_t> numbers = store.List();
  if (numbers.empty()) {
    report.failure = "no receipt is kept in " + store.Folder() + "; name a patch folder with --patch-dir";
    return report;
  }
  // Newest first: a file a later run wrote again holds what that run wrote.
  std::map<std::string, bool> seen;
  std::vector<std::pair<RecordKey, std::size_t>> keys;  // and the receipt that names it
  for (std::uint32_t number : numbers) {
    const std::string receiptName = kReceiptFolderName + store.ReceiptPath(number).substr(store.Folder().size());
    const ReceiptRead read = store.ReadReceipt(number);
    report.receipts.push_back({number, read.readable, read.receipt.complete, read.receipt.patch, 0});
    const std::size_t differencesBefore = report.differences.size();
    const std::size_t receiptIndex = report.receipts.size() - 1;
    if (!read.readable) {
      report.differences.push_back({VerifyDifference::kReceiptDamaged, receiptName, {}, read.fault});
      report.receipts.back().differences = 1;
      continue;
    }
    const Receipt& receipt = read.receipt;
    // What it names is checked all the same; it may name what the run never
    // got to write, and cannot say which.
    if (!receipt.complete)
      report.differences.push_back({VerifyDifference::kReceiptIncomplete, receiptName, {},
                                    "the run stopped part-way, or its receipt could not be completed"});
    for (const ChangedFile& file : receipt.files) {
      if (file.action == FileAction::kLeftAlone) continue;  // the run did not write it
      if (!seen.emplace(file.path, true).second) continue;
      ++report.filesChecked;
      const std::string path = JoinPath(gameDirectory, file.path);
      switch (CheckWritten(files, path, file)) {
        case WrittenState::kMissing: report.differences.push_back({VerifyDifference::kMissing, file.path, {}, ""}); break;
        case WrittenState::kUnreadable:
          report.differences.push_back({VerifyDifference::kUnreadable, file.path, {}, ""});
          break;
        case WrittenState::kDiffers: report.differences.push_back({VerifyDifference::kDiffers, file.path, {}, ""}); break;
        case WrittenState::kAsWritten: break;
      }
    }
    report.receipts.back().differences = report.differences.size() - differencesBefore;
    if (receipt.hasArchive)
      for (const RecordKey& key : receipt.archive.keys) keys.emplace_back(key, receiptIndex);
  }
  if (keys.empty()) return report;
  ArchiveFile archive(files);
  if (!LoadArchiveKeys(paths.archive, &archive, &report.failure)) return report;
  for (const auto& [key, receiptIndex] : keys) {
    ++report.keysChecked;
    if (archive.index.Contains(key)) continue;
    report.differences.push_back({VerifyDifference::kKeyMissing, "", key, ""});
    ++report.receipts[receiptIndex].differences;
  }
  return report;
}

}  // namespace halvint
