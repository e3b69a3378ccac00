// A second process that keeps a file open the way a game under Wine or any
// native program does: open, with no lock taken, until the holder ends.
// Linux only.
#pragma once

#include <string>

namespace halvint::test {

class UnlockedHolder {
 public:
  // Opens the file for reading, or for reading and writing as a game that
  // saves into it does.
  explicit UnlockedHolder(const std::string& path, bool writing = false);
  ~UnlockedHolder();
  UnlockedHolder(const UnlockedHolder&) = delete;
  UnlockedHolder& operator=(const UnlockedHolder&) = delete;
  // Whether the process has the file open now.
  bool Holding() const { return holding_; }
  // The holder's process id; -1 when it could not be started.
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int release_ = -1;  // closing it lets the holder end
  bool holding_ = false;
};

}  // namespace halvint::test
