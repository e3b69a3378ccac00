// The loops the crash tests share: a run stopped at each of its calls in turn,
// by a failed call, a power loss or a kill, and looked at afterwards.
//
// Every stopped run begins with start(); after() then looks at what it left.
// Each sweep adds the stopped runs it looked at to covered, and returns false
// when one of its own checks failed fatally, so the test can end there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/faulty_file_system.h"

namespace halvint::test {

struct FaultKind {
  Call call;
  Fault fault;
  const char* name;
};

// For each kind: counts its calls in a run left alone, then runs once more
// for every one of them with that call meeting the fault. run() goes through
// the file system it is given, which forwards to target; after() gets the
// file system of the disturbed run.
bool FailEachCall(FileSystem& target, const std::vector<FaultKind>& kinds, const std::function<void()>& start,
                  const std::function<void(FileSystem&)>& run,
                  const std::function<void(const FaultKind&, const FaultyFileSystem&)>& after, int& covered);

// Which of the changes a power loss left unflushed the disk kept.
struct Survivors {
  const char* name;
  bool (*keep)(int);
};
extern const Survivors kNoneKept;
extern const Survivors kAllKept;
// Every other one, as a disk that reorders its writes may keep them.
extern const Survivors kEvenKept;
extern const Survivors kOddKept;

// A power loss just before each change of run() in turn, and in the middle
// of each write, the files then put back as each of survivors would leave them.
// run() goes through the file system it is given.
bool LosePowerAtEachChange(FileSystem& target, const std::vector<Survivors>& survivors,
                           const std::function<void()>& start, const std::function<void(FileSystem&)>& run,
                           const std::function<void()>& after, int& covered);

// This program run again as a child that kills itself just before each change
// in turn, and in the middle of each write; childArgs gives its arguments.
bool KillAtEachChange(const std::function<void()>& start,
                      const std::function<std::vector<std::string>(int change, bool torn)>& childArgs,
                      const std::function<void()>& after, int& covered);

}  // namespace halvint::test
