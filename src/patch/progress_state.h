// The only channel from the worker to whoever watches it (the dialog's timer,
// the command-line tool). One writer, one reader, no waiting on either side.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/path_text.h"

namespace halvint {

constexpr std::int32_t kStatusRunning = 0;
constexpr std::int32_t kStatusFailed = 2;
constexpr std::int32_t kStatusDone = 100;
// The dialog's 512 bytes; on Linux room for the same text in UTF-8.
constexpr std::size_t kMessageSize = kTextBufferSize;

// A text of kMessageSize bytes that a reader never sees half written.
class MessageText {
 public:
  // Stores text, cut to kMessageSize - 1 bytes.
  void Set(const char* text);
  // Copies the text, terminator included, into out[kMessageSize].
  void CopyTo(char* out) const;
  // Whether the text equals other, byte by byte up to the terminator.
  bool Equals(const char* other) const;

 private:
  mutable std::mutex lock_;
  char text_[kMessageSize] = {};
};

struct ProgressState {
  std::atomic<float> progress{0.0f};
  MessageText message;
  // Stored with release after the last write to message; loaded with acquire.
  std::atomic<std::int32_t> status{kStatusRunning};
};

// The process-wide record shared by the worker and the dialog.
extern ProgressState Progress;

}  // namespace halvint
