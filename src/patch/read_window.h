// A window of a file read in large pieces, for walks that read many small
// records at mostly ascending offsets: each piece is read once, and a record
// inside it costs a copy rather than a system call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace halvint {

class ReadWindow {
 public:
  // The largest piece View hands out.
  static constexpr std::uint32_t kMaxView = 256 * 1024;

  ReadWindow(FileSystem& files, FileHandle handle, std::int64_t fileSize)
      : files_(files), handle_(handle), fileSize_(fileSize) {}
  // The n bytes at offset (n <= kMaxView), valid until the next call; null
  // when the file does not hold them all. Throws std::bad_alloc when the
  // window cannot be had.
  const std::uint8_t* View(std::int64_t offset, std::uint32_t n);

 private:
  static constexpr std::uint32_t kWindowSize = 1u << 20;
  static constexpr std::uint32_t kJumpRead = 4096;
  FileSystem& files_;
  FileHandle handle_;
  std::int64_t fileSize_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
  std::uint32_t piece_ = kWindowSize;  // what the next read onward takes at least
};

}  // namespace halvint
