#include "ui/progress_tick.h"

#include "patch/run_outcome.h"
#include "ui/texts.h"

namespace halvint {

void RunProgressTick(bool workerStarted, int& shownProgress, Text& statusText, const ProgressState& state,
                     ProgressView& view) {
  // status first: once it is final, message holds the complete text.
  std::int32_t status = state.status.load(std::memory_order_acquire);
  if (!workerStarted || status != kStatusRunning) {
    view.StopTimer();
    if (status == kStatusDone) {
      view.SetBarPosition(100);
      view.ShowFinalBox(kDoneText, kPatchCaption);
    } else {
      char text[kMessageSize];
      state.message.CopyTo(text);
      view.ShowFinalBox(text, nullptr);
    }
    view.EndDialog();
    return;
  }

  bool changed = false;
  int progress = static_cast<int>(state.progress.load(std::memory_order_relaxed));
  if (progress != shownProgress) {
    shownProgress = progress;
    view.SetBarPosition(progress);
    changed = true;
  }
  if (!state.message.Equals(statusText)) {
    char text[kMessageSize];
    state.message.CopyTo(text);
    statusText = text;
    changed = true;
  }
  if (!changed) return;
  view.UpdateControls();
  view.RequestForeground();
}

}  // namespace halvint
