#include "support/crash_sweeps.h"

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/crash_file_system.h"

namespace halvint::test {

const Survivors kNoneKept = {"none kept", [](int) { return false; }};
const Survivors kAllKept = {"all kept", [](int) { return true; }};
const Survivors kEvenKept = {"even kept", [](int i) { return i % 2 == 0; }};
const Survivors kOddKept = {"odd kept", [](int i) { return i % 2 == 1; }};

bool FailEachCall(FileSystem& target, const std::vector<FaultKind>& kinds, const std::function<void()>& start,
                  const std::function<void(FileSystem&)>& run,
                  const std::function<void(const FaultKind&, const FaultyFileSystem&)>& after, int& covered) {
  for (const FaultKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    start();
    int calls;
    {
      FaultyFileSystem counting(target);
      run(counting);
      calls = counting.Count(kind.call);
    }
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE(::testing::Message() << "call " << k << " of " << calls);
      start();
      FaultyFileSystem files(target);
      files.Arm(kind.call, k, kind.fault);
      run(files);
      // The assertion in a function of its own, as it returns; the sweep ends with it.
      [&] { ASSERT_TRUE(files.Fired()); }();
      if (!files.Fired()) return false;
      after(kind, files);
      ++covered;
    }
  }
  return true;
}

bool LosePowerAtEachChange(FileSystem& target, const std::vector<Survivors>& survivors,
                           const std::function<void()>& start, const std::function<void(FileSystem&)>& run,
                           const std::function<void()>& after, int& covered) {
  for (int k = 1;; ++k) {
    bool reached = false;
    for (bool torn : {false, true}) {
      for (const Survivors& kept : survivors) {
        SCOPED_TRACE(::testing::Message() << "change " << k << (torn ? " torn, " : ", ") << kept.name);
        start();
        CrashFileSystem files(Stop::kPowerLoss, k, torn, target);
        run(files);
        if (!files.Stopped()) break;
        reached = true;
        if (torn && !files.TornWritten()) break;  // nothing of it got through: as untorn
        bool recovered = files.Recover(kept.keep);
        [&] { ASSERT_TRUE(recovered) << "the files could not be put back"; }();
        if (!recovered) return false;
        after();
        ++covered;
      }
    }
    if (!reached) return true;
  }
}

bool KillAtEachChange(const std::function<void()>& start,
                      const std::function<std::vector<std::string>(int change, bool torn)>& childArgs,
                      const std::function<void()>& after, int& covered) {
  for (int k = 1;; ++k) {
    int code = 0;
    for (bool torn : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "change " << k << (torn ? ", in the middle" : ", before"));
      start();
      code = RunThisProgram(childArgs(k, torn));
      if (code == 0) break;
      if (torn && code == CrashFileSystem::kKilledBeforeExitCode) continue;  // as the untorn kill
      [&] { ASSERT_EQ(code, CrashFileSystem::kKilledExitCode); }();
      if (code != CrashFileSystem::kKilledExitCode) return false;
      after();
      ++covered;
    }
    if (code == 0) return true;
  }
}

}  // namespace halvint::test
