// Reads the record headers of a run of records through a buffer instead of
// one read and one seek per record. Records too large to share a buffer are
// reached one header at a time, so their data is never read.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint {

// Shown each piece a HeaderReader reads, as it reads it, in ascending offset;
// where the run is read through each piece begins where the last one ended,
// and records far apart leave gaps.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void Saw(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n) = 0;
};

class HeaderReader {
 public:
  // bytesAhead: what the file holds from the first header on (-1: unknown);
  // the buffer is no larger. positionedAt: where the file stands, so that a
  // first read there needs no positioning; -1 when unknown.
  HeaderReader(FileSystem& files, FileHandle handle, std::int64_t bytesAhead, std::int64_t positionedAt = -1);
  // Every piece read from here on is shown to observer, which must outlive
  // the reader; a header of a record far apart is then read with the piece
  // it begins, not alone.
  void ShowReadsTo(ReadObserver* observer) { observer_ = observer; }
  // The 32 bytes at offset, stride bytes behind the previous header read (0
  // for the first). False when they cannot be read whole. Throws
  // std::bad_alloc when the buffer cannot be had.
  bool Read(std::int64_t offset, std::int64_t stride, std::uint8_t out[kRecordHeaderSize]);
  // Whether the last Read that returned false met a failed read rather than
  // the end of the file.
  bool Failed() const { return failed_; }

  // From this stride on a record's data is skipped, and its header read
  // alone. Below it the run is read through, in file order: a file that is
  // not in the page cache (a patch unpacked yesterday, a game on a hard disk)
  // then costs what reading it whole costs, where a read of each header
  // alone would cost the disk a request each, as readahead never takes reads
  // so far apart for a sequence. Warm, reading through costs a copy where
  // a header alone costs a system call; with system calls as dear as on
  // this machine's hypervisor, the copy is the cheaper one too
  // (docs/performance.md).
  static constexpr std::int64_t kLargeStride = 256 * 1024;

 private:
  // Each page of the buffer costs a page fault the first time a read reaches
  // it, which on a hypervisor costs as much as 4 to 8 µs: a larger buffer
  // would spare a system call a mebibyte and cost 200 faults.
  static constexpr std::uint32_t kBufferSize = 256 * 1024;
  // The first read, before the first stride is known: one page, which is all
  // that a file of large records needs.
  static constexpr std::uint32_t kFirstRead = 4096;
  FileSystem& files_;
  FileHandle handle_;
  std::uint32_t capacity_;
  std::int64_t positionedAt_;
  ReadObserver* observer_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
  bool failed_ = false;
};

}  // namespace halvint
