#include "archive/exact_io.h"

#include "archive/archive_format.h"

namespace halvint {

bool SeekExact(FileSystem& files, FileHandle handle, std::int32_t offset) {
  if (handle == kInvalidFileHandle || offset < 0) return false;
  return files.Seek(handle, offset) == offset;
}

bool ReadExact(FileSystem& files, FileHandle handle, void* buffer, std::int32_t n) {
  if (handle == kInvalidFileHandle || n < 0) return false;
  std::uint32_t got = 0;
  return files.Read(handle, buffer, static_cast<std::uint32_t>(n), &got) &&
         got == static_cast<std::uint32_t>(n);
}

bool WriteExact(FileSystem& files, FileHandle handle, const void* buffer, std::int32_t n) {
  if (handle == kInvalidFileHandle || n < 0) return false;
  std::uint32_t put = 0;
  return files.Write(handle, buffer, static_cast<std::uint32_t>(n), &put) &&
         put == static_cast<std::uint32_t>(n);
}

bool ReadAtExact(FileSystem& files, FileHandle handle, std::int64_t offset, void* buffer, std::size_t n) {
  if (handle == kInvalidFileHandle || offset < 0 || offset > kMaxOffset || n > 0xFFFFFFFFu) return false;
  std::uint32_t got = 0;
  return files.ReadAt(handle, offset, buffer, static_cast<std::uint32_t>(n), &got) &&
         got == n;
}

namespace {

bool ReadFront(FileSystem& files, FileHandle handle, const std::int32_t* recordBlockOffset, ArchiveFront* front) {
  std::uint8_t header[kArchiveHeaderSize], block[kRecordBlockHeaderSize];
  if (!ReadAtExact(files, handle, 0, header, sizeof header)) return false;
  std::int32_t at = recordBlockOffset ? *recordBlockOffset : DecodeArchiveHeader(header).recordBlockOffset;
  if ((!recordBlockOffset && at <= 0) || !ReadAtExact(files, handle, at, block, sizeof block)) return false;
  *front = DecodeArchiveFront(header, block);
  return true;
}

}  // namespace

bool ReadArchiveFront(FileSystem& files, FileHandle handle, ArchiveFront* front) {
  return ReadFront(files, handle, nullptr, front);
}

bool ReadArchiveFrontAt(FileSystem& files, FileHandle handle, std::int32_t recordBlockOffset, ArchiveFront* front) {
  return ReadFront(files, handle, &recordBlockOffset, front);
}

}  // namespace halvint
