#include "archive/archive_file.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "archive/byte_order.h"
#include "archive/exact_io.h"
#include "archive/header_reader.h"

namespace halvint {

ArchiveHeader DecodeArchiveHeader(const std::uint8_t b[kArchiveHeaderSize]) {
  ArchiveHeader h;
  h.magic = LoadU32(b);
  std::memcpy(h.opaque1, b + 4, 20);
  h.recordBlockOffset = LoadI32(b + 24);
  h.fileInfoOffset = LoadI32(b + 28);
  std::memcpy(h.opaque2, b + 32, 16);
  return h;
}

void EncodeArchiveHeader(const ArchiveHeader& h, std::uint8_t b[kArchiveHeaderSize]) {
  StoreU32(b, h.magic);
  std::memcpy(b + 4, h.opaque1, 20);
  StoreI32(b + 24, h.recordBlockOffset);
  StoreI32(b + 28, h.fileInfoOffset);
  std::memcpy(b + 32, h.opaque2, 16);
}

RecordBlockHeader DecodeRecordBlockHeader(const std::uint8_t b[kRecordBlockHeaderSize]) {
  return RecordBlockHeader{LoadU32(b), LoadI32(b + 4), LoadI32(b + 8)};
}

void EncodeRecordBlockHeader(const RecordBlockHeader& h, std::uint8_t b[kRecordBlockHeaderSize]) {
  StoreU32(b, h.magic);
  StoreI32(b + 4, h.size);
  StoreI32(b + 8, h.count);
}

FileInfoHeader DecodeFileInfoHeader(const std::uint8_t b[kFileInfoHeaderSize]) {
  FileInfoHeader h;
  h.magic = LoadU32(b);
  h.dataSize = LoadI32(b + 4);
  std::memcpy(h.opaque, b + 8, 4);
  h.sizeBound = LoadI32(b + 12);
  h.positiveValue = LoadI32(b + 16);
  return h;
}

void EncodeFileInfoHeader(const FileInfoHeader& h, std::uint8_t b[kFileInfoHeaderSize]) {
  StoreU32(b, h.magic);
  StoreI32(b + 4, h.dataSize);
  std::memcpy(b + 8, h.opaque, 4);
  StoreI32(b + 12, h.sizeBound);
  StoreI32(b + 16, h.positiveValue);
}

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// Room for the records the block counts, as far as the file can hold them
// (33 bytes at least each), so the index is built without regrowing: a copy
// of a growing array would briefly hold each key three times over. Without
// the memory the index grows as it goes.
void ReserveIndex(KeyIndex& index, std::int32_t count, std::int64_t bytes) {
  std::int64_t fits = bytes / (kRecordHeaderSize + 1) + 1;
  try {
    index.Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, fits))));
  } catch (const std::bad_alloc&) {
  }
}

// Whether the file holds a byte at offset, so that a size read from the file
// is never allocated for data that is not there.
bool HasByteAt(FileHandle handle, std::int64_t offset) {
  std::uint8_t probe;
  return offset <= kMaxOffset && SeekExact(handle, static_cast<std::int32_t>(offset)) &&
         ReadExact(handle, &probe, 1);
}

// Whether two ranges of the file share a byte; an empty range shares none.
bool Overlaps(std::int64_t begin, std::int64_t end, std::int64_t otherBegin, std::int64_t otherEnd) {
  return begin < end && otherBegin < otherEnd && begin < otherEnd && otherBegin < end;
}

// The trailer records the length to cut back to, the block the header named
// when the copy was made and where the copy goes. Earlier versions wrote the
// length alone behind an older magic.
constexpr std::uint8_t kTrailerMagic[8] = {'H', 'V', 'M', 'E', 'R', 'G', 'E', '2'};
constexpr std::uint8_t kLengthOnlyTrailerMagic[8] = {'H', 'V', 'M', 'E', 'R', 'G', 'E', '1'};
constexpr std::int32_t kTrailerSize = 24;
constexpr std::int32_t kLengthOnlyTrailerSize = 16;
// A disk writes a sector whole, so a trailer that lies inside one is never torn.
constexpr std::int64_t kSectorSize = 512;

