#include "archive/header_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_format.h"

namespace halvint {

HeaderReader::HeaderReader(FileSystem& files, FileHandle handle, std::int64_t bytesAhead, std::int64_t positionedAt)
    : files_(files), handle_(handle), capacity_(kBufferSize), positionedAt_(positionedAt) {
  if (bytesAhead >= 0)
    capacity_ = static_cast<std::uint32_t>(
        std::max<std::int64_t>(kRecordHeaderSize, std::min<std::int64_t>(bytesAhead, kBufferSize)));
}

bool HeaderReader::Read(std::int64_t offset, std::int64_t stride, std::uint8_t out[kRecordHeaderSize]) {
  if (offset < start_ || offset + kRecordHeaderSize > start_ + filled_) {
    if (offset > kMaxOffset || handle_ == kInvalidFileHandle) return false;
    // Left unfilled: only the pages a read reaches are ever touched.
    if (!buffer_) buffer_.reset(new std::uint8_t[capacity_]);
    std::uint32_t want = stride >= kLargeStride && !observer_ ? kRecordHeaderSize
                         : stride == 0         ? std::min(capacity_, kFirstRead)
                                               : capacity_;
    std::uint32_t got = 0;
    start_ = offset;
    filled_ = 0;
    bool read = offset == positionedAt_
                    ? files_.Read(handle_, buffer_.get(), want, &got)
                    : files_.ReadAt(handle_, offset, buffer_.get(), want, &got);
    positionedAt_ = -1;
    failed_ = !read;
    if (!read) return false;
    filled_ = got;
    if (observer_ && got > 0) observer_->Saw(offset, buffer_.get(), got);
    if (filled_ < kRecordHeaderSize) return false;
  }
  std::memcpy(out, buffer_.get() + (offset - start_), kRecordHeaderSize);
  return true;
}

}  // namespace halvint
