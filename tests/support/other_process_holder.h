// A second process that keeps a file open while a test runs, as the running
// game or a second patcher would: on Windows the program halvint_file_holder,
// built beside the test program, opens it with sharing mode 0; elsewhere a
// child opens it without a lock (UnlockedHolder).
#pragma once

#include <memory>
#include <string>

namespace halvint::test {

class UnlockedHolder;

class OtherProcessHolder {
 public:
  explicit OtherProcessHolder(const std::string& path);
  ~OtherProcessHolder();
  OtherProcessHolder(const OtherProcessHolder&) = delete;
  OtherProcessHolder& operator=(const OtherProcessHolder&) = delete;
  // Whether the other process has the file open now.
  bool Holding() const { return holding_; }
  // Lets the file go and returns once the other process has ended, killing
  // it when it does not end on its own in time.
  void Release();

 private:
  bool holding_ = false;
#ifdef _WIN32
  void* process_ = nullptr;
  void* release_ = nullptr;  // the write end of the holder's standard input
#else
  std::unique_ptr<UnlockedHolder> holder_;
#endif
};

}  // namespace halvint::test
