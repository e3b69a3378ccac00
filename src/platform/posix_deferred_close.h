// Closes descriptors on a thread of its own. Closing the last descriptor of a
// file that a rename has just replaced frees the old file, and on a journaling
// file system that costs about as much as the rename itself; the patcher has
// no need to wait for it.
#pragma once

namespace halvint {

class DeferredClose {
 public:
  // Closes fd soon; at once when too many wait already or no thread can run.
  static void Close(int fd);
};

}  // namespace halvint
