// The flush behind a writer: how often it runs, and that an error it met
// reaches the writer's own flush.
#include "platform/posix_background_flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace halvint {
namespace {

// A flush that records the descriptors it was given, fails when told, and
// can be held until released.
struct FakeFlush {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> calls;
  bool fail = false;
  bool hold = false;
  bool running = false;
};
FakeFlush* fake = nullptr;

bool Flush(int fd) {
  std::unique_lock<std::mutex> lock(fake->mutex);
  fake->calls.push_back(fd);
  fake->running = true;
  fake->changed.notify_all();
  fake->changed.wait(lock, [] { return !fake->hold; });
  fake->running = false;
  return !fake->fail;
}

class BackgroundFlushConcurrent : public ::testing::Test {
 protected:
  void SetUp() override { fake = &state; }
  void TearDown() override { fake = nullptr; }
  std::vector<int> Calls() {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls;
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hold = hold;
    state.changed.notify_all();
  }
  void WaitUntilRunning() {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&] { return state.running; });
  }
  FakeFlush state;
};

constexpr std::int64_t kStep = BackgroundFlush::kStep;

TEST_F(BackgroundFlushConcurrent, OneFlushEachStepAndNeverTwoAtOnce) {
  BackgroundFlush flusher(Flush);
  flusher.Handed(7, kStep - 1);
  EXPECT_TRUE(flusher.Settle(7));
  EXPECT_TRUE(Calls().empty()) << "less than a step handed over";

  Hold(true);
  flusher.Handed(7, kStep);
  WaitUntilRunning();
  // Handed over while the first still runs: no second one.
  flusher.Handed(7, 2 * kStep);
  flusher.Handed(7, 3 * kStep);
  EXPECT_EQ(Calls(), std::vector<int>{7});
  Hold(false);
  EXPECT_TRUE(flusher.Settle(7));
  EXPECT_EQ(Calls(), std::vector<int>{7});

  // After a settle the count starts again; a step behind the last start.
  flusher.Handed(7, kStep / 2);
  flusher.Handed(7, kStep);
  EXPECT_TRUE(flusher.Settle(7));
  flusher.Handed(9, kStep);
  EXPECT_TRUE(flusher.Settle(9));
  EXPECT_EQ(Calls(), (std::vector<int>{7, 7, 9}));
}

TEST_F(BackgroundFlushConcurrent, AFailedFlushFailsTheNextSettleOfItsFileOnce) {
  state.fail = true;
  BackgroundFlush flusher(Flush);
  flusher.Handed(5, kStep);
  // Another file handed over meanwhile waits for the first one's flush.
  flusher.Handed(6, 1);
  EXPECT_TRUE(flusher.Settle(6));
  EXPECT_FALSE(flusher.Settle(5)) << "the error the writer's own flush may not see";
  EXPECT_TRUE(flusher.Settle(5)) << "told once";
  EXPECT_EQ(Calls(), std::vector<int>{5});
}

TEST_F(BackgroundFlushConcurrent, SettleWaitsForTheFlushThatRuns) {
  BackgroundFlush flusher(Flush);
  Hold(true);
  flusher.Handed(3, kStep);
  WaitUntilRunning();
  std::atomic<bool> settled{false};
  std::thread writer([&] {
    EXPECT_TRUE(flusher.Settle(3));
    settled = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(settled) << "a descriptor must not be closed under a running flush";
  Hold(false);
  writer.join();
  EXPECT_TRUE(settled);
}

}  // namespace
}  // namespace halvint
