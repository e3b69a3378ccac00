// Starting the worker: it gets the game directory, and a thread that cannot
// be created ends the run with a failure box instead of a dialog that waits
// for good.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/game_directory.h"
#include "patch/progress_state.h"
#include "ui/game_directory_win32.h"
#include "ui/progress_tick.h"

namespace halvint {
namespace {

void* startedWith = nullptr;
HANDLE fakeThread = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1234));

HANDLE NoThread(LPTHREAD_START_ROUTINE, void*) { return nullptr; }

// Records the parameter; the real worker must not run in this test.
HANDLE RecordingStart(LPTHREAD_START_ROUTINE procedure, void* parameter) {
  startedWith = parameter;
  return procedure != nullptr ? fakeThread : nullptr;
}

class BoxOnlyView : public ProgressView {
 public:
  void SetBarPosition(int) override {}
  void UpdateControls() override {}
  void RequestForeground() override {}
  void StopTimer() override {}
  void ShowFinalBox(const char* text, const char* caption) override {
    boxes.push_back(std::string(text) + " | " + (caption ? caption : "(application name)"));
  }
  void EndDialog() override { ended = true; }
  std::vector<std::string> boxes;
  bool ended = false;
};

class WorkerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Progress.status = kStatusRunning;
    Progress.message.Set("");
  }
};

TEST_F(WorkerStartTest, WorkerGetsTheGameDirectoryAndTheStateStaysRunning) {
  EXPECT_EQ(StartPatchWorker(&RecordingStart), fakeThread);
  EXPECT_EQ(startedWith, static_cast<void*>(GameDirectory));
  EXPECT_EQ(Progress.status.load(), kStatusRunning);
  EXPECT_TRUE(Progress.message.Equals(""));
}

TEST_F(WorkerStartTest, ThreadThatCannotBeCreatedEndsTheRunAtTheFirstTick) {
  EXPECT_EQ(StartPatchWorker(&NoThread), nullptr);
  EXPECT_EQ(Progress.status.load(), kStatusFailed);
  EXPECT_TRUE(Progress.message.Equals("补丁程序启动失败!"));

  // The dialog believes a worker was started, and still ends.
  int shown = 0;
  Text statusText;
  BoxOnlyView view;
  RunProgressTick(true, shown, statusText, Progress, view);
  EXPECT_EQ(view.boxes, (std::vector<std::string>{"补丁程序启动失败! | (application name)"}));
  EXPECT_TRUE(view.ended);
}

}  // namespace
}  // namespace halvint
