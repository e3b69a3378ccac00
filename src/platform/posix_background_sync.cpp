#include "platform/posix_background_sync.h"

#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace halvint {
namespace {

// Lives as long as the process: a file closed while statics are destroyed
// still finds it, and its thread, parked on a condition, ends with the process.
class Syncer {
 public:
  void Request(int fd, long long bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      long long& handed = handed_[fd];
      handed += bytes;
      if (handed < BackgroundSync::kFirstBytes) return;
      if (!started_) {
        try {
          std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
          return;  // a hint only: the writer's own flush still makes it durable
        }
        started_ = true;
      }
      pending_.insert(fd);
    }
    changed_.notify_all();
  }

  void Forget(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.erase(fd);
    handed_.erase(fd);
    changed_.wait(lock, [&] { return running_ != fd; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !pending_.empty(); });
      running_ = *pending_.begin();
      pending_.erase(pending_.begin());
      lock.unlock();
      ::fdatasync(running_);
      lock.lock();
      running_ = -1;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> pending_;
  std::map<int, long long> handed_;  // bytes handed over since the fd was opened
  int running_ = -1;
  bool started_ = false;
};

Syncer& TheSyncer() {
  static Syncer* syncer = new Syncer;
  return *syncer;
}

}  // namespace

// Without the memory for its bookkeeping a request is dropped (it is only a
// hint), and nothing was asked for the fd that is to be forgotten.
void BackgroundSync::Request(int fd, long long bytes) {
  try {
    TheSyncer().Request(fd, bytes);
  } catch (const std::bad_alloc&) {
  }
}

void BackgroundSync::Forget(int fd) {
  try {
    TheSyncer().Forget(fd);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace halvint
