// A loose file is replaced in one step: the destination holds its old
// contents or the whole new file at every instant, and a copy that fails
// leaves the old file and no temporary file.
#include "patch/atomic_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/crash_file_system.h"
#include "support/faulty_file_system.h"
#include "support/file_marks.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

class AtomicCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.MakeDir("dest"));
    ASSERT_TRUE(root.Write("new.bin", kNew));
  }
  std::string From() const { return root.Join("new.bin"); }
  // The destination as the patcher names it: a folder prefix and a name.
  std::string To() const { return root.Join("dest") + "\\file.bin"; }
  std::set<std::string> InDest() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root.Join("dest")))
      names.insert(e.path().filename().string());
    return names;
  }
  std::string Dest() const { return root.Read("dest/file.bin"); }

  const std::string kNew = std::string(3000, 'n') + "end";
  const std::string kOld = "old contents";
  TempDir root;
};

TEST_F(AtomicCopyTest, ReplacesOrCreatesAndLeavesNothingElse) {
  struct Case {
    const char* name;
    bool destinationExists;
    bool failIfExists;
    bool result;
  } cases[] = {
      {"replace", true, false, true},
      {"create", false, false, true},
      {"create if new", false, true, true},
      {"existing kept", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root.Join("dest/file.bin"));
    if (c.destinationExists) {
      ASSERT_TRUE(root.Write("dest/file.bin", kOld));
    }
    EXPECT_EQ(CopyFileAtomically(From().c_str(), To().c_str(), c.failIfExists), c.result);
    EXPECT_EQ(Dest(), c.result ? kNew : kOld);
    EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
  }
}

TEST_F(AtomicCopyTest, MissingSourceOrFolderCopiesNothing) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  EXPECT_FALSE(CopyFileAtomically(root.Join("absent.bin").c_str(), To().c_str(), false));
  EXPECT_EQ(Dest(), kOld);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
  EXPECT_FALSE(CopyFileAtomically(From().c_str(), (root.Join("nowhere") + "\\file.bin").c_str(), false));
  EXPECT_FALSE(root.Exists("nowhere"));
}

TEST_F(AtomicCopyTest, ReadOnlyDestinationIsNotReplaced) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(MarkReadOnlyHidden(root.Join("dest/file.bin")));
  EXPECT_FALSE(CopyFileAtomically(From().c_str(), To().c_str(), false));
  EXPECT_EQ(Dest(), kOld);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
}

// A read-only source makes a read-only copy, which cannot be opened to be
// flushed; it still arrives whole.
TEST_F(AtomicCopyTest, ReadOnlySourceArrives) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(MarkReadOnlyHidden(From()));
  EXPECT_TRUE(CopyFileAtomically(From().c_str(), To().c_str(), false));
  EXPECT_EQ(Dest(), kNew);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
}

TEST_F(AtomicCopyTest, LeftoverOfACopyCutShortIsReplaced) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(root.Write(std::string("dest/file.bin") + kCopySuffix, "half a cop"));
  ASSERT_TRUE(MarkReadOnlyHidden(root.Join(std::string("dest/file.bin") + kCopySuffix)));
  EXPECT_TRUE(CopyFileAtomically(From().c_str(), To().c_str(), false));
  EXPECT_EQ(Dest(), kNew);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
}

TEST_F(AtomicCopyTest, EveryFailedStepLeavesTheOldFileAndNoTemporary) {
  struct Step {
    Call call;
    const char* name;
  } steps[] = {{Call::kCopy, "copy"}, {Call::kOpen, "open for the flush"}, {Call::kFlush, "flush"},
               {Call::kRename, "rename"}};
  for (bool failIfExists : {false, true}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << step.name << (failIfExists ? ", if new" : ""));
      std::filesystem::remove(root.Join("dest/file.bin"));
      if (!failIfExists) {
        ASSERT_TRUE(root.Write("dest/file.bin", kOld));
      }
      bool copied;
      {
        FaultyFileSystem files;
        ScopedFiles scope(files);
        files.Arm(step.call, 1);
        copied = CopyFileAtomically(From().c_str(), To().c_str(), failIfExists);
        EXPECT_TRUE(files.Fired());
      }
      if (step.call == Call::kOpen) {
        // As with a read-only copy: renamed unflushed.
        EXPECT_TRUE(copied);
        EXPECT_EQ(Dest(), kNew);
      } else {
        EXPECT_FALSE(copied);
        if (failIfExists) {
          EXPECT_FALSE(root.Exists("dest/file.bin"));
        } else {
          EXPECT_EQ(Dest(), kOld);
        }
      }
      EXPECT_LE(InDest().size(), 1u);
      EXPECT_FALSE(root.Exists(std::string("dest/file.bin") + kCopySuffix));
    }
  }
}

// A power loss before each change the copy makes: the destination is the old
// file or the whole new one; what the copy left is tidied by the next copy.
TEST_F(AtomicCopyTest, StoppedAtEveryChangeShowsOldOrNew) {
  int covered = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(root.Write("dest/file.bin", kOld));
    CrashFileSystem files(Stop::kPowerLoss, k, false);
    {
      ScopedFiles scope(files);
      CopyFileAtomically(From().c_str(), To().c_str(), false);
    }
    if (!files.Stopped()) break;
    ++covered;
    std::string seen = Dest();
    EXPECT_TRUE(seen == kOld || seen == kNew) << seen.size() << " bytes";
    EXPECT_TRUE(CopyFileAtomically(From().c_str(), To().c_str(), false));
    EXPECT_EQ(Dest(), kNew);
    EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
  }
  EXPECT_GE(covered, 3);
}

}  // namespace
}  // namespace halvint::test