void EncodeTrailer(std::int64_t length, std::int64_t previousBlock, std::int64_t staged,
                   std::uint8_t bytes[kTrailerSize]) {
  std::uint32_t a = static_cast<std::uint32_t>(length);
  std::uint32_t b = static_cast<std::uint32_t>(previousBlock);
  std::uint32_t c = static_cast<std::uint32_t>(staged);
  std::memcpy(bytes, kTrailerMagic, sizeof kTrailerMagic);
  StoreU32(bytes + 8, a);
  StoreU32(bytes + 12, b);
  StoreU32(bytes + 16, c);
  StoreU32(bytes + 20, ~(a ^ b ^ c));
}

// Whether the blockSize bytes at offset are the file-info block the archive
// holds in memory, byte for byte.
bool HoldsBlockAt(FileHandle handle, std::int64_t offset, const FileInfoHeader& info, const std::uint8_t* data,
                  std::int32_t dataSize, bool* unreadable) {
  std::uint8_t head[kFileInfoHeaderSize];
  EncodeFileInfoHeader(info, head);
  std::uint8_t chunk[4096];
  if (offset < 0 || offset > kMaxOffset || !SeekExact(handle, static_cast<std::int32_t>(offset))) {
    *unreadable = true;
    return false;
  }
  if (!ReadExact(handle, chunk, kFileInfoHeaderSize)) {
    *unreadable = true;
    return false;
  }
  if (std::memcmp(chunk, head, kFileInfoHeaderSize) != 0) return false;
  for (std::int32_t done = 0; done < dataSize;) {
    std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(sizeof chunk), dataSize - done);
    if (!ReadExact(handle, chunk, n)) {
      *unreadable = true;
      return false;
    }
    if (std::memcmp(chunk, data + done, static_cast<std::size_t>(n)) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

// The trailer counts only where it belongs to a merge cut short of this very
// archive: the copy it records lies right before it, and the header names
// either the block that was there when the copy was made (the copy may be
// incomplete) or a block byte-identical to the complete copy, in front of it
// (the header was switched to the copy, to a later copy, or to the merged
// block). A valid archive whose tail merely ends in the magic is never cut.
// A trailer of the older form, length alone, counts only in the second case:
// the first could not be told from such a tail.
ArchiveFile::Trailer ArchiveFile::ReadTrailer(std::int32_t* recordedLength) const {
  std::int64_t size = Files().FileSize(handle);
  if (size < 0) return Trailer::kUnreadable;
  if (size < kLengthOnlyTrailerSize || size - kLengthOnlyTrailerSize > kMaxOffset || !fileInfoData)
    return Trailer::kAbsent;
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(fileInfoSize);
  std::int64_t named = header.fileInfoOffset;
  std::uint8_t bytes[kTrailerSize];
  std::int64_t length = -1, previous = -1, staged = -1;
  std::int64_t tail = size >= kTrailerSize ? kTrailerSize : kLengthOnlyTrailerSize;
  if (!SeekExact(handle, static_cast<std::int32_t>(size - tail)) || !ReadExact(handle, bytes, static_cast<std::int32_t>(tail)))
    return Trailer::kUnreadable;
  if (tail == kTrailerSize && std::memcmp(bytes, kTrailerMagic, sizeof kTrailerMagic) == 0) {
    std::uint32_t a = LoadU32(bytes + 8), b = LoadU32(bytes + 12), c = LoadU32(bytes + 16);
    if (LoadU32(bytes + 20) != ~(a ^ b ^ c)) return Trailer::kAbsent;
    length = a;
    previous = b;
    staged = c;
    if (staged != size - kTrailerSize - blockSize) return Trailer::kAbsent;
  } else {
    const std::uint8_t* old = bytes + (tail - kLengthOnlyTrailerSize);
    std::uint32_t a = LoadU32(old + 8);
    if (std::memcmp(old, kLengthOnlyTrailerMagic, sizeof kLengthOnlyTrailerMagic) != 0 || LoadU32(old + 12) != ~a)
      return Trailer::kAbsent;
    length = a;
    staged = size - kLengthOnlyTrailerSize - blockSize;
  }
  if (staged < 0 || length > staged) return Trailer::kAbsent;
  bool belongs = named == previous;
  if (!belongs && named + blockSize <= staged) {
    bool unreadable = false;
    belongs = HoldsBlockAt(handle, staged, fileInfo, fileInfoData, fileInfoSize, &unreadable);
    if (unreadable) return Trailer::kUnreadable;
  } else if (!belongs && named == staged) {
    belongs = true;  // the header names the copy itself
  }
  if (!belongs) return Trailer::kAbsent;
  *recordedLength = static_cast<std::int32_t>(length);
  return Trailer::kFound;
}

namespace {

bool Fail(ArchiveDiagnosis* diagnosis, const char* format, long long a = 0, long long b = 0,
          const char* text = "") {
  if (diagnosis) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, text);
    diagnosis->failure = line;
  }
  return false;
}

}  // namespace

