#include "archive/archive_file.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "archive/exact_io.h"
#include "archive/record_cursor.h"
#include "archive/key_filter.h"

namespace halvint {
namespace {

// Room for the records the block counts, as far as the file can hold them
// (33 bytes at least each), so the index is built without regrowing: a copy
// of a growing array would briefly hold each key three times over. Without
// the memory the index grows as it goes.
void ReserveIndex(KeyIndex& index, std::int32_t count, std::int64_t bytes) {
  std::int64_t fits = bytes / RecordSize(1) + 1;
  try {
    index.Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, fits))));
  } catch (const std::bad_alloc&) {
  }
}

// Whether the file holds a byte at offset, so that a size read from the file
// is never allocated for data that is not there.
bool HasByteAt(FileSystem& files, FileHandle handle, std::int64_t offset) {
  std::uint8_t probe;
  return offset <= kMaxOffset && SeekExact(files, handle, static_cast<std::int32_t>(offset)) &&
         ReadExact(files, handle, &probe, 1);
}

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

bool ArchiveFile::Open(const char* path, bool& opened, ArchiveDiagnosis* diagnosis) {
  return OpenWith(&FileSystem::OpenExclusiveReadWrite, path, opened, diagnosis);
}

bool ArchiveFile::OpenReadOnly(const char* path, bool& opened, ArchiveDiagnosis* diagnosis) {
  return OpenWith(&FileSystem::OpenExclusiveRead, path, opened, diagnosis);
}

bool ArchiveFile::OpenWithoutRecords(const char* path, bool& opened, ArchiveDiagnosis* diagnosis, bool readOnly) {
  return OpenWith(readOnly ? &FileSystem::OpenExclusiveRead : &FileSystem::OpenExclusiveReadWrite, path, opened,
                  diagnosis, false);
}

// What was indexed stays for lookups also when a rule failed part-way.
bool ArchiveFile::OpenWith(FileHandle (FileSystem::*open)(const char*), const char* path, bool& opened,
                           ArchiveDiagnosis* diagnosis, bool records) {
  opened = false;
  index.Clear();
  endOffset = -1;
  if (diagnosis) *diagnosis = ArchiveDiagnosis{};
  journal_.Reset();
  file_.Reset((files.*open)(path));
  if (handle() == kInvalidFileHandle) {
    if (diagnosis) diagnosis->refusal = files.LastOpenRefusal();
    return false;
  }
  opened = true;
  bool valid = ReadContents(diagnosis, records);
  index.Settle();
  return valid;
}

bool ArchiveFile::ReadContents(ArchiveDiagnosis* why, bool records) {
  try {
    std::uint8_t bytes[kArchiveHeaderSize];
    if (!ReadExact(files, handle(), bytes, kArchiveHeaderSize))
      return Fail(why, "header: the 48-byte header cannot be read");
    header = DecodeArchiveHeader(bytes);
    if (header.magic != kArchiveMagic) return Fail(why, "header: magic is not ZRK1");
    if (header.recordBlockOffset <= 0) return Fail(why, "header: recordBlockOffset is not greater than 0");
    if (header.fileInfoOffset <= 0) return Fail(why, "header: fileInfoOffset is not greater than 0");

    if (!SeekExact(files, handle(), header.recordBlockOffset) || !ReadExact(files, handle(), bytes, kRecordBlockHeaderSize))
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
    if (!records) return ReadFileInfo(why);
    std::int64_t fileSize = files.FileSize(handle());
    std::int64_t bytesAhead = fileSize < 0 ? -1 : std::max<std::int64_t>(0, fileSize - offset);
    RecordCursor cursor(files, handle(), offset, bytesAhead);
    const std::int32_t indexed =
        indexOnly ? static_cast<std::int32_t>(std::min<std::size_t>(indexOnly->Size(), recordBlock.count))
                  : recordBlock.count;
    ReserveIndex(index, indexed, std::max<std::int64_t>(0, bytesAhead));
    for (std::int32_t i = 0; i < recordBlock.count; ++i) {
      if (why) why->recordsRead = i;
      if (!cursor.Next()) {
        const char* rule = cursor.Why() == RecordCursor::Stop::kUnreadable      ? "header cannot be read"
                           : cursor.Why() == RecordCursor::Stop::kInvalidHeader ? DescribeHeaderFault(cursor.Fault())
                                                                                : "its end does not fit a signed 32-bit offset";
        return Fail(why, "record %lld at offset %lld: %s", i + 1LL, cursor.At(), rule);
      }
      const RecordHeader& record = cursor.Header();
      if (!indexOnly || indexOnly->Contains(record.key))
        index.SetOffset(record.key, static_cast<std::int32_t>(cursor.Offset()));
      endOffset = static_cast<std::int32_t>(cursor.At());
    }
    if (why) why->recordsRead = recordBlock.count;
    if (!ReadFileInfo(why)) return false;
    if (!SeekExact(files, handle(), endOffset)) return Fail(why, "the end of the last record cannot be reached");
    return true;
  } catch (const std::bad_alloc&) {
    if (why) why->outOfMemory = true;
    return Fail(why, "out of memory while indexing the records");
  }
}

