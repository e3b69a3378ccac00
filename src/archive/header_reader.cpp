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
  while (offset < start_ || offset + kRecordHeaderSize > start_ + filled_) {
    if (offset > kMaxOffset || handle_ == kInvalidFileHandle) return false;
    // Left unfilled: only the pages a read reaches are ever touched.
    if (!buffer_) buffer_.reset(new std::uint8_t[capacity_]);
    std::uint32_t want = stride >= kLargeStride && !observer_ ? kRecordHeaderSize
                         : stride == 0         ? std::min(capacity_, kFirstRead)
                                               : capacity_;
    // Reading through, the next piece goes on where the last one ended (a
    // header it cut keeps its first bytes), so that the file is read as one
    // unbroken sequence and an observer is shown each byte once: reads that
    // skip a few bytes and go back for them, as a digest of the whole file
    // must, break readahead's sequence.
    const std::int64_t end = start_ + filled_;
    const bool onward = want == capacity_ && filled_ > 0 && offset >= start_ && end < offset + kRecordHeaderSize &&
                        end >= offset + kRecordHeaderSize - capacity_;
    const std::int64_t from = onward ? end : offset;
    const std::uint32_t kept = onward && end > offset ? static_cast<std::uint32_t>(end - offset) : 0;
    if (kept > 0) std::memmove(buffer_.get(), buffer_.get() + (offset - start_), kept);
    std::uint8_t* into = buffer_.get() + kept;
    std::uint32_t got = 0;
    start_ = from - kept;
    filled_ = kept;
    bool read = from == positionedAt_ ? files_.Read(handle_, into, want - kept, &got)
                                      : files_.ReadAt(handle_, from, into, want - kept, &got);
    positionedAt_ = -1;
    failed_ = !read;
    if (!read) return false;
    filled_ += got;
    if (observer_ && got > 0) observer_->Saw(from, into, got);
    // A piece that fell short of the header before the end is followed by
    // another; one read at the header itself ends the walk where it ends.
    if (got == 0 || !onward) {
      if (offset + kRecordHeaderSize > start_ + filled_) return false;
      break;
    }
  }
  std::memcpy(out, buffer_.get() + (offset - start_), kRecordHeaderSize);
  return true;
}

}  // namespace halvint
