#include "archive/record_cursor.h"

#include "archive/archive_format.h"

namespace halvint {

RecordCursor::RecordCursor(FileSystem& files, FileHandle handle, std::int64_t first, std::int64_t bytesAhead,
                           std::int64_t positionedAt)
    : reader_(files, handle, bytesAhead, positionedAt), at_(first) {}

bool RecordCursor::Read() {
  if (!reader_.Read(at_, stride_, bytes_)) {
    stop_ = Stop::kUnreadable;
    return false;
  }
  header_ = DecodeRecordHeader(bytes_);
  return true;
}

bool RecordCursor::Next() {
  if (!Read()) return false;
  fault_ = CheckRecordHeader(header_);
  if (fault_ != HeaderFault::kNone) {
    stop_ = Stop::kInvalidHeader;
    return false;
  }
  if (at_ + RecordSize(header_.length) > kMaxOffset) {
    stop_ = Stop::kPastOffsetLimit;
    return false;
  }
  stop_ = Stop::kNone;
  offset_ = at_;
  stride_ = RecordSize(header_.length);
  at_ += stride_;
  return true;
}

bool RecordCursor::NextUnchecked() {
  if (!Read()) return false;
  stop_ = Stop::kNone;
  offset_ = at_;
  stride_ = RecordSize(header_.length);
  at_ += stride_;
  return true;
}

}  // namespace halvint
