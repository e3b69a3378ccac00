#include "platform/posix_background_flush.h"

#include <system_error>

namespace halvint {

void BackgroundFlush::Wait() {
  if (!thread_.joinable()) return;
  thread_.join();
  if (failed_.load(std::memory_order_acquire)) failedFds_.insert(fd_);
}

BackgroundFlush::~BackgroundFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  Wait();
}

void BackgroundFlush::Handed(int fd, std::int64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd != fd_) {
    Wait();
    fd_ = fd;
    flushedTo_ = 0;
  }
  if (end - flushedTo_ < kStep) return;
  // One at a time: while one runs, what is handed meanwhile waits for the next.
  if (thread_.joinable()) {
    if (!done_.load(std::memory_order_acquire)) return;
    Wait();
  }
  flushedTo_ = end;
  failed_.store(false, std::memory_order_relaxed);
  done_.store(false, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this, fd] {
      failed_.store(!flush_(fd), std::memory_order_release);
      done_.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread: the writer's own flush does it all.
  }
}

bool BackgroundFlush::Settle(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd == fd_) {
    Wait();
    fd_ = -1;
    flushedTo_ = 0;
  }
  return failedFds_.erase(fd) == 0;
}

}  // namespace halvint
