// Shows the worker's progress on standard error the way the dialog shows it:
// a bar that changes when the whole percentage or the status line changes.
// Where standard error is no terminal, one line per whole ten percent.
#pragma once

#include <ostream>
#include <string>

namespace halvint::cli {

class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& err, bool terminal, int width = 80);

  // One look at the state while the worker runs; message is ready to print.
  void Show(int percent, const std::string& message);
  // The final status was seen: the dialog moves its bar to 100 on success
  // and leaves it where it was on failure.
  void Finish(bool success);

 private:
  void Draw();

  std::ostream& err_;
  bool terminal_;
  int width_;
  bool drawn_ = false;
  std::size_t drawnLength_ = 0;
  int percent_ = 0;
  std::string message_;
  int lastDecade_ = -1;
};

// The bar as drawn on a terminal: "[#####.....]  50%" and the status text,
// cut to width columns (counting bytes, which is safe for ASCII texts and
// only shortens others).
std::string RenderBar(int percent, const std::string& message, int width);

}  // namespace halvint::cli
