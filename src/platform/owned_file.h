// A file handle closed by its owner, on every way out of the scope that
// opened it, through the file system it came from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace halvint {

class OwnedFile {
 public:
  OwnedFile(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  FileHandle get() const { return handle_; }
  bool Open() const { return handle_ != kInvalidFileHandle; }
  void Close() {
    if (handle_ != kInvalidFileHandle) files_.Close(handle_);
    handle_ = kInvalidFileHandle;
  }
  // Closes the handle held, if any, and takes handle in its place.
  void Reset(FileHandle handle) {
    Close();
    handle_ = handle;
  }
  // All n bytes at the file's position, in pieces the seam takes; false when
  // any falls short.
  bool WriteAll(const void* bytes, std::size_t n) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
      const std::uint32_t step = static_cast<std::uint32_t>(std::min<std::size_t>(n, std::size_t{1} << 20));
      std::uint32_t put = 0;
      if (!files_.Write(handle_, at, step, &put) || put != step) return false;
      at += step;
      n -= step;
    }
    return true;
  }

 private:
  FileSystem& files_;
  FileHandle handle_;
};

}  // namespace halvint
