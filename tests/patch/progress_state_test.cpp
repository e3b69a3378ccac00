#include "patch/progress_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "patch/path_size.h"
#include "patch/patch_worker.h"
#include "patch_fixture.h"
#include "support/bytes.h"

namespace halvint::test {
namespace {

TEST(ProgressState, StartsAtZeroWithEmptyMessageAndRunning) {
  ProgressState state;
  EXPECT_EQ(state.progress.load(), 0.0f);
  EXPECT_EQ(state.status.load(), 0);
  char text[kMessageSize];
  std::memset(text, 'x', sizeof text);
  state.message.CopyTo(text);
  EXPECT_EQ(text[0], '\0');
}

// 511 bytes on Windows; on Linux the buffer holds 511 bytes of code page 936
// as UTF-8 spells them, and a longer text is still cut to the buffer.
TEST(ProgressState, MessageIsCutToItsBuffer) {
#ifdef _WIN32
  ASSERT_EQ(kMessageSize, 512u);
#else
  ASSERT_EQ(kMessageSize, 768u);
#endif
  ProgressState state;
  std::string longer(900, 'm');
  state.message.Set(longer.c_str());
  char text[kMessageSize];
  state.message.CopyTo(text);
  EXPECT_EQ(std::string(text), longer.substr(0, kMessageSize - 1));
  EXPECT_TRUE(state.message.Equals(longer.substr(0, kMessageSize - 1).c_str()));
}

// What a watcher saw while it polled the way the dialog's timer does: status
// first, then progress and message while the status is still 0.
struct Watched {
  std::int32_t finalStatus = 0;
  float progressAtFinal = -1.0f;
  std::string messageAtFinal;
  std::vector<float> progress;
  std::vector<std::string> messages;
};

Watched Watch(const ProgressState& state) {
  Watched seen;
  char text[kMessageSize];
  for (;;) {
    std::int32_t status = state.status.load(std::memory_order_acquire);
    if (status != 0) {
      seen.finalStatus = status;
      seen.progressAtFinal = state.progress.load(std::memory_order_acquire);
      state.message.CopyTo(text);
      seen.messageAtFinal = text;
      return seen;
    }
    seen.progress.push_back(state.progress.load(std::memory_order_acquire));
    state.message.CopyTo(text);
    seen.messages.push_back(text);
    std::this_thread::yield();
  }
}

void ExpectNeverFalls(const std::vector<float>& progress) {
  for (std::size_t i = 1; i < progress.size(); ++i) ASSERT_LE(progress[i - 1], progress[i]) << "at poll " << i;
}

// One thread runs a whole patch while this one polls it.
class ProgressStateConcurrent : public PatchFolders {
 protected:
  void PrepareLargeMerge() {
    ArchiveShape archive;
    std::vector<RecordShape> patch;
    for (int i = 0; i < 400; ++i) {
      RecordShape r{Key(static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256)), 64,
                   static_cast<std::uint8_t>(i)};
      patch.push_back(r);
      if (i % 3 == 1) archive.records.push_back(r);
    }
    WriteArchive(archive);
    WritePatch(patch);
  }

  Watched RunWatched() {
    CurrentDirectory here(root.Join("patch"));
    std::uint32_t code = 0;
    std::thread worker([&] { code = static_cast<std::uint32_t>(StatusOf(ApplyPatch(gameDirectory.c_str(), state, NativeFiles()).outcome)); });
    Watched seen = Watch(state);
    worker.join();
    EXPECT_EQ(code, static_cast<std::uint32_t>(seen.finalStatus));
    return seen;
  }
};

TEST_F(ProgressStateConcurrent, SuccessfulRunIsSeenInOrder) {
  PrepareLargeMerge();
  Watched seen = RunWatched();
  EXPECT_EQ(seen.finalStatus, 100);
  EXPECT_EQ(seen.progressAtFinal, 100.0f);
  EXPECT_EQ(seen.messageAtFinal, "");
  ExpectNeverFalls(seen.progress);
  for (const std::string& m : seen.messages) EXPECT_EQ(m, "");
}

TEST_F(ProgressStateConcurrent, FailureTextIsCompleteWhenTheStatusIsSeen) {
  PrepareLargeMerge();
  std::remove(ArchivePath().c_str());
  Watched seen = RunWatched();
  EXPECT_EQ(seen.finalStatus, 2);
  EXPECT_EQ(seen.progressAtFinal, 10.0f);
  EXPECT_EQ(seen.messageAtFinal, NotOpenedText(ArchiveName()));
  ExpectNeverFalls(seen.progress);
}

TEST_F(ProgressStateConcurrent, MergeThatStopsIsSeenAsFailed) {
  PrepareLargeMerge();
  Bytes patch = ReadFileBytes(PatchPath("Data.tmp"));
  patch.resize(patch.size() - 1);  // the last record in the file, key 399, is cut short
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), patch));
  Watched seen = RunWatched();
  EXPECT_EQ(seen.finalStatus, 2);
  EXPECT_EQ(seen.messageAtFinal, kTextPatchDamaged);
  ExpectNeverFalls(seen.progress);
}

TEST_F(ProgressStateConcurrent, ThreadProcedureReportsThroughTheProcessWideRecord) {
  PrepareLargeMerge();
  // The dialog's buffer, as the worker gets it: a NUL-terminated path.
  static char directory[kPathSize];
  ASSERT_LT(gameDirectory.size(), sizeof directory);
  std::strcpy(directory, gameDirectory.c_str());
  CurrentDirectory here(root.Join("patch"));
  std::uint32_t code = 0;
  std::thread worker([&] { code = PatchWorker(directory, NativeFiles()); });
  Watched seen = Watch(Progress);
  worker.join();
  EXPECT_EQ(code, 100u);
  EXPECT_EQ(seen.finalStatus, 100);
  EXPECT_EQ(seen.progressAtFinal, 100.0f);
  ExpectNeverFalls(seen.progress);
}

}  // namespace
}  // namespace halvint::test