bool ArchiveFile::Open(const char* path, bool& opened) {
  opened = false;
  index.Clear();
  endOffset = -1;
  ResetMergeState();
  handle = Files().OpenExclusiveReadWrite(path);
  if (handle == kInvalidFileHandle) return false;
  opened = true;
  return Load(nullptr);
}

bool ArchiveFile::OpenReadOnly(const char* path, bool& opened, ArchiveDiagnosis* diagnosis) {
  opened = false;
  index.Clear();
  endOffset = -1;
  if (diagnosis) *diagnosis = ArchiveDiagnosis{};
  ResetMergeState();
  handle = Files().OpenExclusiveRead(path);
  if (handle == kInvalidFileHandle) return false;
  opened = true;
  return Load(diagnosis);
}

// What was indexed stays for lookups also when a rule failed part-way.
bool ArchiveFile::Load(ArchiveDiagnosis* diagnosis) {
  bool valid = ReadContents(diagnosis);
  index.Settle();
  return valid;
}

bool ArchiveFile::ReadContents(ArchiveDiagnosis* why) {
  try {
    std::uint8_t bytes[kArchiveHeaderSize];
    if (!ReadExact(handle, bytes, kArchiveHeaderSize))
      return Fail(why, "header: the 48-byte header cannot be read");
    header = DecodeArchiveHeader(bytes);
    if (header.magic != kArchiveMagic) return Fail(why, "header: magic is not ZRK1");
    if (header.recordBlockOffset <= 0) return Fail(why, "header: recordBlockOffset is not greater than 0");
    if (header.fileInfoOffset <= 0) return Fail(why, "header: fileInfoOffset is not greater than 0");

    if (!SeekExact(handle, header.recordBlockOffset) || !ReadExact(handle, bytes, kRecordBlockHeaderSize))
      return Fail(why, "record block at offset %lld: its 12-byte header cannot be read",
                  header.recordBlockOffset);
    recordBlock = DecodeRecordBlockHeader(bytes);
    if (recordBlock.magic != kRecordBlockMagic)
      return Fail(why, "record block at offset %lld: magic is not MD5H", header.recordBlockOffset);
    if (recordBlock.count <= 0)
      return Fail(why, "record block at offset %lld: count is not greater than 0", header.recordBlockOffset);
    if (recordBlock.size <= 0)
      return Fail(why, "record block at offset %lld: size is not greater than 0", header.recordBlockOffset);

    std::int64_t offset = static_cast<std::int64_t>(header.recordBlockOffset) + kRecordBlockHeaderSize;
    std::int64_t fileSize = Files().FileSize(handle);
    std::int64_t bytesAhead = fileSize < 0 ? -1 : std::max<std::int64_t>(0, fileSize - offset);
    HeaderReader reader(handle, bytesAhead);
    ReserveIndex(index, recordBlock.count, std::max<std::int64_t>(0, bytesAhead));
    std::int64_t stride = 0;
    for (std::int32_t i = 0; i < recordBlock.count; ++i) {
      if (why) why->recordsRead = i;
      if (!reader.Read(offset, stride, bytes))
        return Fail(why, "record %lld at offset %lld: %s", i + 1LL, offset, "header cannot be read");
      RecordHeader record = DecodeRecordHeader(bytes);
      HeaderFault fault = CheckRecordHeader(record);
      if (fault != HeaderFault::kNone)
        return Fail(why, "record %lld at offset %lld: %s", i + 1LL, offset, DescribeHeaderFault(fault));
      stride = kRecordHeaderSize + static_cast<std::int64_t>(record.length);
      std::int64_t next = offset + stride;
      if (next > kMaxOffset)
        return Fail(why, "record %lld at offset %lld: %s", i + 1LL, offset,
                    "its end does not fit a signed 32-bit offset");
      index.SetOffset(record.key, static_cast<std::int32_t>(offset));
      endOffset = static_cast<std::int32_t>(next);
      offset = next;
    }
    if (why) why->recordsRead = recordBlock.count;

    if (!SeekExact(handle, header.fileInfoOffset) || !ReadExact(handle, bytes, kFileInfoHeaderSize))
      return Fail(why, "file-info block at offset %lld: its 20-byte header cannot be read",
                  header.fileInfoOffset);
    fileInfo = DecodeFileInfoHeader(bytes);
    if (fileInfo.magic != kFileInfoMagic)
      return Fail(why, "file-info block at offset %lld: magic is not FINF", header.fileInfoOffset);
    if (fileInfo.positiveValue <= 0)
      return Fail(why, "file-info block at offset %lld: the value at offset 16 is not greater than 0",
                  header.fileInfoOffset);
    if (fileInfo.dataSize <= 0)
      return Fail(why, "file-info block at offset %lld: dataSize is not greater than 0", header.fileInfoOffset);
    if (fileInfo.sizeBound < fileInfo.dataSize)
      return Fail(why, "file-info block at offset %lld: sizeBound is less than dataSize", header.fileInfoOffset);

    std::int64_t dataStart = static_cast<std::int64_t>(header.fileInfoOffset) + kFileInfoHeaderSize;
    if (!HasByteAt(handle, dataStart + fileInfo.dataSize - 1))
      return Fail(why, "file-info block at offset %lld: its %lld data bytes cannot be read",
                  header.fileInfoOffset, fileInfo.dataSize);
    fileInfoSize = fileInfo.dataSize;
    fileInfoData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(fileInfoSize)];
    if (!fileInfoData) {
      if (why) why->outOfMemory = true;
      return Fail(why, "file-info block at offset %lld: no memory for its %lld data bytes",
                  header.fileInfoOffset, fileInfoSize);
    }
    if (!SeekExact(handle, static_cast<std::int32_t>(dataStart)) || !ReadExact(handle, fileInfoData, fileInfoSize))
      return Fail(why, "file-info block at offset %lld: its %lld data bytes cannot be read",
                  header.fileInfoOffset, fileInfoSize);

    if (!SeekExact(handle, endOffset)) return Fail(why, "the end of the last record cannot be reached");
    return true;
  } catch (const std::bad_alloc&) {
    if (why) why->outOfMemory = true;
    return Fail(why, "out of memory while indexing the records");
  }
}

