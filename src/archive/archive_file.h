// The game's resource archive (its bytes: archive_format.h), opened,
// validated and changed in place.
//
// A merge, as the patch worker runs it: Open; BeginMerge(bytes of the
// records), which returns the merge; on it AppendRecord for each record
// (or PlaceRecord and TakePlaced), then Finalize, or Abandon; Close. From
// BeginMerge on the merge is crash-safe (merge_journal.h): the file stays
// valid for Open at every instant, and a merge that fails before its commit
// is undone by Abandon.
//
// BeginMergeInPlace makes the other form, in which AppendRecord and Finalize
// write in place at once: a stop between the first append and the end of
// Finalize leaves a file that does not open. No program merges that way; it
// stays as the plain form of the format's algorithm, held byte for byte by
// the tests beside the protected form, and as the baseline of what the
// protection costs (bench/merge_benchmark.cpp). A merge that completes leaves
// the same bytes either way.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_format.h"
#include "archive/key_index.h"
#include "archive/merge_journal.h"
#include "archive/record_header.h"
#include "platform/file_system.h"
#include "platform/owned_file.h"

namespace halvint {

// Why an open refused: the file itself (refusal), or the first rule of the
// contents that failed, where.
class KeyFilter;

struct ArchiveDiagnosis {
  std::string failure;        // empty when the archive is valid or the file did not open
  std::int32_t recordsRead;   // headers read before the failure
  bool outOfMemory = false;   // the validation could not finish: says nothing of the archive
  OpenRefusal refusal = OpenRefusal::kNone;  // why the file did not open
};

class ArchiveMerge;

struct ArchiveFile {
  ArchiveHeader header{};
  RecordBlockHeader recordBlock{};
  FileInfoHeader fileInfo{};
  KeyIndex index;
  std::uint8_t* fileInfoData = nullptr;
  std::int32_t fileInfoSize = 0;
  std::int32_t recordCount = 0;  // set by the begin of a merge, raised by each append
  std::int32_t endOffset = -1;
  // Where set during an open, only the keys it holds are indexed, for a
  // caller that will ask after no other; every record is still read and
  // checked.
  const KeyFilter* indexOnly = nullptr;
  // Every call on the file goes here.
  FileSystem& files;

  explicit ArchiveFile(FileSystem& fileSystem)
      : files(fileSystem), journal_(*this, fileSystem), file_(fileSystem, kInvalidFileHandle) {}
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { Close(); }

  // The open file; kInvalidFileHandle when none is.
  FileHandle handle() const { return file_.get(); }

  // True when the archive is valid, indexed and positioned at endOffset.
  // opened becomes true once the file itself is open. Never releases anything
  // on failure: the caller calls Close. Where diagnosis is given it says why
  // the open refused, from this one attempt.
  bool Open(const char* path, bool& opened, ArchiveDiagnosis* diagnosis = nullptr);
  // The same validation on a file opened for reading only, which is never
  // written.
  bool OpenReadOnly(const char* path, bool& opened, ArchiveDiagnosis* diagnosis);
  // For writing, as Open, but the records are neither read nor indexed: the
  // header, the record block header and the file-info block are validated,
  // the index stays empty and endOffset is left at -1 for the caller, who
  // knows where the records end by other means, to set. For taking back a
  // merge whose records a receipt vouches for, without reading them all.
  // readOnly: opened for reading only, as OpenReadOnly, and never written.
  bool OpenWithoutRecords(const char* path, bool& opened, ArchiveDiagnosis* diagnosis, bool readOnly = false);
  // Whether the header can be written again without changing the record
  // block or a record: false when the record block begins before byte 32,
  // inside the header's offsets. Such an archive opens but is never written:
  // no merge begins on it, and one in place fails every append and Finalize.
  bool Rewritable() const;
  // Starts a crash-safe merge of totalBytes of records (headers and data) at
  // endOffset, counting from the record block's count. Before anything is
  // appended the file-info block is copied to where no append will touch it
  // and the header is pointed at the copy; the file is left at endOffset.
  // From here until Finalize the file on disk holds the old records and
  // file-info data, whatever stops the process. A merge that cannot begin is
  // abandoned at once and returned ended (Begun() false); so is one asked
  // for while another has not ended, which is left as it is. The merge must
  // end before this object is destroyed.
  ArchiveMerge BeginMerge(std::int32_t totalBytes);
  // The plain form, in place, counting from the record block's count: every
  // call writes at once, at the file's position, which Open left at
  // endOffset. Its calls fail where the archive cannot be written, as they
  // would on the file. Refused, as BeginMerge, while another has not ended.
  ArchiveMerge BeginMergeInPlace();
  // Takes a committed merge back to the bytes the archive had before it
  // (see MergeTakeBack): the same staged, trailer-guarded steps, so that a
  // stop at any instant leaves a valid archive with the records of before or
  // after, and running it again finishes it. The archive must hold exactly
  // the old records and those of the merge; the index is stale afterwards:
  // nothing may be appended.
  bool TakeBackMerge(const MergeTakeBack& before) { return journal_.TakeBack(before); }
  // Releases the handle, the file-info data and the index; safe in every
  // state. A merge not ended yet is left as it stands on the disk, and its
  // calls are refused from then on.
  void Close();
  // Releases the handle alone, keeping what was read of the file, for an
  // archive read first and then opened again for writing.
  void CloseFile() { file_.Close(); }

  // A merge trailer at the end of the opened archive that belongs to a merge
  // of it cut short; FindMergeTrailer is the way to ask.
  MergeJournal::Trailer ReadTrailer(std::int32_t* recordedLength) const { return journal_.ReadTrailer(recordedLength); }

