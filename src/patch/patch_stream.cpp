#include "patch/patch_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "archive/exact_io.h"

namespace halvint {

const char kPatchRecordFile[] = ".\\Data.tmp";

namespace {
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kScanBuffer = 1u << 20;
constexpr std::int64_t kLargeStride = 8 * 1024;
}  // namespace

bool PatchStream::Open() {
  Files().SetAttributesNormal(kPatchRecordFile);
  handle = Files().OpenExclusiveRead(kPatchRecordFile);
  if (handle == kInvalidFileHandle) return false;
  fileSize_ = Files().FileSize(handle);
  try {
    // Headers are read through a buffer; a record too large to share it is
    // stepped over by seeking, so no data is read while indexing. The buffer
    // is no larger than the file and left unfilled: only the pages a read
    // reaches are ever touched.
    std::uint32_t capacity = kScanBuffer;
    if (fileSize_ >= 0)
      capacity = static_cast<std::uint32_t>(
          std::max<std::int64_t>(kRecordHeaderSize, std::min<std::int64_t>(fileSize_, kScanBuffer)));
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int64_t start = 0, filled = 0, offset = 0, stride = 0;
    bool positioned = true;  // the file is where the next unbuffered read starts
    for (;;) {
      if (offset < start || offset + kRecordHeaderSize > start + filled) {
        if (!buffer) buffer.reset(new std::uint8_t[capacity]);
        std::uint32_t want = stride >= kLargeStride ? kRecordHeaderSize : capacity;
        std::uint32_t got = 0;
        start = offset;
        filled = 0;
        bool read = positioned
                        ? Files().Read(handle, buffer.get(), want, &got)
                        : Files().ReadAt(handle, static_cast<std::int32_t>(offset), buffer.get(), want, &got);
        if (!read) break;
        filled = got;
        positioned = false;
        if (filled < kRecordHeaderSize) break;
      }
      RecordHeader header = DecodeRecordHeader(buffer.get() + (offset - start));
      if (!IsValidRecordHeader(header)) break;
      stride = kRecordHeaderSize + static_cast<std::int64_t>(header.length);
      std::int64_t next = offset + stride;
      if (next > kMaxOffset) break;
      starts_.push_back(static_cast<std::int32_t>(offset));
      index.SetOffset(header.key, static_cast<std::int32_t>(offset));
      scanEnd_ = static_cast<std::int32_t>(next);
      offset = next;
    }
  } catch (const std::bad_alloc&) {
    // The records indexed so far stand, as with any other stop of the scan.
  }
  return index.Size() > 0;
}

bool PatchStream::ReadRecord(std::int32_t offset, RecordHeader* header, std::uint8_t** data, bool* outOfMemory) {
  *data = nullptr;
  if (outOfMemory) *outOfMemory = false;
  if (handle == kInvalidFileHandle || !SeekExact(handle, offset)) return false;
  std::uint8_t bytes[kRecordHeaderSize] = {};
  if (!ReadExact(handle, bytes, kRecordHeaderSize)) return false;
  RecordHeader h = DecodeRecordHeader(bytes);
  if (!IsValidRecordHeader(h)) return false;
  // A length read from the file is never allocated for data that is not
  // there: a damaged header must not cost up to 2 GiB of memory. The file is
  // held without sharing since Open, so its size is the one seen there.
  if (fileSize_ >= 0 && fileSize_ < static_cast<std::int64_t>(offset) + kRecordHeaderSize + h.length) return false;
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(h.length)];
  if (!buffer) {
    if (outOfMemory) *outOfMemory = true;
    return false;
  }
  if (!ReadExact(handle, buffer, h.length)) {
    delete[] buffer;
    return false;
  }
  *header = h;
  *data = buffer;
  return true;
}

void PatchStream::Close() {
  if (handle != kInvalidFileHandle) {
    Files().Close(handle);
    handle = kInvalidFileHandle;
  }
  index.Clear();
  starts_.clear();
  scanEnd_ = 0;
  fileSize_ = -1;
}

std::int32_t PatchStream::RecordSpan(std::int32_t offset) const {
  auto at = std::lower_bound(starts_.begin(), starts_.end(), offset);
  if (at == starts_.end() || *at != offset) return -1;
  std::int32_t end = at + 1 == starts_.end() ? scanEnd_ : at[1];
  if (fileSize_ < end) return -1;  // its data runs past the end of the file
  return end - offset;
}

}  // namespace halvint