bool ArchiveFile::ReadFileInfo(ArchiveDiagnosis* why) {
  std::uint8_t bytes[kFileInfoHeaderSize];
  if (!SeekExact(files, handle(), header.fileInfoOffset) || !ReadExact(files, handle(), bytes, kFileInfoHeaderSize))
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
  if (!HasByteAt(files, handle(), dataStart + fileInfo.dataSize - 1))
    return Fail(why, "file-info block at offset %lld: its %lld data bytes cannot be read",
                header.fileInfoOffset, fileInfo.dataSize);
  fileInfoSize = fileInfo.dataSize;
  fileInfoData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(fileInfoSize)];
  if (!fileInfoData) {
    if (why) why->outOfMemory = true;
    return Fail(why, "file-info block at offset %lld: no memory for its %lld data bytes",
                header.fileInfoOffset, fileInfoSize);
  }
  if (!SeekExact(files, handle(), static_cast<std::int32_t>(dataStart)) || !ReadExact(files, handle(), fileInfoData, fileInfoSize))
    return Fail(why, "file-info block at offset %lld: its %lld data bytes cannot be read",
                header.fileInfoOffset, fileInfoSize);
  return true;
}

// The rewrite changes fileInfoOffset (bytes 28 to 31); a record block that
// begins before byte 32 has its own header or its first record there, and the
// file would no longer open, or hold a record under another key.
bool ArchiveFile::Rewritable() const { return header.recordBlockOffset >= 32; }

bool ArchiveFile::PrepareAppend(std::int32_t totalBytes) { return journal_.Prepare(totalBytes); }

// Where a record of span bytes appended now would end; -1 where it cannot be appended.
std::int64_t ArchiveFile::NextEnd(std::int64_t span) const {
  if (handle() == kInvalidFileHandle || endOffset <= 0 || !Rewritable()) return -1;
  std::int64_t next = static_cast<std::int64_t>(endOffset) + span;
  return next > kMaxOffset ? -1 : next;  // the format cannot address it
}

bool ArchiveFile::Indexed(const RecordKey& key, std::int64_t next) {
  try {
    index.SetOffset(key, endOffset);
  } catch (const std::bad_alloc&) {
    return false;
  }
  endOffset = static_cast<std::int32_t>(next);
  ++recordCount;
  return true;
}

bool ArchiveFile::AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength) {
  std::int64_t next = NextEnd(RecordSize(header.length));
  if (next < 0) return false;
  std::uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  if (journal_.Active()) {
    if (!journal_.Append(bytes, data, dataLength, next)) return false;
  } else {
    if (!WriteExact(files, handle(), bytes, kRecordHeaderSize)) return false;
    if (!WriteExact(files, handle(), data, dataLength)) return false;
  }
  return Indexed(header.key, next);
}

bool ArchiveFile::RecordRoom(std::int32_t span, std::uint8_t** room) {
  *room = nullptr;
  room_ = nullptr;
  std::int64_t next = NextEnd(span);
  if (next < 0 || span < kRecordHeaderSize) return false;
  if (!journal_.Active()) return true;
  std::uint8_t* handedOut = nullptr;
  if (!journal_.RecordRoom(span, next, &handedOut)) return false;
  room_ = *room = handedOut;
  roomSpan_ = span;
  return true;
}

bool ArchiveFile::AppendFilled() {
  const std::uint8_t* filled = room_;
  room_ = nullptr;
  if (filled == nullptr) return false;
  RecordHeader header = DecodeRecordHeader(filled);
  std::int64_t next = NextEnd(roomSpan_);
  if (next < 0 || !IsValidRecordHeader(header) || header.length != roomSpan_ - kRecordHeaderSize) return false;
  // The key is taken before the buffer is written out and reused.
  RecordKey key = header.key;
  return journal_.AppendFilled(roomSpan_) && Indexed(key, next);
}

