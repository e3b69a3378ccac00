// A loose file is replaced in one step: the destination holds its old
// contents or the whole new file at every instant, and a copy that fails
// leaves the old file and no temporary file.
#include "patch/atomic_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "patch/temporary_name.h"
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
    EXPECT_EQ(CopyFileAtomically(From().c_str(), To().c_str(), c.failIfExists, NativeFiles()), c.result);
    EXPECT_EQ(Dest(), c.result ? kNew : kOld);
    EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
  }
}

TEST_F(AtomicCopyTest, MissingSourceOrFolderCopiesNothing) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  EXPECT_FALSE(CopyFileAtomically(root.Join("absent.bin").c_str(), To().c_str(), false, NativeFiles()));
  EXPECT_EQ(Dest(), kOld);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
  EXPECT_FALSE(CopyFileAtomically(From().c_str(), (root.Join("nowhere") + "\\file.bin").c_str(), false, NativeFiles()));
  EXPECT_FALSE(root.Exists("nowhere"));
}

TEST_F(AtomicCopyTest, ReadOnlyDestinationIsNotReplaced) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(MarkReadOnlyHidden(root.Join("dest/file.bin")));
  EXPECT_FALSE(CopyFileAtomically(From().c_str(), To().c_str(), false, NativeFiles()));
  EXPECT_EQ(Dest(), kOld);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
}

// A read-only source makes a read-only copy, which cannot be opened to be
// flushed; it still arrives whole.
TEST_F(AtomicCopyTest, ReadOnlySourceArrives) {
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(MarkReadOnlyHidden(From()));
  EXPECT_TRUE(CopyFileAtomically(From().c_str(), To().c_str(), false, NativeFiles()));
  EXPECT_EQ(Dest(), kNew);
  EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
}

// What a crash left is of our own naming; any other file stays, whatever it is
// called, including the patch's own files and names like the old suffix.
TEST_F(AtomicCopyTest, OnlyOwnLeftoversAreRemoved) {
  char leftover[kTemporaryNameLength + 1];
  char other[kTemporaryNameLength + 1];
  TemporaryNamer namer;
  namer.Next(leftover);
  namer.Next(other);
  std::string lookalike = leftover;
  lookalike[10] = lookalike[10] == '0' ? '1' : '0';  // the check no longer holds
  const std::vector<std::string> foreign = {"file.bin.~hv", lookalike, "~HV" + std::string(other + 3), "x.tmp"};
  ASSERT_TRUE(root.Write("dest/file.bin", kOld));
  ASSERT_TRUE(root.Write(std::string("dest/") + leftover, "half a cop"));
  ASSERT_TRUE(MarkReadOnlyHidden(root.Join(std::string("dest/") + leftover)));
  for (const std::string& name : foreign) ASSERT_TRUE(root.Write("dest/" + name, "keep " + name));
  EXPECT_TRUE(CopyFileAtomically(From().c_str(), To().c_str(), false, NativeFiles()));
  EXPECT_EQ(Dest(), kNew);
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert("file.bin");
  EXPECT_EQ(InDest(), expected);
  for (const std::string& name : foreign) EXPECT_EQ(root.Read("dest/" + name), "keep " + name);
}

TEST(TemporaryNameTest, OwnNamesAreKnownAndDistinct) {
  TemporaryNamer namer;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    char name[kTemporaryNameLength + 1];
    namer.Next(name);
    ASSERT_EQ(std::string(name).size(), 23u);
    EXPECT_EQ(std::string(name).substr(0, 3), "~hv");
    EXPECT_EQ(std::string(name).substr(19), ".tmp");
    EXPECT_TRUE(IsTemporaryName(name)) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // Of names of the same shape that the namer did not give, nearly all fail the check.
  int passed = 0;
  for (unsigned i = 0; i < 4096; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "~hv%016x.tmp", i * 2654435761u);
    passed += IsTemporaryName(name) ? 1 : 0;
  }
  EXPECT_LE(passed, 4);
  for (const char* name : {"", "~hv", "~hv0000000000000000.tmp.", "~hv000000000000000g.tmp", "~hv0000000000000000.TMP"})
    EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// The shorter forms, for long folders: each length is known by its own check,