// The rewrite changes fileInfoOffset (bytes 28 to 31); a record block that
// begins before byte 32 has its own header or its first record there, and the
// file would no longer open, or hold a record under another key.
bool ArchiveFile::Rewritable() const { return header.recordBlockOffset >= 32; }

bool ArchiveFile::AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength) {
  if (handle == kInvalidFileHandle) return false;
  std::int64_t next = static_cast<std::int64_t>(endOffset) + kRecordHeaderSize + header.length;
  if (endOffset <= 0 || next > kMaxOffset) return false;  // the format cannot address it
  if (!Rewritable()) return false;
  std::uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  if (merging_) {
    if (appendFailed_) return false;
    // A record past the planned end may reach the block the header names.
    std::int64_t block = liveFileInfoOffset_;
    if (Overlaps(endOffset, next, block, block + kFileInfoHeaderSize + fileInfoSize)) {
      std::int64_t preferred = plannedEnd_ >= next ? plannedEnd_ : -1;
      if (!DrainAppends() || !MoveBlockClear(endOffset, next, preferred) || !SeekExact(handle, endOffset))
        return false;
      appends_.Start(endOffset);
    }
    unflushed_ = true;
    if (dataLength < 0 || !appends_.Put(handle, bytes, kRecordHeaderSize) ||
        !appends_.Put(handle, data, static_cast<std::uint32_t>(dataLength))) {
      appendFailed_ = true;  // Put has dropped what it gathered
      return false;
    }
  } else {
    if (!WriteExact(handle, bytes, kRecordHeaderSize)) return false;
    if (!WriteExact(handle, data, dataLength)) return false;
  }
  try {
    index.SetOffset(header.key, endOffset);
  } catch (const std::bad_alloc&) {
    return false;
  }
  endOffset = static_cast<std::int32_t>(next);
  ++recordCount;
  return true;
}

