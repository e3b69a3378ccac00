#include "archive/append_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/exact_io.h"

namespace halvint {

void AppendBuffer::Start(std::int64_t offset) {
  offset_ = offset;
  sentFrom_ = offset;
  size_ = 0;
}

bool AppendBuffer::WriteOut(FileHandle handle, const std::uint8_t* bytes, std::uint32_t n) {
  size_ = 0;
  if (!WriteExact(files_, handle, bytes, static_cast<std::int32_t>(n))) return false;
  offset_ += n;
  if (offset_ - sentFrom_ >= kWriteBackStep) {
    files_.StartWriteBack(handle, sentFrom_, offset_ - sentFrom_);
    sentFrom_ = offset_;
  }
  return true;
}

bool AppendBuffer::Allocate() {
  if (!buffer_) buffer_.reset(new (std::nothrow) std::uint8_t[kCapacity]);
  return buffer_ != nullptr;
}

bool AppendBuffer::Put(FileHandle handle, const std::uint8_t* bytes, std::uint32_t n) {
  // Without the memory every piece is written as it comes.
  if (!Allocate()) return WriteOut(handle, bytes, n);
  while (n > 0) {
    std::uint32_t limit = Limit();
    if (size_ == 0 && n >= limit) {
      // Up to the last page boundary the bytes reach, straight from the caller.
      std::int64_t end = (offset_ + n) / kPage * kPage;
      std::uint32_t direct = static_cast<std::uint32_t>(end - offset_);
      if (!WriteOut(handle, bytes, direct)) return false;
      bytes += direct;
      n -= direct;
      continue;
    }
    std::uint32_t take = std::min(n, limit - size_);
    std::memcpy(buffer_.get() + size_, bytes, take);
    size_ += take;
    bytes += take;
    n -= take;
    if (size_ == limit && !Drain(handle)) return false;
  }
  return true;
}

std::uint8_t* AppendBuffer::Room(std::uint32_t n) {
  // What is gathered stays below its chunk's limit, so kRoom more always fits.
  if (n > kRoom || !Allocate()) return nullptr;
  return buffer_.get() + size_;
}

bool AppendBuffer::Take(FileHandle handle, std::uint32_t n) {
  size_ += n;
  while (size_ >= Limit()) {
    std::uint32_t limit = Limit(), rest = size_ - limit;
    if (!WriteOut(handle, buffer_.get(), limit)) return false;
    std::memmove(buffer_.get(), buffer_.get() + limit, rest);
    size_ = rest;
  }
  return true;
}

bool AppendBuffer::Drain(FileHandle handle) {
  if (size_ == 0) return true;
  return WriteOut(handle, buffer_.get(), size_);
}

}  // namespace halvint