// a name of one length with a digit dropped or added is not, and a name of
// the shortest form that the namer did not give rarely passes.
TEST(TemporaryNameTest, ShorterFormsAreKnownByTheirOwnCheck) {
  TemporaryNamer namer;
  for (int length = kShortestTemporaryNameLength; length <= kTemporaryNameLength; ++length) {
    SCOPED_TRACE(length);
    char name[kTemporaryNameLength + 1];
    namer.Next(name, length);
    std::string text = name;
    ASSERT_EQ(text.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(text.substr(0, 3), "~hv");
    EXPECT_EQ(text.substr(text.size() - 4), ".tmp");
    EXPECT_TRUE(IsTemporaryName(name));
    std::string shorter = text;
    shorter.erase(3, 1);
    std::string longer = text;
    longer.insert(3, "0");
    int shapes = (IsTemporaryName(shorter.c_str()) ? 1 : 0) + (IsTemporaryName(longer.c_str()) ? 1 : 0);
    EXPECT_LE(shapes, 1) << shorter << " " << longer;
  }
  // 256 serials of the shortest form, each a name of its own.
  std::set<std::string> seen;
  for (int i = 0; i < 256; ++i) {
    char name[kTemporaryNameLength + 1];
    namer.Next(name, kShortestTemporaryNameLength);
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 256u);
  int passed = 0;
  for (unsigned i = 0; i < 0x10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "~hv%04x.tmp", i);
    passed += IsTemporaryName(name) ? 1 : 0;
  }
  EXPECT_EQ(passed, 256) << "one check value for each serial";
  for (const char* name : {"~hv000.tmp", "~hv0000.TMP", "~hv000g.tmp"}) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// Several files into two folders: their contents are flushed by one call and
// each folder once, and one that fails does not hold up the others.
class AtomicBatchTest : public AtomicCopyTest {
 protected:
  void SetUp() override {
    AtomicCopyTest::SetUp();
    ASSERT_TRUE(root.MakeDir("dest/sub"));
    for (const char* name : {"a", "b", "c"}) {
      ASSERT_TRUE(root.Write(std::string("src-") + name, std::string("new ") + name));
      ASSERT_TRUE(root.Write(std::string("dest/") + name, std::string("old ") + name));
    }
    ASSERT_TRUE(root.Write("src-d", "new d"));
  }
  std::vector<CopyJob> Jobs() const {
    std::vector<CopyJob> jobs;
    for (const char* to : {"a", "b", "c", "sub\\d"}) {
      std::string name = to;
      jobs.push_back(CopyJob{root.Join("src-" + name.substr(name.size() - 1)), root.Join("dest") + "\\" + name});
    }
    return jobs;
  }
  // The folders' contents after a batch, "name=contents", temporaries included.
  std::set<std::string> Seen() const {
    std::set<std::string> seen;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.Join("dest"))) {
      if (!e.is_regular_file()) continue;
      std::string name = std::filesystem::relative(e.path(), root.Join("dest")).generic_string();
      seen.insert(name + "=" + root.Read("dest/" + name));
    }
    return seen;
  }
};

TEST_F(AtomicBatchTest, OneFlushForTheContentsAndOneForEachFolder) {
  FaultyFileSystem files;
  std::vector<CopyJob> jobs = Jobs();
  {
    CopyFilesAtomically(jobs, false, files);
  }
  for (const CopyJob& job : jobs) EXPECT_TRUE(job.placed) << job.to;
  EXPECT_EQ(files.Count(Call::kFlushFiles), 1);
  EXPECT_EQ(files.Count(Call::kFlushFolder), 2);
  EXPECT_EQ(files.Count(Call::kFlush), 0);
  EXPECT_EQ(Seen(), (std::set<std::string>{"a=new a", "b=new b", "c=new c", "sub/d=new d"}));
}

