#include "patch/receipt/archive_state.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "archive/record_cursor.h"

namespace halvint {

bool ReadArchiveBefore(FileSystem& files, const ArchiveFile& archive, ArchiveChange* change) {
  const std::int64_t length = files.FileSize(archive.handle());
  if (archive.endOffset < static_cast<std::int64_t>(archive.header.recordBlockOffset) + kRecordBlockHeaderSize ||
      length < archive.endOffset || length > kMaxOffset)
    return false;
  change->lengthBefore = static_cast<std::int32_t>(length);
  change->appendOffset = archive.endOffset;
  ArchiveFront front;
  if (!ReadArchiveFrontAt(files, archive.handle(), archive.header.recordBlockOffset, &front)) return false;
  std::memcpy(change->headerBefore, front.bytes, sizeof change->headerBefore);
  std::memcpy(change->recordBlockBefore, front.bytes + kArchiveHeaderSize, sizeof change->recordBlockBefore);
  change->tailBefore.resize(static_cast<std::size_t>(length - archive.endOffset));
  return change->tailBefore.empty() || ReadAtExact(files, archive.handle(), archive.endOffset, change->tailBefore.data(),
                                                 static_cast<std::uint32_t>(change->tailBefore.size()));
}

bool ReadArchiveBefore(FileSystem& files, const std::string& archivePath, ArchiveChange* change) {
  ArchiveFile archive(files);
  bool opened = false;
  return archive.OpenReadOnly(archivePath.c_str(), opened, nullptr) && ReadArchiveBefore(files, archive, change);
}

namespace {

bool HashRange(FileSystem& files, FileHandle archive, std::int64_t from, std::int64_t to, Sha256& hash) {
  constexpr std::uint32_t kPiece = 1 << 20;
  std::unique_ptr<std::uint8_t[]> buffer;
  for (std::int64_t at = from; at < to;) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(kPiece, to - at));
    if (!buffer) buffer.reset(new std::uint8_t[std::min<std::int64_t>(kPiece, to - from)]);
    if (!ReadAtExact(files, archive, static_cast<std::int32_t>(at), buffer.get(), n)) return false;
    hash.Update(buffer.get(), n);
    at += n;
  }
  return true;
}

}  // namespace

bool DigestArchiveAfter(FileSystem& files, FileHandle archive, const ArchiveChange& change, std::uint8_t version,
                        Sha256Digest* digest, std::int32_t fileInfoOffset, std::int32_t* recordsEnd) {
  const std::int64_t end = change.lengthAfter;
  if (end < change.appendOffset) return false;
  ArchiveFront front;
  if (!ReadArchiveFront(files, archive, &front)) return false;
  if (fileInfoOffset >= 0) SetFileInfoOffset(front, fileInfoOffset);
  Sha256 hash;
  hash.Update(front.bytes, sizeof front.bytes);
  std::int64_t at = change.appendOffset;
  if (version >= 2) {
    const std::int32_t info = front.header.fileInfoOffset;
    std::uint8_t infoHeader[kFileInfoHeaderSize];
    if (info <= 0 || !ReadAtExact(files, archive, info, infoHeader, sizeof infoHeader)) return false;
    const std::int64_t infoEnd =
        static_cast<std::int64_t>(info) + kFileInfoHeaderSize + DecodeFileInfoHeader(infoHeader).dataSize;
    if (infoEnd < info + kFileInfoHeaderSize || infoEnd > kMaxOffset) return false;
    hash.Update(infoHeader, sizeof infoHeader);
    if (!HashRange(files, archive, info + kFileInfoHeaderSize, infoEnd, hash)) return false;
    if (version >= 3) {
      // The merge that appended them gave the record block its size: the
      // records end there, and nothing need walk their headers.
      if (!change.keys.empty()) at = static_cast<std::int64_t>(front.header.recordBlockOffset) + front.recordBlock.size;
      if (at < change.appendOffset + kRecordHeaderSize * static_cast<std::int64_t>(change.keys.size())) return false;
    } else {
      RecordCursor cursor(files, archive, at, end - at);
      for (std::size_t i = 0; i < change.keys.size(); ++i) {
        if (cursor.At() + kRecordHeaderSize > end || !cursor.NextUnchecked()) return false;
        hash.Update(cursor.Bytes(), kRecordHeaderSize);
        if (cursor.Header().length < 0) return false;
      }
      at = cursor.At();
    }
    if (at > end) return false;
    if (recordsEnd) *recordsEnd = static_cast<std::int32_t>(at);
  }
  if (!HashRange(files, archive, at, end, hash)) return false;
  *digest = hash.Finish();
  return true;
}

}  // namespace halvint
