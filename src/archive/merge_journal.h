// The crash-safe merge of records into an open archive (see archive_file.h
// for the calls in their order). It keeps the file valid for Open at every
// instant: the file-info block that the header points at is never
// overwritten, and each switch is one small write between flushes. Where a
// copy of the block has to lie behind the final end of the file, the merge
// trailer (archive_format.h) goes at the very end, and the merge that finds
// it, where it belongs to this archive, cuts the file back to the length it
// records.
#pragma once

#include <cstdint>

#include "archive/append_buffer.h"
#include "archive/archive_format.h"
#include "platform/file_system.h"

namespace halvint {

struct ArchiveFile;

// The archive as it was before a merge that has since been committed, for
// taking that merge back: its length, its record block header and the
// place of its file-info block, where the merge began appending, and the
// bytes that lay from there to its old end.
struct MergeTakeBack {
  std::int32_t length = 0;
  RecordBlockHeader recordBlock{};
  std::int32_t fileInfoOffset = 0;
  std::int32_t appendOffset = 0;
  const std::uint8_t* tail = nullptr;
  std::int32_t tailLength = 0;
};

// The archive's length before, during and after a merge of recordBytes
// bytes of records behind its last one. -1 where the file's length cannot be
// read.
struct MergeSizes {
  std::int64_t before = -1;  // now
  std::int64_t peak = -1;    // at its longest, with a staged copy of the file-info block and its trailer
  std::int64_t after = -1;   // once the merge is committed and what it staged is cut off again
  // Whether everything the merge writes stays within the archive's signed
  // 32-bit offsets; a merge that would not is never begun.
  bool fits = false;
};

// For a valid archive, open; reads its length and any trailer a merge cut
// short left, and leaves the position anywhere.
MergeSizes SizesOfMerge(const ArchiveFile& archive, std::int64_t recordBytes);

// What those sizes depend on: where the records end, the file-info block's
// place and size, the file's length, and the length a trailer of a merge cut
// short records (the length itself where there is none).
struct MergeLayout {
  std::int64_t endOffset = -1;
  std::int64_t fileInfoOffset = -1;
  std::int64_t fileInfoSize = 0;
  std::int64_t length = -1;
  std::int64_t original = -1;
};
MergeLayout LayoutForMerge(const ArchiveFile& archive);
// The sizes for an archive of that layout, which need not be on the disk.
MergeSizes SizesOfMerge(const MergeLayout& layout, std::int64_t recordBytes);

class MergeJournal {
 public:
  MergeJournal(ArchiveFile& archive, FileSystem& files) : archive_(archive), files_(files), appends_(files) {}
  MergeJournal(const MergeJournal&) = delete;
  MergeJournal& operator=(const MergeJournal&) = delete;

  // Whether a merge has been begun and not abandoned.
  bool Active() const { return merging_; }
  // ArchiveFile::BeginMerge.
  bool Prepare(std::int32_t totalBytes);
  // A record whose header is encoded in header, ending at next, gathered for
  // a later write; ArchiveMerge::AppendRecord does the rest.
  bool Append(const std::uint8_t* header, const std::uint8_t* data, std::int32_t dataLength, std::int64_t next);
  // ArchiveMerge::RecordRoom: room in the gathered appends for a record of
  // span bytes that ends at next, or null; false when a write on the way failed.
  bool RecordRoom(std::int32_t span, std::int64_t next, std::uint8_t** room);
  // The record filled in at RecordRoom, gathered.
  bool AppendFilled(std::int32_t span);
  // ArchiveMerge::PlaceRecord: n bytes written at offset, between the end of
  // the records taken so far and the end Prepare was told of, ahead of their
  // turn. Nothing gathered may be waiting.
  bool Place(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n);
  // ArchiveMerge::TakePlaced: the records taken now end at next, which the
  // placed bytes reach.
  bool TakePlaced(std::int64_t next);
  // ArchiveMerge::Finalize of a merge begun by BeginMerge.
  bool Finalize();
  // ArchiveMerge::Abandon.
  bool Abandon();
  // ArchiveFile::TakeBackMerge.
  bool TakeBack(const MergeTakeBack& before);
  // Forgets the merge without touching the file.
  void Reset();

  // A merge trailer at the end of the opened archive that belongs to a merge
  // of it cut short; leaves the position anywhere.
  enum class Trailer { kAbsent, kFound, kUnreadable };
  Trailer ReadTrailer(std::int32_t* recordedLength) const;

 private:
  bool LoadOriginalLength();
  bool WriteAt(std::int64_t offset, const void* bytes, std::int32_t n);
  bool Sync();
  bool DrainAppends();
  bool ClearWayTo(std::int64_t next);
  bool WriteFileInfoBlock(std::int64_t offset);
  bool WriteFront(std::int32_t fileInfoOffset, const RecordBlockHeader& block, bool withBlock);
  bool PointHeaderAt(std::int32_t fileInfoOffset);
  bool MoveBlockClear(std::int64_t begin, std::int64_t end, std::int64_t preferred);
  bool CutBack();
  bool Commit();

  ArchiveFile& archive_;
  FileSystem& files_;
  bool merging_ = false;
  std::int32_t liveFileInfoOffset_ = -1;  // where the header on disk points
  std::int64_t plannedEnd_ = -1;          // end of the records Prepare was told of
  std::int64_t originalLength_ = -1;      // the file's length before the merge; -1: not read yet
  bool unflushed_ = false;                // written since the last flush
  AppendBuffer appends_;                  // records appended and not yet written
  bool appendFailed_ = false;             // a gathered write failed: nothing may be committed
  bool committed_ = false;                // the header names the merged records
};

}  // namespace halvint
