#include "cli/progress_display.h"

#include <algorithm>

namespace halvint::cli {

std::string RenderBar(int percent, const std::string& message, int width) {
  percent = std::clamp(percent, 0, 100);
  // Half the line for the bar, the rest for the percentage and the text.
  int cells = std::clamp((width - 8) / 2, 10, 40);
  int filled = cells * percent / 100;
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(cells - filled), '.') + "] ";
  std::string number = std::to_string(percent);
  line += std::string(3 - number.size(), ' ') + number + "%";
  if (!message.empty()) {
    line += "  " + message;
    if (line.size() > static_cast<std::size_t>(width - 1)) line.resize(static_cast<std::size_t>(std::max(width - 1, 0)));
  }
  return line;
}

ProgressDisplay::ProgressDisplay(std::ostream& err, bool terminal, int width)
    : err_(err), terminal_(terminal), width_(width) {}

void ProgressDisplay::Show(int percent, const std::string& message) {
  bool changed = !drawn_ || percent != percent_ || message != message_;
  percent_ = percent;
  message_ = message;
  if (changed) Draw();
}

void ProgressDisplay::Finish(bool success) {
  if (success) percent_ = 100;
  Draw();
  if (terminal_) err_ << "\n";
  err_.flush();
}

void ProgressDisplay::Draw() {
  drawn_ = true;
  if (terminal_) {
    // Spaces over the rest of the last line, so a shorter text leaves
    // nothing behind; consoles without escape sequences understand them too.
    std::string line = RenderBar(percent_, message_, width_);
    std::size_t length = line.size();
    if (length < drawnLength_) line.append(drawnLength_ - length, ' ');
    drawnLength_ = length;
    err_ << "\r" << line;
    err_.flush();
    return;
  }
  int decade = std::clamp(percent_, 0, 100) / 10;
  if (decade <= lastDecade_) return;
  lastDecade_ = decade;
  err_ << decade * 10 << "%\n";
  err_.flush();
}

}  // namespace halvint::cli
