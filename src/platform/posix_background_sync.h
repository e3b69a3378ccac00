// Makes written data durable on a thread of its own while the writer goes on.
// On a virtual disk a flush costs time in proportion to what it finds
// unflushed, and the writer's final flush waits for all of it; flushed in the
// background as it is written, little is left for that flush.
#pragma once

namespace halvint {

class BackgroundSync {
 public:
  // Asks for fdatasync(fd) soon; requests for an fd already waiting merge.
  static void Request(int fd);
  // Returns once no flush of fd runs or waits, so that fd can be closed
  // without a flush reaching another file that reuses its number.
  static void Forget(int fd);
};

}  // namespace halvint