 private:
  friend class ArchiveMerge;
  // The steps of a merge, reached through ArchiveMerge alone, which says
  // what each does.
  bool PrepareAppend(std::int32_t totalBytes);
  bool AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength);
  bool RecordRoom(std::int32_t span, std::uint8_t** room);
  bool AppendFilled();
  bool PlaceRecord(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n);
  bool TakePlaced(const RecordKey& key, std::int32_t span);
  bool Finalize();
  bool AbandonMerge();

  bool OpenWith(FileHandle (FileSystem::*open)(const char*), const char* path, bool& opened,
                ArchiveDiagnosis* diagnosis, bool records = true);
  bool ReadContents(ArchiveDiagnosis* diagnosis, bool records);
  // The file-info block the header names, read and validated.
  bool ReadFileInfo(ArchiveDiagnosis* diagnosis);
  std::int64_t NextEnd(std::int64_t span) const;
  // The record just written or gathered, ending at next, indexed and counted.
  bool Indexed(const RecordKey& key, std::int64_t next);

  MergeJournal journal_;
  OwnedFile file_;
  std::uint32_t openMerge_ = 0;  // the serial of the merge not ended yet; 0: none
  std::uint32_t lastMerge_ = 0;
  const std::uint8_t* room_ = nullptr;  // handed out by RecordRoom
  std::int32_t roomSpan_ = 0;
};

// One merge into an open archive, begun by ArchiveFile::BeginMerge (or
// BeginMergeInPlace) and ended by Finalize or Abandon; only the calls of an
// unended merge act, every other call is refused (false). A merge whose
// Finalize failed can only be abandoned. One that is destroyed unended is
// abandoned, as a failed one would be; Close on the archive first leaves it
// as a stop at that instant would, as a process that ends there.
class ArchiveMerge {
 public:
  ArchiveMerge(ArchiveMerge&& other) noexcept
      : archive_(other.archive_), serial_(other.serial_), state_(other.state_) {
    other.state_ = State::kEnded;
  }
  ArchiveMerge(const ArchiveMerge&) = delete;
  ArchiveMerge& operator=(const ArchiveMerge&) = delete;
  ArchiveMerge& operator=(ArchiveMerge&&) = delete;
  ~ArchiveMerge();

  // Whether records may be appended: begun, and neither ended nor failed to finish.
  bool Begun() const { return state_ == State::kOpen && Live(); }
  // The archive merged into: where its records end so far, its index.
  const ArchiveFile& Archive() const { return *archive_; }

  // Writes a record at endOffset and indexes it; a failure changes no member
  // of the archive. In a crash-safe merge the record is gathered with the
  // ones around it and reaches the file in a later write, at the latest in
  // Finalize; a write that fails fails that append or Finalize, and every
  // call after it, and nothing of the merge is committed. In place, the
  // bytes of a failed append stay behind endOffset, where Finalize writes
  // over them.
  bool AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength);
  // The same for a record read straight into the merge's own buffer, which
  // then costs no copy: *room gets span bytes to fill with the record's
  // header and data, to be appended with AppendFilled; null where the record
  // is to go through AppendRecord (in place, a record too large). False when
  // the record cannot be appended here at all.
  bool RecordRoom(std::int32_t span, std::uint8_t** room);
  // Appends the record filled in at the last RecordRoom, whose header must
  // be valid and name span - 32 data bytes; as AppendRecord otherwise.
  bool AppendFilled();
  // In a crash-safe merge, for records that arrive in another order than the
  // one they are appended in: n bytes of them written now at offset, behind
  // endOffset and within the bytes BeginMerge was told of, where nothing is
  // part of the archive until the commit. False when the write fails, which
  // fails the merge as a failed append does, or the place is not allowed.
  // None of it counts until TakePlaced.
  bool PlaceRecord(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n);
  // The record placed whole at endOffset, of span bytes under key, appended
  // and indexed as AppendRecord does. The caller vouches for its bytes.
  bool TakePlaced(const RecordKey& key, std::int32_t span);
  // Writes the file-info block at endOffset, then the header and record
  // block header, and ends the merge. Crash-safe: the commit of everything
  // appended so far, in one switch after a flush, then a flush; on a failure
  // the file keeps its old state. In place: the steps done before a failure
  // stay done. The file ends where the merge puts its end, or at its old
  // length, whichever is later. A merge whose patch side stopped early is
  // still finalized with what it appended.
  bool Finalize();
  // After a crash-safe merge that failed before its commit: puts the file
  // back as it was before BeginMerge, one step at a time, each leaving a
  // valid archive and none needing new room on the disk: the file-info block
  // written back in its place, the header pointed at it, the record block
  // header as it was, the file cut to its old length. Bytes behind the old
  // file-info block that are no part of the archive may stay overwritten.
  // Ends the merge. True when done or when there is nothing to undo (in
  // place, nothing ever is); a restore that fails part-way leaves the rest
  // to the next merge's clean-up.
  bool Abandon();

 private:
  friend struct ArchiveFile;
  enum class State { kOpen, kFinishFailed, kEnded };
  ArchiveMerge(ArchiveFile& archive, std::uint32_t serial, State state)
      : archive_(&archive), serial_(serial), state_(state) {}
  // Not ended, and still the archive's merge: it was not closed since.
  bool Live() const { return state_ != State::kEnded && archive_->openMerge_ == serial_; }
  void End();

  ArchiveFile* archive_;
  std::uint32_t serial_;
  State state_;
};

// Whether the file ends with a merge trailer (a merge was cut short after it
// placed a copy behind the file's end); *originalLength gets the length the
// next merge will cut the file back to. Leaves the position anywhere.
// The archive must have opened.
bool FindMergeTrailer(const ArchiveFile& archive, std::int32_t* originalLength);

}  // namespace halvint
