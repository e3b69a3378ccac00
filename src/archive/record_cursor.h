// A walk over records that lie back to back, from a first header on: the
// archive's records from its record block, the patch record file's from
// offset 0, the records a merge appended. Headers are read through a
// HeaderReader, so the walk reads the file in file order where records lie
// close together and steps over the data of large ones; the data is never
// handed out.
#pragma once

#include <cstdint>

#include "archive/header_reader.h"
#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint {

class RecordCursor {
 public:
  // Why the walk stopped at At().
  enum class Stop {
    kNone,             // not stopped
    kUnreadable,       // the 32 bytes there cannot be read whole
    kInvalidHeader,    // the header there breaks a rule (Fault() says which)
    kPastOffsetLimit,  // the record there ends beyond the archive's 32-bit offsets
  };

  // first: the first header's offset. bytesAhead: what the file holds from
  // there on, -1 when unknown. positionedAt: where the file stands, -1 when
  // unknown (as HeaderReader).
  RecordCursor(FileSystem& files, FileHandle handle, std::int64_t first, std::int64_t bytesAhead,
               std::int64_t positionedAt = -1);

  // Every piece the walk reads from here on is shown to observer
  // (HeaderReader::ShowReadsTo).
  void ShowReadsTo(ReadObserver* observer) { reader_.ShowReadsTo(observer); }

  // Reads the header at At(), checks it and moves on behind its record. False
  // at a stop, which stays where it is; Why() tells it. Throws std::bad_alloc
  // when the reader's buffer cannot be had.
  bool Next();
  // The same without the checks, for a run whose headers were checked
  // already: false only where the bytes cannot be read. A length that is not
  // positive moves the walk back or nowhere.
  bool NextUnchecked();

  // The record read last: its offset, its header, as decoded and as read.
  std::int64_t Offset() const { return offset_; }
  const RecordHeader& Header() const { return header_; }
  const std::uint8_t* Bytes() const { return bytes_; }
  // Where the next header is read: behind the record read last.
  std::int64_t At() const { return at_; }

  Stop Why() const { return stop_; }
  HeaderFault Fault() const { return fault_; }
  // Whether an unreadable stop met a failed read rather than the end of the file.
  bool ReadFailed() const { return reader_.Failed(); }

 private:
  bool Read();

  HeaderReader reader_;
  std::int64_t at_;
  std::int64_t stride_ = 0;
  std::int64_t offset_ = -1;
  RecordHeader header_{};
  std::uint8_t bytes_[kRecordHeaderSize] = {};
  Stop stop_ = Stop::kNone;
  HeaderFault fault_ = HeaderFault::kNone;
};

}  // namespace halvint
