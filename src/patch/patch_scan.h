// The scan of a bare run of records from offset 0, as the patch record file
// holds them: the worker's index and the tool's listing walk the same run and
// stop at the same place for the same reason.
#pragma once

#include <cstdint>
#include <new>

#include "archive/record_cursor.h"
#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint {

enum class ScanStop {
  kEndOfFile,       // the last record ended exactly at the end of the file
  kCutShort,        // the last record's data runs past the end of the file
  kShortHeader,     // fewer than 32 bytes were left for a header
  kInvalidHeader,   // a header broke a rule (fault says which)
  kPastOffsetLimit, // the record's end does not fit a signed 32-bit offset
  kOutOfMemory,     // no memory for the reader's buffer or the index
  kReadFailed,      // a read of the file failed, which is no end of it
};

struct ScanEnd {
  ScanStop why = ScanStop::kEndOfFile;
  std::int64_t offset = 0;  // where the record that was not taken begins
  HeaderFault fault = HeaderFault::kNone;
};

// Visits every record the scan accepts, in file order: visit(offset, header).
// The file must stand at its start: the first header is read from there.
// A record whose data runs past the end of the file is still visited; its
// data is not read here. fileSize -1 when unknown. A std::bad_alloc thrown by
// visit ends the scan as kOutOfMemory, with what was visited standing.
// observer, where given, is shown every piece the scan reads.
template <typename Visit>
ScanEnd ScanRecordRun(FileSystem& files, FileHandle handle, std::int64_t fileSize, Visit visit,
                      ReadObserver* observer = nullptr) {
  ScanEnd end;
  try {
    RecordCursor cursor(files, handle, 0, fileSize, 0);
    cursor.ShowReadsTo(observer);
    for (;;) {
      end.offset = cursor.At();
      if (!cursor.Next()) {
        const std::int64_t offset = cursor.At();
        end.fault = cursor.Fault();
        switch (cursor.Why()) {
          case RecordCursor::Stop::kInvalidHeader: end.why = ScanStop::kInvalidHeader; break;
          case RecordCursor::Stop::kPastOffsetLimit: end.why = ScanStop::kPastOffsetLimit; break;
          case RecordCursor::Stop::kUnreadable:
          case RecordCursor::Stop::kNone:
            end.why = cursor.ReadFailed()                  ? ScanStop::kReadFailed
                      : fileSize < 0 || offset < fileSize ? ScanStop::kShortHeader
                      : offset == fileSize               ? ScanStop::kEndOfFile
                                                         : ScanStop::kCutShort;
            break;
        }
        return end;
      }
      visit(static_cast<RecordOffset>(cursor.Offset()), cursor.Header());
    }
  } catch (const std::bad_alloc&) {
    end.why = ScanStop::kOutOfMemory;
    return end;
  }
}

const char* DescribeScanStop(const ScanEnd& end);

}  // namespace halvint
