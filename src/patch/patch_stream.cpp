#include "patch/patch_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "archive/exact_io.h"
#include "patch/patch_digest_pass.h"
#include "patch/patch_scan.h"

namespace halvint {

const char* DescribeScanStop(const ScanEnd& end) {
  switch (end.why) {
    case ScanStop::kEndOfFile: return "end of the file";
    case ScanStop::kCutShort: return "the last record's data runs past the end of the file";
    case ScanStop::kShortHeader: return "fewer than 32 bytes left for a record header";
    case ScanStop::kInvalidHeader: return DescribeHeaderFault(end.fault);
    case ScanStop::kPastOffsetLimit: return "the record's end does not fit a signed 32-bit offset";
    case ScanStop::kOutOfMemory: return "out of memory";
    case ScanStop::kReadFailed: return "a read of the file failed";
  }
  return "";
}

namespace {

// A record's data buffer, or none when the memory cannot be had, which
// *outOfMemory then tells from a damaged record.
std::uint8_t* NewData(std::int32_t length, bool* outOfMemory) {
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)];
  if (!buffer && outOfMemory) *outOfMemory = true;
  return buffer;
}
}  // namespace

bool PatchStream::Open(FileSystem& through, bool shared, bool identify, const char* path) {
  files_ = &through;
  if (!shared) files().SetAttributesNormal(path);
  file_.emplace(files(), shared ? files().OpenSharedRead(path) : files().OpenExclusiveRead(path));
  if (handle() == kInvalidFileHandle) {
    // Held by another program, refused, or no file at all: only the last is
    // a patch without records.
    state_ = files().Exists(path) ? PatchFileState::kUnreadable : PatchFileState::kMissing;
    return false;
  }
  fileSize_ = files().FileSize(handle());
  // The identity comes from the scan's own reads, so that the file is read
  // once, in file order, for both, and before the run writes anything.
  PatchDigestPass pass(files(), handle());
  ScanEnd end = ScanRecordRun(
      files(), handle(), fileSize_,
      [this](RecordOffset offset, const RecordHeader& header) {
        starts_.push_back(offset);
        index.SetOffset(header.key, offset);
        scanEnd_ = static_cast<std::int32_t>(offset + RecordSize(header.length));
      },
      identify ? &pass : nullptr);
  if (identify) {
    identityRead_ = pass.Finish(&identity_);
    identified_ = true;
  }
  state_ = end.why == ScanStop::kReadFailed    ? PatchFileState::kUnreadable
           : end.why == ScanStop::kOutOfMemory ? PatchFileState::kOutOfMemory
                                               : PatchFileState::kScanned;
  // Part of an index is no patch: nothing of it may be merged.
  if (state_ != PatchFileState::kScanned) {
    index.Clear();
    starts_.clear();
    scanEnd_ = 0;
  }
  index.Settle();
  return index.Size() > 0;
}

bool PatchStream::ReadRecord(RecordOffset offset, RecordHeader* header, std::uint8_t** data, bool* outOfMemory) {
  *data = nullptr;
  if (outOfMemory) *outOfMemory = false;
  if (handle() == kInvalidFileHandle) return false;
  std::int32_t span = RecordSpan(offset);
  if (span >= kRecordHeaderSize) return ReadScanned(offset, span - kRecordHeaderSize, header, data, outOfMemory);
  if (!SeekExact(files(), handle(), offset)) return false;
  std::uint8_t bytes[kRecordHeaderSize] = {};
  if (!ReadExact(files(), handle(), bytes, kRecordHeaderSize)) return false;
  RecordHeader h = DecodeRecordHeader(bytes);
  if (!IsValidRecordHeader(h)) return false;
  // A length read from the file is never allocated for data that is not
  // there: a damaged header must not cost up to 2 GiB of memory. The file is
  // held without sharing since Open, so its size is the one seen there.
  if (fileSize_ >= 0 && fileSize_ < offset + RecordSize(h.length)) return false;
  std::uint8_t* buffer = NewData(h.length, outOfMemory);
  if (!buffer) return false;
  if (!ReadExact(files(), handle(), buffer, h.length)) {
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
bool PatchStream::ReadScanned(RecordOffset offset, std::int32_t length, RecordHeader* header, std::uint8_t** data,
                              bool* outOfMemory) {
  std::uint8_t* buffer = NewData(length, outOfMemory);
  if (!buffer) return false;
  std::uint8_t bytes[kRecordHeaderSize] = {};
  std::uint32_t got = 0;
  bool read = files().ReadAtInto(handle(), offset, bytes, kRecordHeaderSize, buffer,
                                 static_cast<std::uint32_t>(length), &got);
  RecordHeader h = DecodeRecordHeader(bytes);
  if (!read || got != static_cast<std::uint32_t>(RecordSize(length)) || !IsValidRecordHeader(h) ||
      h.length != length) {
    delete[] buffer;
    return false;
  }
  *header = h;
  *data = buffer;
  return true;
}

bool PatchStream::ReadRecordInto(RecordOffset offset, std::uint8_t* into) {
  std::int32_t span = RecordSpan(offset);
  if (handle() == kInvalidFileHandle || span < kRecordHeaderSize) return false;
  std::uint32_t got = 0;
  if (!files().ReadAt(handle(), offset, into, static_cast<std::uint32_t>(span), &got) ||
      got != static_cast<std::uint32_t>(span))
    return false;
  RecordHeader h = DecodeRecordHeader(into);
  return IsValidRecordHeader(h) && h.length == span - kRecordHeaderSize;
}

bool PatchStream::FinishDigest(PatchIdentity* identity) {
  if (!identified_ && handle() != kInvalidFileHandle) {
    PatchDigestPass pass(files(), handle());
    identityRead_ = pass.Finish(&identity_);
    identified_ = true;
  }
  if (identityRead_) *identity = identity_;
  return identityRead_;
}

void PatchStream::Close() {
  identified_ = identityRead_ = false;
  file_.reset();
  files_ = nullptr;
  index.Clear();
  starts_.clear();
  scanEnd_ = 0;
  fileSize_ = -1;
  state_ = PatchFileState::kMissing;
}

std::int64_t PatchStream::IgnoredBytes() const {
  if (state_ != PatchFileState::kScanned || fileSize_ < scanEnd_) return 0;
  return fileSize_ - scanEnd_;
}

std::int32_t PatchStream::RecordSpan(RecordOffset offset) const {
  auto at = std::lower_bound(starts_.begin(), starts_.end(), offset);
  if (at == starts_.end() || *at != offset) return -1;
  std::int32_t end = at + 1 == starts_.end() ? scanEnd_ : at[1];
  if (fileSize_ < end) return -1;  // its data runs past the end of the file
  return end - offset;
}

}  // namespace halvint
