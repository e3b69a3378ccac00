// One tick of the progress dialog's timer: mirror the worker's progress and
// message while it runs, show the final box once it has a final status. What
// a tick does to the dialog goes through ProgressView, so that tests can watch
// it without a window.
#pragma once

#include "patch/progress_state.h"
#include "ui/framework/text.h"

namespace halvint {

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetBarPosition(int position) = 0;
  // The data exchange towards the controls: the status text into the status line.
  virtual void UpdateControls() = 0;
  virtual void RequestForeground() = 0;
  virtual void StopTimer() = 0;
  // A modal box with an OK button; a null caption stands for the application's name.
  virtual void ShowFinalBox(const char* text, const char* caption) = 0;
  // The base cancel action: ends the dialog with IDCANCEL.
  virtual void EndDialog() = 0;
};

// shownProgress and statusText are the dialog's own copies of what it shows.
void RunProgressTick(bool workerStarted, int& shownProgress, Text& statusText, const ProgressState& state,
                     ProgressView& view);

}  // namespace halvint
