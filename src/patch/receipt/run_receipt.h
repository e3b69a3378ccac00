// The receipt of one run, taken as the run goes: what it will write noted
// before its first write, the receipt written and the files it will replace
// kept before anything changes, and the receipt completed after its last
// write. Both front ends reach it through the run itself.
//
// A replaced file's old contents are kept under a second name (a hard link)
// made before the run starts: the run replaces a file by renaming a new copy
// over its name, which leaves the old contents under the second name at no
// cost. Where the file system has no hard links, or the copy will be written
// into the destination's own file, a plain copy is kept instead.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive/record_header.h"
#include "patch/receipt/receipt.h"
#include "patch/receipt/archive_state.h"
#include "patch/receipt/receipt_store.h"
#include "platform/file_system.h"

namespace halvint {

struct ArchiveFile;
struct MergePlan;
struct PatchStream;

class RunReceipt {
 public:
  RunReceipt(const std::string& gameDirectory, FileSystem& files);

  // A file the run will put in place: source in the patch folder, destination
  // as the run builds it below the game directory. The source's contents are
  // what the run will write; replaces when a file is there now.
  bool NoteFile(ChangedFileKind kind, const std::string& source, const std::string& destination, bool replaces);
  // The archive the run will merge into, before it is touched, and the keys
  // the merge will append, in append order.
  // recordsEnd: where its records end, when the plan knows it (-1: read them).
  // open: the archive as the plan holds it open and indexed, or null.
  bool NoteArchive(const std::string& archivePath, const std::vector<RecordKey>& keys, std::int64_t recordsEnd = -1,
                   const ArchiveFile* open = nullptr);
  // Data.tmp of the patch folder, open for the run until Complete, to tell
  // the patch again: hashed while the run goes on (from the plan on, where
  // it was planned for a receipt), and named by the completed receipt.
  void NotePatchRecords(PatchStream* patch) { patch_ = patch; }
  // The patch's name and versions, as its manifest gives them, for undo and
  // verify to name the run by.
  void NotePatch(const PatchLabels& labels) { receipt_.patch = labels; }
  // A file noted that the run places and then merges records into (a
  // shipped archive): what the receipt says was written there is read again
  // once the run is done.
  void NoteMergedInto(const std::string& destination) { mergedInto_ = destination; }

  // A file noted that the run must not place: its source could not be read
  // to note what it would write.
  bool LeftOut(const std::string& destination) const;
  // The archive as the run opened it for its merge, and the keys the merge
  // will append, in append order: where they are not what the receipt
  // noted, or it noted no archive, the receipt is written again first.
  // False with Problem() set when it cannot be; the merge must not begin.
  bool NoteMerge(const std::string& archivePath, const ArchiveFile& archive, const std::vector<RecordKey>& keys);

  // Bytes the receipt and the copies of old contents it keeps take on disk
  // once the run is done; hard links take none.
  std::int64_t BytesKept() const;
  // Bytes the receipt will take on the volume of the game directory, its
  // temporary copy and the old contents kept by copying included.
  std::int64_t BytesNeeded() const;

  // Writes the receipt before the run's first write, then keeps the old
  // contents of the files to be replaced. False with Problem() set when the
  // run must not begin; what was written of the receipt is then removed.
  bool Begin();
  // After the run's last write: placed(destination) says whether the run put
  // that file in place; the others are dropped from the receipt with what
  // was kept of them. The archive's state after the run is read again.
  // archive: the run's own handle on the archive when it still holds it
  // without sharing, read through rather than opened again. A run that
  // changed nothing leaves no receipt.
  bool Complete(const std::function<bool(const std::string& destination)>& placed,
                FileHandle archive = kInvalidFileHandle);

  std::uint32_t Number() const { return number_; }
  const std::string& Folder() const { return store_.Folder(); }
  const Receipt& Contents() const { return receipt_; }
  const std::string& Problem() const { return problem_; }

 private:
  struct Noted {
    std::string destination;
    bool keepByCopy;
  };
  bool Fail(const std::string& problem);
  bool Keep(std::size_t index);
  bool ReadArchiveAfter(FileHandle archive);
  bool ReadMergedFileAfter(FileHandle archive);
  bool ChangedNothing() const;

  std::string gameDirectory_;
  FileSystem& files_;
  ReceiptStore store_;
  Receipt receipt_;
  std::vector<Noted> noted_;
  std::string archivePath_;
  std::string mergedInto_;
  std::uint32_t number_ = 0;
  std::string problem_;
  PatchStream* patch_ = nullptr;
  std::set<std::string> leftOut_;
  bool archiveUnchanged_ = false;
};

struct RunPlan;

// Whether a receipt's files can be named below this game directory within
// the length of a plain path; a run in one that cannot keeps no receipt.
bool ReceiptFits(const std::string& gameDirectory);

// Gives the plan a receipt with everything it will write noted, and counts
// the receipt's bytes in the plan's space check. A plan already refused keeps
// none; one whose receipt cannot be noted is refused with kReceiptFailed.
void AddReceiptToPlan(RunPlan& plan, FileSystem& files);

// The keys a merge plan appends, in append order.
std::vector<RecordKey> KeysToAppend(const MergePlan& merge);

}  // namespace halvint
