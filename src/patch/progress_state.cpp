#include "patch/progress_state.h"

#include <cstring>

namespace halvint {

ProgressState Progress;

void MessageText::Set(const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t n = std::strlen(text);
  if (n > kMessageSize - 1) n = kMessageSize - 1;
  std::memcpy(text_, text, n);
  text_[n] = '\0';
}

void MessageText::CopyTo(char* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::memcpy(out, text_, kMessageSize);
}

bool MessageText::Equals(const char* other) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::strcmp(text_, other) == 0;
}

}  // namespace halvint
