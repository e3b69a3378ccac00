#include "patch/read_window.h"

#include <algorithm>

#include "archive/archive_format.h"

namespace halvint {

const std::uint8_t* ReadWindow::View(std::int64_t offset, std::uint32_t n) {
  if (n > kMaxView || offset < 0) return nullptr;
  if (offset >= start_ && offset + n <= start_ + filled_) return buffer_.get() + (offset - start_);
  // No record of an archive lies past the offsets its format names.
  if (offset > kMaxOffset || (fileSize_ >= 0 && offset + n > fileSize_))
    return nullptr;
  if (!buffer_) buffer_.reset(new std::uint8_t[kWindowSize]);
  // Forward from the last piece, as a walk in file order goes: pieces that
  // double up to a whole window. A jump elsewhere reads little, so that
  // records visited out of order do not cost a window each.
  bool onward = offset >= start_ && offset - (start_ + filled_) < kWindowSize;
  piece_ = onward ? std::min(kWindowSize, 2 * piece_) : kJumpRead;
  std::uint32_t want = std::max(n, piece_);
  if (fileSize_ >= 0) want = static_cast<std::uint32_t>(std::min<std::int64_t>(want, fileSize_ - offset));
  std::uint32_t got = 0;
  start_ = offset;
  filled_ = 0;
  if (!files_.ReadAt(handle_, offset, buffer_.get(), want, &got)) return nullptr;
  filled_ = got;
  return filled_ >= n ? buffer_.get() : nullptr;
}

}  // namespace halvint
