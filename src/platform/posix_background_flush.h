// Flushes a file on a thread of its own while its writer goes on writing.
// A virtual disk that caches writes takes the time of a flush in proportion
// to what it holds unflushed; a flush at the end alone waits for all of it,
// while one now and then behind the writer spreads that wait over the time
// the writer spends anyway. At most one runs at a time, so a slow disk is
// asked less often. It orders nothing: no crash safety rests on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace halvint {

class BackgroundFlush {
 public:
  using FlushCall = bool (*)(int fd);
  explicit BackgroundFlush(FlushCall flush) : flush_(flush) {}
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  ~BackgroundFlush();

  // The bytes of fd up to end have been handed to the disk. Starts a flush
  // of fd when none runs and kStep bytes more have been handed since the
  // last one began.
  void Handed(int fd, std::int64_t end);
  // Waits for a flush of fd that runs and forgets fd; false when a flush of
  // it failed since the last Settle. Before the writer's own flush, whose
  // error the failed one may have taken, and before fd is closed.
  bool Settle(int fd);

  static constexpr std::int64_t kStep = 8 << 20;

 private:
  void Wait();

  FlushCall flush_;
  std::mutex mutex_;  // the writer's calls may come from more than one thread
  std::thread thread_;
  std::atomic<bool> failed_{false};  // of the flush that ran last
  std::atomic<bool> done_{true};     // the flush that ran last has ended
  int fd_ = -1;                      // the file handed over since the last Settle
  std::int64_t flushedTo_ = 0;       // handed before the last flush began
  std::set<int> failedFds_;          // flushes that failed, not yet settled
};

}  // namespace halvint