bool ArchiveFile::PlaceRecord(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n) {
  if (!journal_.Active() || NextEnd(0) < 0) return false;
  return journal_.Place(offset, bytes, n);
}

bool ArchiveFile::TakePlaced(const RecordKey& key, std::int32_t span) {
  std::int64_t next = NextEnd(span);
  if (!journal_.Active() || next < 0 || span < kRecordHeaderSize) return false;
  return journal_.TakePlaced(next) && Indexed(key, next);
}

bool ArchiveFile::Finalize() {
  if (endOffset <= 0 || handle() == kInvalidFileHandle || !Rewritable()) return false;
  if (journal_.Active()) return journal_.Finalize();
  std::uint8_t bytes[kArchiveHeaderSize];
  EncodeFileInfoHeader(fileInfo, bytes);
  if (!SeekExact(files, handle(), endOffset) || !WriteExact(files, handle(), bytes, kFileInfoHeaderSize) ||
      !WriteExact(files, handle(), fileInfoData, fileInfoSize))
    return false;
  header.fileInfoOffset = endOffset;
  EncodeArchiveHeader(header, bytes);
  if (!SeekExact(files, handle(), 0) || !WriteExact(files, handle(), bytes, kArchiveHeaderSize)) return false;
  recordBlock.size = endOffset - header.recordBlockOffset;
  recordBlock.count = recordCount;
  EncodeRecordBlockHeader(recordBlock, bytes);
  return SeekExact(files, handle(), header.recordBlockOffset) &&
         WriteExact(files, handle(), bytes, kRecordBlockHeaderSize);
}

bool ArchiveFile::AbandonMerge() { return journal_.Abandon(); }

ArchiveMerge ArchiveFile::BeginMerge(std::int32_t totalBytes) {
  if (openMerge_ != 0) return ArchiveMerge(*this, 0, ArchiveMerge::State::kEnded);
  recordCount = recordBlock.count;
  if (!PrepareAppend(totalBytes)) {
    AbandonMerge();
    return ArchiveMerge(*this, 0, ArchiveMerge::State::kEnded);
  }
  openMerge_ = ++lastMerge_;
  return ArchiveMerge(*this, openMerge_, ArchiveMerge::State::kOpen);
}

ArchiveMerge ArchiveFile::BeginMergeInPlace() {
  if (openMerge_ != 0) return ArchiveMerge(*this, 0, ArchiveMerge::State::kEnded);
  recordCount = recordBlock.count;
  openMerge_ = ++lastMerge_;
  return ArchiveMerge(*this, openMerge_, ArchiveMerge::State::kOpen);
}

ArchiveMerge::~ArchiveMerge() {
  if (Live()) Abandon();
}

void ArchiveMerge::End() {
  if (Live()) archive_->openMerge_ = 0;
  state_ = State::kEnded;
}

bool ArchiveMerge::AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength) {
  return Begun() && archive_->AppendRecord(header, data, dataLength);
}

bool ArchiveMerge::RecordRoom(std::int32_t span, std::uint8_t** room) {
  *room = nullptr;
  return Begun() && archive_->RecordRoom(span, room);
}

bool ArchiveMerge::AppendFilled() { return Begun() && archive_->AppendFilled(); }

bool ArchiveMerge::PlaceRecord(std::int64_t offset, const std::uint8_t* bytes, std::int32_t n) {
  return Begun() && archive_->PlaceRecord(offset, bytes, n);
}

bool ArchiveMerge::TakePlaced(const RecordKey& key, std::int32_t span) {
  return Begun() && archive_->TakePlaced(key, span);
}

bool ArchiveMerge::Finalize() {
  if (!Begun()) return false;
  if (archive_->Finalize()) {
    End();
    return true;
  }
  state_ = State::kFinishFailed;
  return false;
}

bool ArchiveMerge::Abandon() {
  if (!Live()) return false;
  End();
  return archive_->AbandonMerge();
}

void ArchiveFile::Close() {
  file_.Close();
  delete[] fileInfoData;
  fileInfoData = nullptr;
  index.Clear();
  journal_.Reset();
  openMerge_ = 0;
}

bool FindMergeTrailer(const ArchiveFile& archive, std::int32_t* originalLength) {
  if (archive.handle() == kInvalidFileHandle) return false;
  return archive.ReadTrailer(originalLength) == MergeJournal::Trailer::kFound;
}

}  // namespace halvint
