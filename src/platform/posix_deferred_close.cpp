#include "platform/posix_deferred_close.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace halvint {
namespace {

// Few enough that the descriptors waiting never press on the process's limit.
constexpr std::size_t kMostWaiting = 64;

// Lives as long as the process, like its thread, parked on a condition.
class Closer {
 public:
  bool Take(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        try {
          std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
          return false;
        }
        started_ = true;
      }
      if (waiting_.size() >= kMostWaiting) return false;
      waiting_.push_back(fd);
    }
    changed_.notify_one();
    return true;
  }

 private:
  void Run() {
    std::vector<int> closing;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !waiting_.empty(); });
      closing.swap(waiting_);
      lock.unlock();
      for (int fd : closing) ::close(fd);
      closing.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> waiting_;
  bool started_ = false;
};

}  // namespace

void DeferredClose::Close(int fd) {
  bool taken = false;
  try {
    static Closer* closer = new Closer;
    taken = closer->Take(fd);
  } catch (const std::bad_alloc&) {
  }
  if (!taken) ::close(fd);
}

}  // namespace halvint
