#include "archive/archive_file.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "archive/byte_order.h"
#include "archive/exact_io.h"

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

// Reads record headers through a buffer instead of one read and one seek per
// record; records too large to share a buffer are still reached by seeking,
// so their data is never read.
class HeaderReader {
 public:
  explicit HeaderReader(FileHandle handle) : handle_(handle) {}

  bool Read(std::int64_t offset, std::int64_t stride, std::uint8_t out[kRecordHeaderSize]) {
    if (offset < start_ || offset + kRecordHeaderSize > start_ + filled_) {
      if (offset > kMaxOffset || !SeekExact(handle_, static_cast<std::int32_t>(offset))) return false;
      if (buffer_.empty()) buffer_.resize(kBufferSize);
      std::uint32_t want = stride >= kLargeStride ? kRecordHeaderSize : kBufferSize;
      std::uint32_t got = 0;
      start_ = offset;
      filled_ = 0;
      if (!Files().Read(handle_, buffer_.data(), want, &got)) return false;
      filled_ = got;
      if (filled_ < kRecordHeaderSize) return false;
    }
    std::memcpy(out, buffer_.data() + (offset - start_), kRecordHeaderSize);
    return true;
  }

 private:
  static constexpr std::uint32_t kBufferSize = 1u << 20;
  static constexpr std::int64_t kLargeStride = 8 * 1024;
  FileHandle handle_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
};

// Whether the file holds a byte at offset, so that a size read from the file
// is never allocated for data that is not there.
bool HasByteAt(FileHandle handle, std::int64_t offset) {
  std::uint8_t probe;
  return offset <= kMaxOffset && SeekExact(handle, static_cast<std::int32_t>(offset)) &&
         ReadExact(handle, &probe, 1);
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

bool ArchiveFile::Open(const char* path, bool& opened) {
  opened = false;
  index.Clear();
  endOffset = -1;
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
  handle = Files().OpenExclusiveRead(path);
  if (handle == kInvalidFileHandle) return false;
  opened = true;
  return Load(diagnosis);
}

bool ArchiveFile::Load(ArchiveDiagnosis* why) {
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

    HeaderReader reader(handle);
    std::int64_t offset = static_cast<std::int64_t>(header.recordBlockOffset) + kRecordBlockHeaderSize;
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
    if (!fileInfoData)
      return Fail(why, "file-info block at offset %lld: no memory for its %lld data bytes",
                  header.fileInfoOffset, fileInfoSize);
    if (!SeekExact(handle, static_cast<std::int32_t>(dataStart)) || !ReadExact(handle, fileInfoData, fileInfoSize))
      return Fail(why, "file-info block at offset %lld: its %lld data bytes cannot be read",
                  header.fileInfoOffset, fileInfoSize);

    if (!SeekExact(handle, endOffset)) return Fail(why, "the end of the last record cannot be reached");
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(why, "out of memory while indexing the records");
  }
}

bool ArchiveFile::AppendRecord(const RecordHeader& header, const std::uint8_t* data, std::int32_t dataLength) {
  if (handle == kInvalidFileHandle) return false;
  std::int64_t next = static_cast<std::int64_t>(endOffset) + kRecordHeaderSize + header.length;
  if (endOffset <= 0 || next > kMaxOffset) return false;  // the format cannot address it
  std::uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  if (!WriteExact(handle, bytes, kRecordHeaderSize)) return false;
  if (!WriteExact(handle, data, dataLength)) return false;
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
  if (endOffset <= 0 || handle == kInvalidFileHandle) return false;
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
}

}  // namespace halvint
