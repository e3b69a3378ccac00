// Appends gathered into large writes that end on page boundaries of the file.
// Two writes per record, each ending mid-page, cost a system call per piece,
// and the file system flushes a file written in such pieces more slowly
// (docs/performance.md); one write of a quarter of a mebibyte, page-aligned,
// costs neither. A record larger than the buffer goes to the file straight
// from the caller's bytes, so it is never held twice; one read from its file
// straight into the buffer (Room, Take) is not copied on its way at all.
// What has been written is sent on to the disk every 2 MiB while the
// merge goes on, so the flush that ends it waits for little more than the tail.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace halvint {

class AppendBuffer {
 public:
  explicit AppendBuffer(FileSystem& files) : files_(files) {}
  // Gathers from here on for a file positioned at offset; what was gathered
  // before must have been written or discarded.
  void Start(std::int64_t offset);
  // Adds bytes behind those gathered, writing every page-aligned chunk that
  // fills up. False when a write failed: the file then holds an unknown part
  // of what was gathered, and the rest is dropped.
  bool Put(FileHandle handle, const std::uint8_t* bytes, std::uint32_t n);
  // Room for n bytes behind those gathered, for the caller to fill in place
  // and hand over with Take. Null when n is more than kRoom or the buffer
  // cannot be had: the caller then gathers with Put.
  std::uint8_t* Room(std::uint32_t n);
  // The n bytes filled in at Room join those gathered, and every chunk that
  // filled up is written, as with Put. False as with Put.
  bool Take(FileHandle handle, std::uint32_t n);
  // Writes what is gathered; the file is then positioned behind it. A failed
  // write drops it, as with Put.
  bool Drain(FileHandle handle);
  // Forgets what is gathered without writing it.
  void Discard() { size_ = 0; }
  std::uint32_t Gathered() const { return size_; }

  // The buffer's size. Chunks end kRoom before its end, so that room can be
  // handed out behind a chunk that is nearly full; records are mostly far
  // smaller. Every page of the buffer costs a page fault when it is first
  // written, as much as 4 to 8 µs on a hypervisor: a larger buffer would cost
  // more in faults than it spares in system calls (docs/performance.md).
  static constexpr std::uint32_t kCapacity = 512 * 1024;
  static constexpr std::uint32_t kRoom = 256 * 1024;
  static constexpr std::uint32_t kPage = 4096;
  static constexpr std::int64_t kWriteBackStep = 2 << 20;

 private:
  // Where the chunk being gathered must end: at most kCapacity - kRoom bytes, on a page boundary.
  std::uint32_t Limit() const { return kCapacity - kRoom - static_cast<std::uint32_t>(offset_ % kPage); }
  bool Allocate();
  bool WriteOut(FileHandle handle, const std::uint8_t* bytes, std::uint32_t n);

  FileSystem& files_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t offset_ = 0;  // file offset of the first byte gathered
  std::uint32_t size_ = 0;
  std::int64_t sentFrom_ = 0;  // written from here on and not yet sent to the disk
};

}  // namespace halvint
