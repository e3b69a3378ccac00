#include "patch/patch_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "archive/exact_io.h"
#include "archive/header_reader.h"

namespace halvint {

const char kPatchRecordFile[] = ".\\Data.tmp";

namespace {
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// A record's data buffer, or none when the memory cannot be had, which
// *outOfMemory then tells from a damaged record.
std::uint8_t* NewData(std::int32_t length, bool* outOfMemory) {
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)];
  if (!buffer && outOfMemory) *outOfMemory = true;
  return buffer;
}
}  // namespace

bool PatchStream::Open() {
  Files().SetAttributesNormal(kPatchRecordFile);
  handle = Files().OpenExclusiveRead(kPatchRecordFile);
  if (handle == kInvalidFileHandle) return false;
  fileSize_ = Files().FileSize(handle);
  try {
    HeaderReader reader(handle, fileSize_, 0);
    std::uint8_t bytes[kRecordHeaderSize];
    std::int64_t offset = 0, stride = 0;
    while (reader.Read(offset, stride, bytes)) {
      RecordHeader header = DecodeRecordHeader(bytes);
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
  index.Settle();
  return index.Size() > 0;
}

bool PatchStream::ReadRecord(std::int32_t offset, RecordHeader* header, std::uint8_t** data, bool* outOfMemory) {
  *data = nullptr;
  if (outOfMemory) *outOfMemory = false;
  if (handle == kInvalidFileHandle) return false;
  std::int32_t span = RecordSpan(offset);
  if (span >= kRecordHeaderSize) return ReadScanned(offset, span - kRecordHeaderSize, header, data, outOfMemory);
  if (!SeekExact(handle, offset)) return false;
  std::uint8_t bytes[kRecordHeaderSize] = {};
  if (!ReadExact(handle, bytes, kRecordHeaderSize)) return false;
  RecordHeader h = DecodeRecordHeader(bytes);
  if (!IsValidRecordHeader(h)) return false;
  // A length read from the file is never allocated for data that is not
  // there: a damaged header must not cost up to 2 GiB of memory. The file is
  // held without sharing since Open, so its size is the one seen there.
  if (fileSize_ >= 0 && fileSize_ < static_cast<std::int64_t>(offset) + kRecordHeaderSize + h.length) return false;
  std::uint8_t* buffer = NewData(h.length, outOfMemory);
  if (!buffer) return false;
  if (!ReadExact(handle, buffer, h.length)) {
    delete[] buffer;
    return false;
  }
  *header = h;
  *data = buffer;
  return true;
}

// A record the scan found whole: its length is known, so header and data
// come in one read. The header is still read again and checked; the file is
// held without sharing, so it says what the scan saw.
bool PatchStream::ReadScanned(std::int32_t offset, std::int32_t length, RecordHeader* header, std::uint8_t** data,
                              bool* outOfMemory) {
  std::uint8_t* buffer = NewData(length, outOfMemory);
  if (!buffer) return false;
  std::uint8_t bytes[kRecordHeaderSize] = {};
  std::uint32_t got = 0;
  bool read = Files().ReadAtInto(handle, offset, bytes, kRecordHeaderSize, buffer,
                                 static_cast<std::uint32_t>(length), &got);
  RecordHeader h = DecodeRecordHeader(bytes);
  if (!read || got != static_cast<std::uint32_t>(kRecordHeaderSize + length) || !IsValidRecordHeader(h) ||
      h.length != length) {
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
