#include "patch/hash_pipeline.h"

#include <new>
#include <system_error>

namespace halvint {

HashPipeline::HashPipeline(bool threaded) {
  if (!threaded) return;
  buffers_[1].reset(new (std::nothrow) std::uint8_t[kPiece]);
  if (!buffers_[1]) return;
  try {
    thread_ = std::thread([this] { Run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // Hashed as the pieces come, one buffer: slower, the same digest.
  }
}

HashPipeline::~HashPipeline() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashPipeline::Run() {
  int hashing = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return full_[hashing] || closing_; });
    if (!full_[hashing]) return;
    lock.unlock();
    hash_.Update(buffers_[hashing].get(), sizes_[hashing]);
    lock.lock();
    full_[hashing] = false;
    changed_.notify_all();
    hashing ^= 1;
  }
}

std::uint8_t* HashPipeline::Next() {
  std::unique_ptr<std::uint8_t[]>& buffer = buffers_[filling_];
  if (!buffer) buffer.reset(new (std::nothrow) std::uint8_t[kPiece]);
  if (threaded_) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !full_[filling_]; });
  }
  return buffer.get();
}

void HashPipeline::Hand(std::size_t n) {
  if (!threaded_) {
    hash_.Update(buffers_[filling_].get(), n);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[filling_] = n;
    full_[filling_] = true;
  }
  changed_.notify_all();
  filling_ ^= 1;
}

Sha256Digest HashPipeline::Finish() {
  if (threaded_) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !full_[0] && !full_[1]; });
  }
  return hash_.Finish();
}

}  // namespace halvint
