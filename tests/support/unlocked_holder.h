// A second process that keeps a file open the way a game under Wine or any
// native program does: open, with no lock taken, until the holder ends.
// Linux only.
#pragma once

#include <string>

namespace halvint::test {

class UnlockedHolder {
 public:
  explicit UnlockedHolder(const std::string& path);
  ~UnlockedHolder();
  UnlockedHolder(const UnlockedHolder&) = delete;
  UnlockedHolder& operator=(const UnlockedHolder&) = delete;
  // Whether the process has the file open now.
  bool Holding() const { return holding_; }

 private:
  int pid_ = -1;
  int release_ = -1;  // closing it lets the holder end
  bool holding_ = false;
};

}  // namespace halvint::test