bool ArchiveFile::Finalize() {
  if (endOffset <= 0 || handle == kInvalidFileHandle || !Rewritable()) return false;
  if (merging_) return FinalizeSafely();
  std::uint8_t bytes[kArchiveHeaderSize];
  EncodeFileInfoHeader(fileInfo, bytes);
  if (!SeekExact(handle, endOffset) || !WriteExact(handle, bytes, kFileInfoHeaderSize) ||
      !WriteExact(handle, fileInfoData, fileInfoSize))
    return false;
  header.fileInfoOffset = endOffset;
  EncodeArchiveHeader(header, bytes);
  if (!SeekExact(handle, 0) || !WriteExact(handle, bytes, kArchiveHeaderSize)) return false;
  recordBlock.size = endOffset - header.recordBlockOffset;
  recordBlock.count = recordCount;
  EncodeRecordBlockHeader(recordBlock, bytes);
  return SeekExact(handle, header.recordBlockOffset) && WriteExact(handle, bytes, kRecordBlockHeaderSize);
}

void ArchiveFile::Close() {
  if (handle != kInvalidFileHandle) {
    Files().Close(handle);
    handle = kInvalidFileHandle;
  }
  delete[] fileInfoData;
  fileInfoData = nullptr;
  index.Clear();
  ResetMergeState();
}

}  // namespace halvint

