// Makes written data durable on a thread of its own while the writer goes on.
// On a virtual disk a flush costs time in proportion to what it finds
// unflushed, and the writer's final flush waits for all of it; flushed in the
// background as it is written, little is left for that flush. Each flush also
// has a fixed cost, which a short run does not earn back: a file is flushed
// behind its writer only once kFirstBytes have been handed over for it.
// None of these flushes is needed for the order of writes that crash safety
// rests on; they only make data durable sooner.
#pragma once

namespace halvint {

class BackgroundSync {
 public:
  static constexpr long long kFirstBytes = 64ll << 20;
  // Notes bytes handed to the disk for fd; from kFirstBytes on asks for
  // fdatasync(fd) soon. Requests for an fd already waiting merge.
  static void Request(int fd, long long bytes);
  // Returns once no flush of fd runs or waits, so that fd can be closed
  // without a flush reaching another file that reuses its number.
  static void Forget(int fd);
};

}  // namespace halvint
