// The progress dialog's timer tick against a progress state the test sets,
// watched through a view that records what the tick does to the dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "patch/progress_state.h"
#include "ui/progress_tick.h"

namespace halvint {
namespace {

class RecordingView : public ProgressView {
 public:
  explicit RecordingView(const Text& statusText) : statusText_(statusText) {}
  void SetBarPosition(int position) override { seen.push_back("bar " + std::to_string(position)); }
  // What the status line receives is the dialog's text at that moment.
  void UpdateControls() override { seen.push_back("update " + std::string(statusText_.c_str())); }
  void RequestForeground() override { seen.push_back("foreground"); }
  void StopTimer() override { seen.push_back("stop"); }
  void ShowFinalBox(const char* text, const char* caption) override {
    seen.push_back(std::string("box ") + text + " | " + (caption ? caption : "(application name)"));
  }
  void EndDialog() override { seen.push_back("end"); }
  std::vector<std::string> seen;

 private:
  const Text& statusText_;
};

struct TickCase {
  const char* name;
  bool workerStarted;
  std::int32_t status;
  float progress;
  const char* message;
  int shownBefore;
  const char* statusBefore;
  std::vector<std::string> expectSeen;
  int shownAfter;
  const char* statusAfter;
};

const std::vector<TickCase> kCases = {
    {"TruncatesTowardZero", true, 0, 99.9f, "", 0, "", {"bar 99", "update ", "foreground"}, 99, ""},
    {"HalfAPercentChangesNothing", true, 0, 0.5f, "", 0, "", {}, 0, ""},
    {"NoChangeTouchesNoControl", true, 0, 42.7f, "abc", 42, "abc", {}, 42, "abc"},
    {"ProgressOnlyStillRefreshesTheStatusLine", true, 0, 43.0f, "abc", 42, "abc",
     {"bar 43", "update abc", "foreground"}, 43, "abc"},
    {"MessageOnlyLeavesTheBar", true, 0, 42.2f, "复制中", 42, "", {"update 复制中", "foreground"}, 42, "复制中"},
    {"ProgressAndMessageRefreshOnce", true, 0, 55.0f, "b", 54, "a", {"bar 55", "update b", "foreground"}, 55, "b"},
    {"SuccessSetsTheBarToOneHundred", true, 100, 10.0f, "", 10, "",
     {"stop", "bar 100", "box 更新完成! | <<Zandrel>>补丁程序", "end"}, 10, ""},
    {"FailureShowsTheMessageUnderTheApplicationName", true, 2, 10.0f, "游戏资源文件打开失败!", 10, "",
     {"stop", "box 游戏资源文件打开失败! | (application name)", "end"}, 10, ""},
    {"NoWorkerShowsTheEmptyBoxAtOnce", false, 0, 0.0f, "", 0, "",
     {"stop", "box  | (application name)", "end"}, 0, ""},
};

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, DoesExactlyThis) {
  const TickCase& c = GetParam();
  ProgressState state;
  state.progress = c.progress;
  state.message.Set(c.message);
  state.status = c.status;
  int shown = c.shownBefore;
  Text statusText(c.statusBefore);
  RecordingView view(statusText);

  RunProgressTick(c.workerStarted, shown, statusText, state, view);

  EXPECT_EQ(view.seen, c.expectSeen);
  EXPECT_EQ(shown, c.shownAfter);
  EXPECT_EQ(std::string(statusText.c_str()), c.statusAfter);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TickTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

TEST(TickSequenceTest, FailureTextSeenOnTheStatusLineThenInTheBox) {
  ProgressState state;
  state.progress = 10.0f;
  int shown = 10;
  Text statusText;
  RecordingView view(statusText);

  state.message.Set("请确认游戏是否关闭");
  RunProgressTick(true, shown, statusText, state, view);
  state.status = 2;
  RunProgressTick(true, shown, statusText, state, view);

  EXPECT_EQ(view.seen, (std::vector<std::string>{"update 请确认游戏是否关闭", "foreground", "stop",
                                                 "box 请确认游戏是否关闭 | (application name)", "end"}));
}

}  // namespace
}  // namespace halvint