TEST_F(AtomicBatchTest, EachFailureLeavesOldFilesOrNewOnesAndNoTemporary) {
  struct Case {
    const char* name;
    Call call;
    int at;
    std::set<std::string> seen;
    std::vector<bool> placed;
  } cases[] = {
      {"second copy", Call::kCopy, 2, {"a=new a", "b=old b", "c=new c", "sub/d=new d"}, {true, false, true, true}},
      {"flush of the contents", Call::kFlushFiles, 1, {"a=old a", "b=old b", "c=old c"}, {false, false, false, false}},
      {"third rename", Call::kRename, 3, {"a=new a", "b=new b", "c=old c", "sub/d=new d"}, {true, true, false, true}},
      // The renames are done but may not outlast a power loss: not reported as placed.
      {"flush of the first folder", Call::kFlushFolder, 1, {"a=new a", "b=new b", "c=new c", "sub/d=new d"},
       {false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(root.Write(std::string("dest/") + name, std::string("old ") + name));
    std::filesystem::remove(root.Join("dest/sub/d"));
    FaultyFileSystem files;
    files.Arm(c.call, c.at);
    std::vector<CopyJob> jobs = Jobs();
    {
      CopyFilesAtomically(jobs, false, files);
    }
    EXPECT_TRUE(files.Fired());
    EXPECT_EQ(Seen(), c.seen);
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].placed, c.placed[i]) << jobs[i].to;
  }
}

// A power loss before each change of a batch: every destination is its old
// file or the whole new one; the next batch leaves only the new files.
TEST_F(AtomicBatchTest, StoppedAtEveryChangeShowsOldOrNew) {
  int covered = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(root.Write(std::string("dest/") + name, std::string("old ") + name));
    std::filesystem::remove(root.Join("dest/sub/d"));
    CrashFileSystem files(Stop::kPowerLoss, k, true);
    {
      std::vector<CopyJob> jobs = Jobs();
      CopyFilesAtomically(jobs, false, files);
    }
    if (!files.Stopped()) break;
    ++covered;
    for (const char* name : {"a", "b", "c"}) {
      std::string seen = root.Read(std::string("dest/") + name);
      EXPECT_TRUE(seen == std::string("old ") + name || seen == std::string("new ") + name) << name << ": " << seen;
    }
    if (root.Exists("dest/sub/d")) {
      EXPECT_EQ(root.Read("dest/sub/d"), "new d");
    }
    std::vector<CopyJob> jobs = Jobs();
    CopyFilesAtomically(jobs, false, NativeFiles());
    EXPECT_EQ(Seen(), (std::set<std::string>{"a=new a", "b=new b", "c=new c", "sub/d=new d"}));
  }
  EXPECT_GE(covered, 8);
}

TEST_F(AtomicCopyTest, EveryFailedStepLeavesTheOldFileAndNoTemporary) {
  for (bool failIfExists : {false, true}) {
    for (Call call : {Call::kCopy, Call::kFlushFiles, Call::kRename}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(call) << (failIfExists ? ", if new" : ""));
      std::filesystem::remove(root.Join("dest/file.bin"));
      if (!failIfExists) {
        ASSERT_TRUE(root.Write("dest/file.bin", kOld));
      }
      FaultyFileSystem files;
      files.Arm(call, 1);
      EXPECT_FALSE(CopyFileAtomically(From().c_str(), To().c_str(), failIfExists, files));
      EXPECT_TRUE(files.Fired());
      if (failIfExists) {
        EXPECT_FALSE(root.Exists("dest/file.bin"));
        EXPECT_TRUE(InDest().empty());
      } else {
        EXPECT_EQ(Dest(), kOld);
        EXPECT_EQ(InDest(), std::set<std::string>{"file.bin"});
      }
    }
  }
}

}  // namespace
}  // namespace halvint::test