namespace halvint {

bool FindMergeTrailer(const ArchiveFile& archive, std::int32_t* originalLength) {
  if (archive.handle == kInvalidFileHandle) return false;
  return archive.ReadTrailer(originalLength) == ArchiveFile::Trailer::kFound;
}

// The crash-safe merge. What the file on disk refers to at any instant: the
// header, the record block header, the records it counts, and the file-info
// block at liveFileInfoOffset_. Nothing of these is overwritten until the
// header names something else and that change has been flushed; every change
// of what is referred to is a single write of at most 60 bytes inside the first
// sector (or of the record block header alone), between two flushes.

void ArchiveFile::ResetMergeState() {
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
bool ArchiveFile::LoadOriginalLength() {
  if (originalLength_ >= 0) return true;
  std::int64_t size = Files().FileSize(handle);
  if (size < 0) return false;
  std::int32_t recorded = 0;
  switch (ReadTrailer(&recorded)) {
    case ArchiveFile::Trailer::kUnreadable: return false;
    case ArchiveFile::Trailer::kFound: originalLength_ = recorded; break;
    case ArchiveFile::Trailer::kAbsent: originalLength_ = size; break;
  }
  return true;
}

// The records gathered so far, written where they belong before anything
// else is written or the file is flushed.
bool ArchiveFile::DrainAppends() {
  if (!appendFailed_ && !appends_.Drain(handle)) appendFailed_ = true;
  return !appendFailed_;
}

bool ArchiveFile::WriteAt(std::int64_t offset, const void* bytes, std::int32_t n) {
  if (offset > kMaxOffset) return false;
  unflushed_ = true;
  return SeekExact(handle, static_cast<std::int32_t>(offset)) && WriteExact(handle, bytes, n);
}

bool ArchiveFile::Sync() {
  if (!unflushed_) return true;
  if (!Files().Flush(handle)) return false;
  unflushed_ = false;
  return true;
}

bool ArchiveFile::WriteFileInfoBlock(std::int64_t offset) {
  std::uint8_t bytes[kFileInfoHeaderSize];
  EncodeFileInfoHeader(fileInfo, bytes);
  return WriteAt(offset, bytes, kFileInfoHeaderSize) && WriteExact(handle, fileInfoData, fileInfoSize);
}

// The header, and with it the record block header where the two touch or
// overlap, in one write from offset 0; the record block header alone where it
// lies further on.
bool ArchiveFile::WriteFront(std::int32_t fileInfoOffset, const RecordBlockHeader& block, bool withBlock) {
  std::uint8_t bytes[kArchiveHeaderSize + kRecordBlockHeaderSize];
  ArchiveHeader h = header;
  h.fileInfoOffset = fileInfoOffset;
  EncodeArchiveHeader(h, bytes);
  std::int32_t blockAt = header.recordBlockOffset;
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
bool ArchiveFile::PointHeaderAt(std::int32_t fileInfoOffset) {
  std::int32_t previous = liveFileInfoOffset_;
  if (!WriteFront(fileInfoOffset, recordBlock, false)) {
    // A write that failed part-way may have changed the pointer.
    WriteFront(previous, recordBlock, false);
    Sync();
    return false;
  }
  liveFileInfoOffset_ = fileInfoOffset;
  return Sync();
}

// Before [begin, end) is written: if the block the header names lies there,
// copy it elsewhere and point the header at the copy. The copy goes to
// preferred when that is clear of everything, else behind the final end of
// the file with the trailer, which is written and flushed first so that
// nothing of the copy can outlive the length it is to be cut back to.
bool ArchiveFile::MoveBlockClear(std::int64_t begin, std::int64_t end, std::int64_t preferred) {
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(fileInfoSize);
  std::int64_t live = liveFileInfoOffset_;
  if (!Overlaps(begin, end, live, live + blockSize)) return true;
  if (!LoadOriginalLength()) return false;
  std::int64_t floor = std::max<std::int64_t>(end, endOffset);
  std::int64_t at = preferred;
  // The old bytes behind the old end stay as they were, whatever the merge ends up appending.
  bool staged = preferred < floor || preferred < originalLength_ ||
                Overlaps(preferred, preferred + blockSize, live, live + blockSize);
  if (staged) {
    at = std::max({originalLength_, live + blockSize, floor, plannedEnd_ + blockSize});
    std::int64_t within = (at + blockSize) % kSectorSize;
    if (within > kSectorSize - kTrailerSize) at += kSectorSize - within;
  }
  std::int64_t last = at + blockSize + (staged ? kTrailerSize : 0);
  if (last > kMaxOffset) return false;  // the format cannot address it
  if (staged) {
    std::int64_t size = Files().FileSize(handle);
    if (size < 0) return false;
    if (size > last) {
      // What lies there is left over from an earlier merge cut short.
      unflushed_ = true;
      if (!Files().SetFileEnd(handle, static_cast<std::int32_t>(last))) return false;
    }
    std::uint8_t trailer[kTrailerSize];
    EncodeTrailer(originalLength_, live, at, trailer);
    if (!WriteAt(at + blockSize, trailer, kTrailerSize) || !Sync()) return CutBack();
  }
  if (!WriteFileInfoBlock(at) || !Sync()) return CutBack();
  return PointHeaderAt(static_cast<std::int32_t>(at));
}

// A copy that failed before the header named it: what it put behind the old
// end goes again, so that a trailer cut short cannot leave bytes a later merge
// would take for the file's own. Records appended and not yet committed stay.
bool ArchiveFile::CutBack() {
  std::int64_t keep = std::max<std::int64_t>(
      {originalLength_, static_cast<std::int64_t>(liveFileInfoOffset_) + kFileInfoHeaderSize + fileInfoSize,
       endOffset});
  std::int64_t size = Files().FileSize(handle);
  if (originalLength_ >= 0 && size > keep && keep <= kMaxOffset) {
    unflushed_ = true;
    Files().SetFileEnd(handle, static_cast<std::int32_t>(keep));
  }
  return false;
}

bool ArchiveFile::PrepareAppend(std::int32_t totalBytes) {
  if (handle == kInvalidFileHandle || endOffset <= 0 || totalBytes < 0) return false;
  if (!Rewritable()) return false;
  std::int64_t end = static_cast<std::int64_t>(endOffset) + totalBytes;
  if (end > kMaxOffset) return false;
  if (!merging_) {
    merging_ = true;
    liveFileInfoOffset_ = header.fileInfoOffset;
  }
  plannedEnd_ = end;
  if (!DrainAppends() || !LoadOriginalLength() || !MoveBlockClear(endOffset, end, end) ||
      !SeekExact(handle, endOffset))
    return false;
  appends_.Start(endOffset);
  return true;
}

// The commit: the header to the block at endOffset (where it does not name it
// yet), then the record block's size and count. Either write alone leaves a
// valid file; until the flush behind them succeeds, a failure puts both back.
bool ArchiveFile::Commit() {
  RecordBlockHeader block = recordBlock;
  block.size = endOffset - header.recordBlockOffset;
  block.count = recordCount;
  std::int32_t previous = liveFileInfoOffset_;
  bool moved = previous != endOffset;
  bool ok = !moved || WriteFront(endOffset, recordBlock, false);
  if (ok) liveFileInfoOffset_ = endOffset;
  ok = ok && WriteFront(endOffset, block, true) && Sync();
  if (!ok) {
    liveFileInfoOffset_ = previous;
    WriteFront(previous, recordBlock, true);
    if (moved && header.recordBlockOffset > kArchiveHeaderSize) WriteFront(previous, recordBlock, false);
    Sync();
    return false;
  }
  header.fileInfoOffset = endOffset;
  recordBlock = block;
  committed_ = true;
  return true;
}

bool ArchiveFile::FinalizeSafely() {
  if (!DrainAppends()) return false;
  std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(fileInfoSize);
  std::int64_t finalEnd = endOffset + blockSize;
  if (finalEnd > kMaxOffset) return false;
  if (liveFileInfoOffset_ != endOffset &&
      (!MoveBlockClear(endOffset, finalEnd, -1) || !WriteFileInfoBlock(endOffset)))
    return false;
  if (!Sync() || !Commit()) return false;
  // The records are in and the archive is valid. Cut off what only the merge
  // put behind the final end, a staged copy and its trailer, never a byte the
  // file had before; where that fails, the next merge finds the trailer and
  // does it, as after a stop of the process here.
  std::int64_t size = Files().FileSize(handle);
  if (size > finalEnd && LoadOriginalLength()) {
    std::int64_t keep = std::max(originalLength_, finalEnd);
    if (size > keep) {
      unflushed_ = true;
      if (Files().SetFileEnd(handle, static_cast<std::int32_t>(keep))) Sync();
    }
  }
  plannedEnd_ = -1;
  originalLength_ = -1;
  return true;
}

bool ArchiveFile::AbandonMerge() {
  if (!merging_ || committed_ || handle == kInvalidFileHandle) return true;
  appends_.Discard();
  appendFailed_ = true;
  const std::int32_t original = header.fileInfoOffset;  // as Open read it: nothing was committed
  const std::int64_t blockSize = kFileInfoHeaderSize + static_cast<std::int64_t>(fileInfoSize);
  // Opened with the staged copy of a merge cut short before: that copy and
  // its trailer are the old layout, until a merge commits.
  const bool openedStaged = originalLength_ >= 0 && original + blockSize > originalLength_;
  if (liveFileInfoOffset_ != original) {
    // The old place is no part of the archive while the header names the copy.
    if (!WriteFileInfoBlock(original) || !Sync() || !PointHeaderAt(original)) return false;
  }
  if (!WriteFront(original, recordBlock, true) || !Sync()) return false;
  if (originalLength_ < 0) return true;
  std::int64_t keep = originalLength_;
  if (openedStaged) {
    std::uint8_t trailer[kTrailerSize];
    EncodeTrailer(originalLength_, original, original, trailer);
    keep = original + blockSize + kTrailerSize;
    if (!WriteAt(original + blockSize, trailer, kTrailerSize) || !Sync()) return false;
  }
  std::int64_t size = Files().FileSize(handle);
  if (size < 0) return false;
  if (size > keep) {
    unflushed_ = true;
    if (!Files().SetFileEnd(handle, static_cast<std::int32_t>(keep)) || !Sync()) return false;
  }
  merging_ = false;
  return true;
}

}  // namespace halvint
