#include "archive/merge_journal.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/exact_io.h"

namespace halvint {
namespace {

// Whether two ranges of the file share a byte; an empty range shares none.
bool Overlaps(std::int64_t begin, std::int64_t end, std::int64_t otherBegin, std::int64_t otherEnd) {
  return begin < end && otherBegin < otherEnd && begin < otherEnd && otherBegin < end;
}

// Where a copy of the live block goes before a range ending at floor is
// written: at preferred when that is clear of everything, else behind the
// final end of the file, staged with the trailer, ending in a sector that
// holds the trailer whole. The old bytes behind the old end stay as they
// were, whatever the merge ends up appending.
struct CopyPlace {
  std::int64_t at;
  bool staged;
  std::int64_t last;  // the end of the copy, and of the trailer behind a staged one
};

CopyPlace PlaceCopy(std::int64_t live, std::int64_t blockSize, std::int64_t floor, std::int64_t preferred,
                    std::int64_t originalLength, std::int64_t plannedEnd) {
  CopyPlace place{preferred, false, 0};
  place.staged = preferred < floor || preferred < originalLength ||
                 Overlaps(preferred, preferred + blockSize, live, live + blockSize);
  if (place.staged) {
    place.at = std::max({originalLength, live + blockSize, floor, plannedEnd + blockSize});
    std::int64_t within = (place.at + blockSize) % kSectorSize;
    if (within > kSectorSize - kTrailerSize) place.at += kSectorSize - within;
  }
  place.last = place.at + blockSize + (place.staged ? kTrailerSize : 0);
  return place;
}

// Whether the blockSize bytes at offset are the file-info block the archive
// holds in memory, byte for byte.
bool HoldsBlockAt(FileSystem& files, const ArchiveFile& archive, std::int64_t offset, bool* unreadable) {
  std::uint8_t head[kFileInfoHeaderSize];
  EncodeFileInfoHeader(archive.fileInfo, head);
  std::uint8_t chunk[4096];
  FileHandle handle = archive.handle();
  if (offset < 0 || offset > kMaxOffset || !SeekExact(files, handle, static_cast<std::int32_t>(offset))) {
    *unreadable = true;
    return false;
  }
  if (!ReadExact(files, handle, chunk, kFileInfoHeaderSize)) {
    *unreadable = true;
    return false;
  }
  if (std::memcmp(chunk, head, kFileInfoHeaderSize) != 0) return false;
  for (std::int32_t done = 0; done < archive.fileInfoSize;) {
    std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(sizeof chunk), archive.fileInfoSize - done);
    if (!ReadExact(files, handle, chunk, n)) {
      *unreadable = true;
      return false;
    }
    if (std::memcmp(chunk, archive.fileInfoData + done, static_cast<std::size_t>(n)) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

// The same steps as Prepare and Finalize take, counted instead of written.
MergeLayout LayoutForMerge(const ArchiveFile& archive) {
  MergeLayout layout;
  layout.endOffset = archive.endOffset;
  layout.fileInfoOffset = archive.header.fileInfoOffset;
  layout.fileInfoSize = archive.fileInfoSize;
  layout.length = archive.files.FileSize(archive.handle());
  layout.original = layout.length;
  std::int32_t recorded = 0;
  if (layout.length >= 0 && FindMergeTrailer(archive, &recorded)) layout.original = recorded;
  return layout;
}

MergeSizes SizesOfMerge(const ArchiveFile& archive, std::int64_t recordBytes) {
  return SizesOfMerge(LayoutForMerge(archive), recordBytes);
}

MergeSizes SizesOfMerge(const MergeLayout& layout, std::int64_t recordBytes) {
  MergeSizes sizes;
  std::int64_t blockSize = kFileInfoHeaderSize + layout.fileInfoSize;
  std::int64_t end = layout.endOffset + recordBytes;
  std::int64_t finalEnd = end + blockSize;
  sizes.before = layout.length;
  std::int64_t original = layout.original;
  std::int64_t live = layout.fileInfoOffset;
  std::int64_t written = finalEnd;  // the furthest byte the merge writes
  if (Overlaps(layout.endOffset, end, live, live + blockSize)) {
    CopyPlace place = PlaceCopy(live, blockSize, end, end, original, end);
    written = std::max(written, place.last);
    live = place.at;
  }
  if (live != end && Overlaps(end, finalEnd, live, live + blockSize))
    written = std::max(written, PlaceCopy(live, blockSize, finalEnd, -1, original, end).last);
  sizes.fits = layout.endOffset > 0 && recordBytes >= 0 && written <= kMaxOffset;
  if (sizes.before >= 0) {
    sizes.peak = std::max(sizes.before, written);
    sizes.after = std::max(original, finalEnd);
  }
  return sizes;
}

// The trailer counts only where it belongs to a merge cut short of this very
// archive: the copy it records lies right before it, and the header names
// either the block that was there when the copy was made (the copy may be
// incomplete) or a block byte-identical to the complete copy, in front of it
// (the header was switched to the copy, to a later copy, or to the merged
// block). A valid archive whose tail merely ends in the magic is never cut.
// A trailer of the older form, length alone, counts only in the second case:
// the first could not be told from such a tail.
MergeJournal::Trailer MergeJournal::ReadTrailer(std::int32_t* recordedLength) const {
  const ArchiveFile& a = archive_;
  std::int64_t size = files_.FileSize(a.handle());
  if (size < 0) return Trailer::kUnreadable;
  if (size < kLengthOnlyTrailerSize || size - kLengthOnlyTrailerSize > kMaxOffset || !a.fileInfoData)
    return Trailer::kAbsent;
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(a.fileInfoSize);
  std::int64_t named = a.header.fileInfoOffset;
  std::uint8_t bytes[kTrailerSize];
  std::int32_t tail = size >= kTrailerSize ? kTrailerSize : kLengthOnlyTrailerSize;
  if (!SeekExact(files_, a.handle(), static_cast<std::int32_t>(size - tail)) || !ReadExact(files_, a.handle(), bytes, tail))
    return Trailer::kUnreadable;
  MergeTrailer trailer;
  if (!DecodeTrailer(bytes, tail, size, blockSize, &trailer)) return Trailer::kAbsent;
  bool belongs = named == trailer.previousBlock;
  if (!belongs && named + blockSize <= trailer.staged) {
    bool unreadable = false;
    belongs = HoldsBlockAt(files_, a, trailer.staged, &unreadable);
    if (unreadable) return Trailer::kUnreadable;
  } else if (!belongs && named == trailer.staged) {
    belongs = true;  // the header names the copy itself
  }
  if (!belongs) return Trailer::kAbsent;
  *recordedLength = static_cast<std::int32_t>(trailer.length);
  return Trailer::kFound;
}

// What the file on disk refers to at any instant: the header, the record
// block header, the records it counts, and the file-info block at
// liveFileInfoOffset_. Nothing of these is overwritten until the header names
// something else and that change has been flushed; every change of what is
// referred to is a single write of at most 60 bytes inside the first sector
// (or of the record block header alone), between two flushes.

void MergeJournal::Reset() {
  merging_ = false;
  appends_.Discard();
  appendFailed_ = false;
  committed_ = false;
  liveFileInfoOffset_ = -1;
  plannedEnd_ = -1;
  originalLength_ = -1;
  unflushed_ = false;
}

// The length to cut back to: the file's length, unless a merge cut short left
// its trailer. Read before the merge's first write, while the trailer of an
// earlier merge is still at the end.
bool MergeJournal::LoadOriginalLength() {
  if (originalLength_ >= 0) return true;
  std::int64_t size = files_.FileSize(archive_.handle());
  if (size < 0) return false;
  std::int32_t recorded = 0;
  switch (ReadTrailer(&recorded)) {
    case Trailer::kUnreadable: return false;
    case Trailer::kFound: originalLength_ = recorded; break;
    case Trailer::kAbsent: originalLength_ = size; break;
  }
  return true;
}

// The records gathered so far, written where they belong before anything
// else is written or the file is flushed.
bool MergeJournal::DrainAppends() {
  if (!appendFailed_ && !appends_.Drain(archive_.handle())) appendFailed_ = true;
  return !appendFailed_;
}

bool MergeJournal::WriteAt(std::int64_t offset, const void* bytes, std::int32_t n) {
  if (offset > kMaxOffset) return false;
  unflushed_ = true;
  return SeekExact(files_, archive_.handle(), static_cast<std::int32_t>(offset)) &&
         WriteExact(files_, archive_.handle(), bytes, n);
}

bool MergeJournal::Sync() {
  if (!unflushed_) return true;
  if (!files_.Flush(archive_.handle())) return false;
  unflushed_ = false;
  return true;
}

bool MergeJournal::WriteFileInfoBlock(std::int64_t offset) {
  std::uint8_t bytes[kFileInfoHeaderSize];
  EncodeFileInfoHeader(archive_.fileInfo, bytes);
  return WriteAt(offset, bytes, kFileInfoHeaderSize) &&
         WriteExact(files_, archive_.handle(), archive_.fileInfoData, archive_.fileInfoSize);
}

// The header, and with it the record block header where the two touch or
// overlap, in one write from offset 0; the record block header alone where it
// lies further on.
bool MergeJournal::WriteFront(std::int32_t fileInfoOffset, const RecordBlockHeader& block, bool withBlock) {
  std::uint8_t bytes[kArchiveHeaderSize + kRecordBlockHeaderSize];
  ArchiveHeader h = archive_.header;
  h.fileInfoOffset = fileInfoOffset;
  EncodeArchiveHeader(h, bytes);
  std::int32_t blockAt = archive_.header.recordBlockOffset;
  if (blockAt > kArchiveHeaderSize || (blockAt == kArchiveHeaderSize && !withBlock)) {
    if (!withBlock) return WriteAt(0, bytes, kArchiveHeaderSize);
    EncodeRecordBlockHeader(block, bytes);
    return WriteAt(blockAt, bytes, kRecordBlockHeaderSize);
  }
  // Adjacent or overlapping: one image of both, the record block header over
  // the header's bytes where they share any.
  std::uint8_t blockBytes[kRecordBlockHeaderSize];
  EncodeRecordBlockHeader(block, blockBytes);
  std::memcpy(bytes + blockAt, blockBytes, kRecordBlockHeaderSize);
  return WriteAt(0, bytes, std::max(kArchiveHeaderSize, blockAt + kRecordBlockHeaderSize));
}

// The switch of the header to a block copy that is already on the disk.
bool MergeJournal::PointHeaderAt(std::int32_t fileInfoOffset) {
  std::int32_t previous = liveFileInfoOffset_;
  if (!WriteFront(fileInfoOffset, archive_.recordBlock, false)) {
    // A write that failed part-way may have changed the pointer.
    WriteFront(previous, archive_.recordBlock, false);
    Sync();
    return false;
  }
  liveFileInfoOffset_ = fileInfoOffset;
  return Sync();
}

// Before [begin, end) is written: if the block the header names lies there,
// copy it elsewhere and point the header at the copy (see PlaceCopy). A
// staged copy's trailer is written and flushed first, so that nothing of the
// copy can outlive the length it is to be cut back to.
bool MergeJournal::MoveBlockClear(std::int64_t begin, std::int64_t end, std::int64_t preferred) {
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(archive_.fileInfoSize);
  std::int64_t live = liveFileInfoOffset_;
  if (!Overlaps(begin, end, live, live + blockSize)) return true;
  if (!LoadOriginalLength()) return false;
  std::int64_t floor = std::max<std::int64_t>(end, archive_.endOffset);
  CopyPlace place = PlaceCopy(live, blockSize, floor, preferred, originalLength_, plannedEnd_);
  if (place.last > kMaxOffset) return false;  // the format cannot address it
  if (place.staged) {
    std::int64_t size = files_.FileSize(archive_.handle());
    if (size < 0) return false;
    if (size > place.last) {
      // What lies there is left over from an earlier merge cut short.
      unflushed_ = true;
      if (!files_.SetFileEnd(archive_.handle(), place.last)) return false;
    }
    std::uint8_t trailer[kTrailerSize];
    EncodeTrailer(MergeTrailer{originalLength_, live, place.at}, trailer);
    if (!WriteAt(place.at + blockSize, trailer, kTrailerSize) || !Sync()) return CutBack();
  }
  if (!WriteFileInfoBlock(place.at) || !Sync()) return CutBack();
  return PointHeaderAt(static_cast<std::int32_t>(place.at));
}

// A copy that failed before the header named it: what it put behind the old
// end goes again, so that a trailer cut short cannot leave bytes a later merge
// would take for the file's own. Records appended and not yet committed stay.
bool MergeJournal::CutBack() {
  std::int64_t keep = std::max<std::int64_t>(
      {originalLength_,
       static_cast<std::int64_t>(liveFileInfoOffset_) + kFileInfoHeaderSize + archive_.fileInfoSize,
       archive_.endOffset});
  std::int64_t size = files_.FileSize(archive_.handle());
  if (originalLength_ >= 0 && size > keep && keep <= kMaxOffset) {
    unflushed_ = true;
    files_.SetFileEnd(archive_.handle(), keep);
  }
  return false;
}

bool MergeJournal::Prepare(std::int32_t totalBytes) {
  ArchiveFile& a = archive_;
  if (a.handle() == kInvalidFileHandle || a.endOffset <= 0 || totalBytes < 0) return false;
  if (!a.Rewritable()) return false;
  std::int64_t end = static_cast<std::int64_t>(a.endOffset) + totalBytes;
  if (end > kMaxOffset) return false;
  if (!merging_) {
    merging_ = true;
    liveFileInfoOffset_ = a.header.fileInfoOffset;
  }
  plannedEnd_ = end;
  if (!DrainAppends() || !LoadOriginalLength() || !MoveBlockClear(a.endOffset, end, end) ||
      !SeekExact(files_, a.handle(), a.endOffset))
    return false;
  appends_.Start(a.endOffset);
  return true;
}

// Before a record that ends at next is gathered: a record past the planned
// end may reach the block the header names.
bool MergeJournal::ClearWayTo(std::int64_t next) {
  ArchiveFile& a = archive_;
  if (appendFailed_) return false;
  std::int64_t block = liveFileInfoOffset_;
  if (Overlaps(a.endOffset, next, block, block + kFileInfoHeaderSize + a.fileInfoSize)) {
    std::int64_t preferred = plannedEnd_ >= next ? plannedEnd_ : -1;
    if (!DrainAppends() || !MoveBlockClear(a.endOffset, next, preferred) || !SeekExact(files_, a.handle(), a.endOffset))
      return false;
    appends_.Start(a.endOffset);
  }
  return true;
}

bool MergeJournal::Append(const std::uint8_t* header, const std::uint8_t* data, std::int32_t dataLength,
                          std::int64_t next) {
  if (!ClearWayTo(next)) return false;
  unflushed_ = true;
  if (dataLength < 0 || !appends_.Put(archive_.handle(), header, kRecordHeaderSize) ||
      !appends_.Put(archive_.handle(), data, static_cast<std::uint32_t>(dataLength))) {
    appendFailed_ = true;  // Put has dropped what it gathered
    return false;
  }
  return true;
}

bool MergeJournal::RecordRoom(std::int32_t span, std::int64_t next, std::uint8_t** room) {
  *room = nullptr;
  if (!ClearWayTo(next)) return false;
  *room = appends_.Room(static_cast<std::uint32_t>(span));
  return true;
}

bool MergeJournal::AppendFilled(std::int32_t span) {
  unflushed_ = true;
  if (!appends_.Take(archive_.handle(), static_cast<std::uint32_t>(span))) {
    appendFailed_ = true;
    return false;
  }
  return true;
}

bool MergeJournal::Place(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n) {
  const ArchiveFile& a = archive_;
  if (!merging_ || appendFailed_ || appends_.Gathered() > 0 || n < 0 || offset < a.endOffset ||
      offset + n > plannedEnd_)
    return false;
  // Not sent on to the disk as gathered appends are: records are placed
  // where memory is short, and there the system writes pages back as it
  // needs the room, in their order in the file; asked to start on the whole
  // room every few mebibytes, a run of 20,000 records took half as long again.
  if (!WriteAt(offset, bytes, n)) {
    appendFailed_ = true;
    return false;
  }
  return true;
}

bool MergeJournal::TakePlaced(std::int64_t next) {
  if (!merging_ || appendFailed_ || appends_.Gathered() > 0 || next > plannedEnd_) return false;
  appends_.Start(next);
  return true;
}

// The commit: the header to the block at endOffset (where it does not name it
// yet), then the record block's size and count. Either write alone leaves a
// valid file; until the flush behind them succeeds, a failure puts both back.
bool MergeJournal::Commit() {
  ArchiveFile& a = archive_;
  RecordBlockHeader block = a.recordBlock;
  block.size = a.endOffset - a.header.recordBlockOffset;
  block.count = a.recordCount;
  std::int32_t previous = liveFileInfoOffset_;
  bool moved = previous != a.endOffset;
  bool ok = !moved || WriteFront(a.endOffset, a.recordBlock, false);
  if (ok) liveFileInfoOffset_ = a.endOffset;
  ok = ok && WriteFront(a.endOffset, block, true) && Sync();
  if (!ok) {
    liveFileInfoOffset_ = previous;
    WriteFront(previous, a.recordBlock, true);
    if (moved && a.header.recordBlockOffset > kArchiveHeaderSize) WriteFront(previous, a.recordBlock, false);
    Sync();
    return false;
  }
  a.header.fileInfoOffset = a.endOffset;
  a.recordBlock = block;
  committed_ = true;
  return true;
}

bool MergeJournal::Finalize() {
  ArchiveFile& a = archive_;
  if (!DrainAppends()) return false;
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(a.fileInfoSize);
  std::int64_t finalEnd = a.endOffset + blockSize;
  if (finalEnd > kMaxOffset) return false;
  if (liveFileInfoOffset_ != a.endOffset &&
      (!MoveBlockClear(a.endOffset, finalEnd, -1) || !WriteFileInfoBlock(a.endOffset)))
    return false;
  if (!Sync() || !Commit()) return false;
  // The records are in and the archive is valid. Cut off what only the merge
  // put behind the final end, a staged copy and its trailer, never a byte the
  // file had before; where that fails, the next merge finds the trailer and
  // does it, as after a stop of the process here.
  std::int64_t size = files_.FileSize(a.handle());
  if (size > finalEnd && LoadOriginalLength()) {
    std::int64_t keep = std::max(originalLength_, finalEnd);
    if (size > keep) {
      unflushed_ = true;
      // A length the format cannot name is left to the next merge, as a failed cut is.
      if (keep <= kMaxOffset && files_.SetFileEnd(a.handle(), keep)) Sync();
    }
  }
  plannedEnd_ = -1;
  originalLength_ = -1;
  return true;
}

bool MergeJournal::Abandon() {
  ArchiveFile& a = archive_;
  if (!merging_ || committed_ || a.handle() == kInvalidFileHandle) return true;
  appends_.Discard();
  appendFailed_ = true;
  const std::int32_t original = a.header.fileInfoOffset;  // as Open read it: nothing was committed
  const std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(a.fileInfoSize);
  // Opened with the staged copy of a merge cut short before: that copy and
  // its trailer are the old layout, until a merge commits.
  const bool openedStaged = originalLength_ >= 0 && original + blockSize > originalLength_;
  if (liveFileInfoOffset_ != original) {
    // The old place is no part of the archive while the header names the copy.
    if (!WriteFileInfoBlock(original) || !Sync() || !PointHeaderAt(original)) return false;
  }
  if (!WriteFront(original, a.recordBlock, true) || !Sync()) return false;
  if (originalLength_ < 0) return true;
  std::int64_t keep = originalLength_;
  if (openedStaged) {
    std::uint8_t trailer[kTrailerSize];
    EncodeTrailer(MergeTrailer{originalLength_, original, original}, trailer);
    keep = original + blockSize + kTrailerSize;
    if (!WriteAt(original + blockSize, trailer, kTrailerSize) || !Sync()) return false;
  }
  std::int64_t size = files_.FileSize(a.handle());
  if (size < 0) return false;
  if (size > keep) {
    unflushed_ = true;
    // A length the format cannot name fails as a cut that fails does.
    if (keep > kMaxOffset || !files_.SetFileEnd(a.handle(), keep) || !Sync()) return false;
  }
  merging_ = false;
  return true;
}

// The steps of a merge that failed before its commit, from a committed one:
// the live block is copied clear of the old tail (staged behind the end with
// a trailer that records the old length, as a merge stages it), the record
// block header is put back so that the archive holds the old records, the old
// tail is written back, the header is pointed at the old block, and the file
// is cut to its old length. Each step leaves a valid archive with the records
// of before or after; a merge that meets the trailer of a stopped take-back
// treats it as its own, and the take-back itself may simply be run again.
bool MergeJournal::TakeBack(const MergeTakeBack& before) {
  ArchiveFile& a = archive_;
  const std::int64_t oldEnd = static_cast<std::int64_t>(before.appendOffset) + before.tailLength;
  if (a.handle() == kInvalidFileHandle || merging_ || !a.Rewritable() || before.appendOffset <= 0 ||
      before.tailLength < 0 || (before.tailLength > 0 && oldEnd != before.length) || before.length < before.appendOffset)
    return false;
  merging_ = true;
  committed_ = false;
  liveFileInfoOffset_ = a.header.fileInfoOffset;
  plannedEnd_ = before.length;
  originalLength_ = before.length;
  bool ok = MoveBlockClear(before.appendOffset, before.length, -1) &&
            WriteFront(liveFileInfoOffset_, before.recordBlock, true) && Sync();
  if (ok) {
    a.recordBlock = before.recordBlock;
    a.recordCount = before.recordBlock.count;
    a.endOffset = before.appendOffset;
    ok = (before.tailLength == 0 || WriteAt(before.appendOffset, before.tail, before.tailLength)) && Sync() &&
         PointHeaderAt(before.fileInfoOffset);
  }
  if (ok) {
    a.header.fileInfoOffset = before.fileInfoOffset;
    std::int64_t size = files_.FileSize(a.handle());
    ok = size >= 0;
    if (ok && size != before.length) {
      unflushed_ = true;
      ok = files_.SetFileEnd(a.handle(), before.length) && Sync();
    }
  }
  merging_ = false;
  plannedEnd_ = -1;
  originalLength_ = -1;
  return ok;
}

}  // namespace halvint