namespace halvint::test {
namespace {

// At the edge of MAX_PATH: a copy goes under a temporary name whose path
// stays within 259 characters, the usual name where it fits, else one no
// longer than the destination's own name (or, for a name too short to carry
// one, as long as still fits); only where none fits is the file copied
// straight over, as no temporary may be left where its rename or removal
// cannot reach (Wine's CopyFileA takes longer paths than its MoveFileExA and
// FindFirstFileA). A crash's leftover of that form is swept; three runs
// leave the file alone.
class RenameRecorder : public FaultyFileSystem {
 public:
  bool RenameFile(const char* from, const char* to, bool failIfExists) override {
    renamedFrom = from;
    return FaultyFileSystem::RenameFile(from, to, failIfExists);
  }
  std::string renamedFrom;
};

TEST(AtomicCopyPathLimit, TemporariesStayWithinTheLimitAndRerunsLeaveNothing) {
  struct Row {
    std::size_t folderLength;  // the destination folder with its last separator
    std::size_t nameLength;
    std::size_t temporaryLength;  // of the temporary's path; 0 where copied straight over
  } rows[] = {
      {236, 22, 259},  // destination 258, the usual temporary 259
      {236, 23, 259},  // destination 259, the usual temporary 259
      {237, 22, 259},  // destination 259, the usual 260: a shorter one as long as the destination
      {246, 13, 259},  // destination 259, the usual 269
      {240, 5, 259},   // destination 245, the usual 263: a name of 5 carries none, the longest that fits
      {236, 24, 0},    // destination 260
      {250, 5, 0},     // destination 255, room for no temporary name of 11
      {241, 33, 0},    // a 236-character game directory, "\New\", a destination of 274
  };
  TempDir root;
  ASSERT_TRUE(root.Write("new.bin", "new"));
  std::string from = root.Join("new.bin");
  int index = 0;
  TemporaryNamer namer;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "folder " << row.folderLength << ", name " << row.nameLength);
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string base = root.path() + separator + std::to_string(index++) + separator;
    ASSERT_LT(base.size() + 1, row.folderLength);
    std::string folder = base + std::string(row.folderLength - base.size() - 1, 'f') + separator;
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::string name = std::string(row.nameLength - 4, 'n') + ".txt";
    std::string to = folder + name;
    ASSERT_EQ(to.size(), row.folderLength + row.nameLength);
    if (row.temporaryLength != 0) {
      // What a crash of an earlier run left, in the form this folder takes.
      char leftover[kTemporaryNameLength + 1];
      namer.Next(leftover, static_cast<int>(row.temporaryLength - row.folderLength));
      ASSERT_TRUE(root.Write(folder.substr(root.path().size() + 1) + leftover, "half"));
    }
    for (int run = 0; run < 3; ++run) {
      RenameRecorder counting;
      EXPECT_TRUE(CopyFileAtomically(from.c_str(), to.c_str(), false, counting)) << "run " << run;
      EXPECT_EQ(counting.Count(Call::kRename), row.temporaryLength != 0 ? 1 : 0);
      if (row.temporaryLength != 0) {
        EXPECT_EQ(counting.renamedFrom.size(), row.temporaryLength);
        EXPECT_TRUE(IsTemporaryName(counting.renamedFrom.substr(folder.size()).c_str())) << counting.renamedFrom;
        bool usual = counting.renamedFrom.size() == folder.size() + kTemporaryNameLength;
        if (!usual && row.nameLength >= static_cast<std::size_t>(kShortestTemporaryNameLength)) {
          EXPECT_LE(counting.renamedFrom.size(), to.size());
        }
      }
      // Listed the way the next run's sweep lists the folder.
      std::set<std::string> names;
      DirectoryEntry entry;
      FindHandle search = NativeFiles().FindFirst((folder + "*").c_str(), &entry);
      ASSERT_NE(search, kInvalidFindHandle);
      do {
        if (!(entry.attributes & kAttributeDirectory)) names.insert(entry.name);
      } while (NativeFiles().FindNext(search, &entry));
      NativeFiles().FindClose(search);
      EXPECT_EQ(names, std::set<std::string>{name}) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace halvint::test
