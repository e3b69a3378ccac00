// What the patcher relies on from the file seam, checked on whichever backend
// the build has: the native one, or Win32 under Wine. Paths are written with
// backslashes, as the patcher writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "archive/exact_io.h"
#include "platform/file_system.h"
#include "support/child_process.h"
#include "support/file_marks.h"
#include "support/temp_dir.h"
#include "support/unlocked_holder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix_open_elsewhere.h"
#endif

namespace halvint {
namespace {

using test::TempDir;

// The path of relative (written with '/') inside dir, with backslashes.
std::string In(const TempDir& dir, std::string relative) {
  for (char& c : relative)
    if (c == '/') c = '\\';
  return dir.path() + "\\" + relative;
}

bool IsFile(const TempDir& dir, const std::string& relative) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir.Join(relative), ec);
}

enum class Mode { kRead, kReadWrite };

const char* ModeName(Mode mode) { return mode == Mode::kRead ? "r" : "rw"; }

FileHandle Open(const std::string& path, Mode mode) {
  return mode == Mode::kRead ? NativeFiles().OpenExclusiveRead(path.c_str())
                             : NativeFiles().OpenExclusiveReadWrite(path.c_str());
}

// Runs the probe program against path; its exit code (0 opened, 1 refused),
// or -1 when it could not be run.
int RunProbe(const std::string& path, Mode mode) {
  return test::RunProgram(test::ProgramBeside(HALVINT_OPEN_PROBE), {path, ModeName(mode)});
}

// Every entry the search for "<dir>\*" yields, with its attribute bits.
struct Listing {
  bool started = false;
  std::map<std::string, std::uint32_t> entries;
};

Listing List(const std::string& pattern) {
  FileSystem& files = NativeFiles();
  Listing listing;
  DirectoryEntry entry;
  FindHandle search = files.FindFirst(pattern.c_str(), &entry);
  if (search == kInvalidFindHandle) return listing;
  listing.started = true;
  do {
    listing.entries[entry.name] = entry.attributes;
  } while (files.FindNext(search, &entry));
  files.FindClose(search);
  return listing;
}

std::uint32_t AttributesOf(const TempDir& dir, const std::string& name) {
  Listing listing = List(dir.path() + "\\*");
  auto it = listing.entries.find(name);
  return it == listing.entries.end() ? 0xFFFFFFFFu : it->second;
}

TEST(ExclusiveOpen, SecondOpenFailsUntilTheFirstHandleIsClosed) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("held.bin", "data"));
  const std::string path = In(dir, "held.bin");
  for (Mode first : {Mode::kRead, Mode::kReadWrite}) {
    for (Mode second : {Mode::kRead, Mode::kReadWrite}) {
      SCOPED_TRACE(std::string(ModeName(first)) + " then " + ModeName(second));
      FileHandle held = Open(path, first);
      ASSERT_NE(held, kInvalidFileHandle);
      FileHandle again = Open(path, second);
      EXPECT_EQ(again, kInvalidFileHandle);
      if (again != kInvalidFileHandle) NativeFiles().Close(again);
      NativeFiles().Close(held);
      again = Open(path, second);
      EXPECT_NE(again, kInvalidFileHandle);
      if (again != kInvalidFileHandle) NativeFiles().Close(again);
    }
  }
}

TEST(ExclusiveOpen, AnotherProcessCannotOpenAHeldFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("held.bin", "data"));
  const std::string path = In(dir, "held.bin");
  const Mode pairs[][2] = {{Mode::kRead, Mode::kReadWrite}, {Mode::kReadWrite, Mode::kRead}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(ModeName(pair[0])) + " held, other process opens " + ModeName(pair[1]));
    FileHandle held = Open(path, pair[0]);
    ASSERT_NE(held, kInvalidFileHandle);
    EXPECT_EQ(RunProbe(path, pair[1]), 1);
    NativeFiles().Close(held);
    EXPECT_EQ(RunProbe(path, pair[1]), 0);
  }
}

#ifndef _WIN32
// A game under Wine, or any native program, may have the file open without a
// lock: whatever the patcher would take to itself is refused meanwhile, and
// only meanwhile.
TEST(ExclusiveOpen, AFileOpenInAnotherProcessWithoutALockIsRefused) {
  TempDir dir;
  FileSystem& files = NativeFiles();
  ASSERT_TRUE(dir.Write("held.bin", "held"));
  ASSERT_TRUE(dir.Write("new.bin", "new"));
  const std::string held = In(dir, "held.bin"), fresh = In(dir, "new.bin");
  {
    test::UnlockedHolder holder(dir.Join("held.bin"));
    ASSERT_TRUE(holder.Holding());
    for (Mode mode : {Mode::kRead, Mode::kReadWrite}) {
      FileHandle h = Open(held, mode);
      EXPECT_EQ(h, kInvalidFileHandle) << ModeName(mode);
      if (h != kInvalidFileHandle) files.Close(h);
    }
    // A loose file's destination: neither replaced, renamed, removed nor overwritten.
    EXPECT_FALSE(files.RenameFile(fresh.c_str(), held.c_str(), false));
    EXPECT_FALSE(files.RenameFile(held.c_str(), In(dir, "moved.bin").c_str(), false));
    EXPECT_FALSE(files.RemoveFile(held.c_str()));
    EXPECT_FALSE(files.DuplicateFile(fresh.c_str(), held.c_str(), false));
    EXPECT_EQ(dir.Read("held.bin"), "held");
    EXPECT_EQ(dir.Read("new.bin"), "new");
  }
  FileHandle h = Open(held, Mode::kReadWrite);
  EXPECT_NE(h, kInvalidFileHandle) << "free again once the holder has ended";
  if (h != kInvalidFileHandle) files.Close(h);
  EXPECT_TRUE(files.RenameFile(fresh.c_str(), held.c_str(), false));
  EXPECT_EQ(dir.Read("held.bin"), "new");
}

// Where no lease answers, the search is made once for a batch: from a list of
// every file open in other processes. Either search finds a holder, and
// neither takes this process's own descriptors for one.
TEST(OpenElsewhere, BothSearchesFindAnotherProcessAndOnlyThat) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("held.bin", "held"));
  ASSERT_TRUE(dir.Write("own.bin", "own"));
  ASSERT_TRUE(dir.Write("free.bin", "free"));
  struct stat held, own, free;
  ASSERT_EQ(::stat(dir.Join("held.bin").c_str(), &held), 0);
  ASSERT_EQ(::stat(dir.Join("own.bin").c_str(), &own), 0);
  ASSERT_EQ(::stat(dir.Join("free.bin").c_str(), &free), 0);
  test::UnlockedHolder holder(dir.Join("held.bin"));
  ASSERT_TRUE(holder.Holding());
  int mine = ::open(dir.Join("own.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(mine, 0);
  EXPECT_TRUE(OpenInAnotherProcess(held.st_dev, held.st_ino));
  EXPECT_TRUE(RecentlyOpenInAnotherProcess(held.st_dev, held.st_ino));
  for (const struct stat* st : {&own, &free}) {
    EXPECT_FALSE(OpenInAnotherProcess(st->st_dev, st->st_ino));
    EXPECT_FALSE(RecentlyOpenInAnotherProcess(st->st_dev, st->st_ino));
  }
  ::close(mine);
}

// A FIFO without a writer, a socket or a device would hold a plain open up
// for good or never hold still: every entry that is no regular file is
// refused at once, as the archive, as Data.tmp, as a copy's source or target.
TEST(ExclusiveOpen, EntriesThatAreNoRegularFileAreRefusedWithoutWaiting) {
  TempDir dir;
  FileSystem& files = NativeFiles();
  ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = dir.Join("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(dir.Write("plain.bin", "plain"));
  std::filesystem::create_symlink("/dev/zero", dir.Join("device"));
  for (const char* name : {"fifo", "socket", "device"}) {
    SCOPED_TRACE(name);
    for (Mode mode : {Mode::kRead, Mode::kReadWrite}) {
      FileHandle h = Open(In(dir, name), mode);
      EXPECT_EQ(h, kInvalidFileHandle) << ModeName(mode);
      if (h != kInvalidFileHandle) files.Close(h);
    }
    EXPECT_FALSE(files.DuplicateFile(In(dir, name).c_str(), In(dir, "copy.bin").c_str(), false));
    EXPECT_FALSE(files.DuplicateFile(In(dir, "plain.bin").c_str(), In(dir, name).c_str(), false));
  }
  EXPECT_FALSE(IsFile(dir, "copy.bin"));
  ::close(sock);
}

// Clearing the marks of an entry that is a link leaves the link's target alone.
TEST(SetAttributesNormal, ALinkIsNotFollowed) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("target.bin", "t"));
  ASSERT_EQ(::chmod(dir.Join("target.bin").c_str(), 0400), 0);
  std::filesystem::create_symlink(dir.Join("target.bin"), dir.Join("link.bin"));
  NativeFiles().SetAttributesNormal(In(dir, "link.bin").c_str());
  struct stat st;
  ASSERT_EQ(::stat(dir.Join("target.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u) << "the target's mode changed";
}
#endif

TEST(ExclusiveOpen, NothingButAnExistingFileOpens) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("folder"));
  for (const char* name : {"missing.bin", "folder"}) {
    for (Mode mode : {Mode::kRead, Mode::kReadWrite}) {
      SCOPED_TRACE(std::string(name) + " " + ModeName(mode));
      FileHandle h = Open(In(dir, name), mode);
      EXPECT_EQ(h, kInvalidFileHandle);
      if (h != kInvalidFileHandle) NativeFiles().Close(h);
    }
  }
}

TEST(Seek, PastTheEndIsAllowedAndANegativeOffsetFails) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("f.bin", "abc"));
  FileHandle h = NativeFiles().OpenExclusiveReadWrite(In(dir, "f.bin").c_str());
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_FALSE(SeekExact(NativeFiles(), kInvalidFileHandle, 0));

  char c = 0;
  ASSERT_TRUE(SeekExact(NativeFiles(), h, 1));
  EXPECT_FALSE(SeekExact(NativeFiles(), h, -1));
  EXPECT_EQ(NativeFiles().Seek(h, -1), -1);
  // The failed seeks left the position where it was.
  ASSERT_TRUE(ReadExact(NativeFiles(), h, &c, 1));
  EXPECT_EQ(c, 'b');

  ASSERT_TRUE(SeekExact(NativeFiles(), h, 10));
  EXPECT_FALSE(ReadExact(NativeFiles(), h, &c, 1));
  ASSERT_TRUE(SeekExact(NativeFiles(), h, 10));
  ASSERT_TRUE(WriteExact(NativeFiles(), h, "z", 1));
  NativeFiles().Close(h);
  EXPECT_EQ(dir.Read("f.bin"), std::string("abc\0\0\0\0\0\0\0z", 11));
}

TEST(FindFirst, YieldsDotEntriesFilesAndDirectoriesWithTheirAttributes) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("a.txt", "a"));
  ASSERT_TRUE(dir.Write("Mixed.DAT", "m"));
  ASSERT_TRUE(dir.Write("locked.bin", "l"));
  ASSERT_TRUE(test::MarkReadOnlyHidden(dir.Join("locked.bin")));
  ASSERT_TRUE(dir.MakeDir("sub/empty"));
  ASSERT_TRUE(dir.Write("sub/inner.txt", "i"));

  Listing top = List(dir.path() + "\\*");
  ASSERT_TRUE(top.started);
  std::map<std::string, std::uint32_t> expected = {
      {".", 0x10}, {"..", 0x10}, {"a.txt", 0x20}, {"Mixed.DAT", 0x20}, {"sub", 0x10}};
  std::uint32_t locked = top.entries["locked.bin"];
  top.entries.erase("locked.bin");
  EXPECT_EQ(top.entries, expected);
  // Read-only and an archive file; the hidden mark exists only on Windows.
  EXPECT_EQ(locked & ~std::uint32_t{kAttributeHidden}, 0x21u);

  Listing empty = List(In(dir, "sub/empty/*"));
  ASSERT_TRUE(empty.started);
  EXPECT_EQ(empty.entries, (std::map<std::string, std::uint32_t>{{".", 0x10}, {"..", 0x10}}));

  EXPECT_FALSE(List(In(dir, "missing/*")).started);
  EXPECT_FALSE(List(In(dir, "a.txt/*")).started);
}

TEST(Exists, NamesAFileOrADirectory) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("sub"));
  ASSERT_TRUE(dir.Write("sub/inner.txt", "i"));
  const struct {
    const char* relative;
    bool exists;
  } cases[] = {
      {"sub", true},
      {"sub/inner.txt", true},
      {"sub//inner.txt", true},  // a doubled separator is accepted
      {"sub/", false},           // a trailing separator names nothing
      {"missing", false},
      {"sub/missing.txt", false},
      {"missing/inner.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(NativeFiles().Exists(In(dir, c.relative).c_str()), c.exists);
  }
}

TEST(DuplicateFile, ReplacesOnlyWhenAskedAndCreatesNoDirectory) {
  const std::string kAbsent = "<absent>";
  const struct {
    const char* what;
    const char* from;
    const char* to;
    bool failIfExists;
    bool copied;
    std::string after;  // the destination's contents afterwards
  } cases[] = {
      {"new file, fail if exists", "src.txt", "new.txt", true, true, "new"},
      {"new file, replace", "src.txt", "new.txt", false, true, "new"},
      {"existing file, fail if exists", "src.txt", "old.txt", true, false, "older and longer"},
      {"existing file, replace", "src.txt", "old.txt", false, true, "new"},
      {"into a missing directory", "src.txt", "nodir/new.txt", false, false, kAbsent},
      {"missing source", "missing.txt", "new.txt", false, false, kAbsent},
      {"directory as source", "sub", "new.txt", false, false, kAbsent},
      {"onto a directory", "src.txt", "sub", false, false, kAbsent},
      {"onto itself", "src.txt", "src.txt", false, false, "new"},
      {"onto itself, fail if exists", "src.txt", "src.txt", true, false, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.Write("src.txt", "new"));
    ASSERT_TRUE(dir.Write("old.txt", "older and longer"));
    ASSERT_TRUE(dir.MakeDir("sub"));
    EXPECT_EQ(NativeFiles().DuplicateFile(In(dir, c.from).c_str(), In(dir, c.to).c_str(), c.failIfExists), c.copied);
    if (c.after == kAbsent) {
      EXPECT_FALSE(IsFile(dir, c.to));
    } else {
      EXPECT_EQ(dir.Read(c.to), c.after);
    }
    EXPECT_EQ(dir.Read("src.txt"), "new");
    EXPECT_FALSE(dir.Exists("nodir"));
  }
}

TEST(DuplicateFile, LeavesHeldFilesAlone) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("src.txt", "new"));
  ASSERT_TRUE(dir.Write("dst.txt", "old"));
  FileHandle held = NativeFiles().OpenExclusiveRead(In(dir, "src.txt").c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  EXPECT_FALSE(NativeFiles().DuplicateFile(In(dir, "src.txt").c_str(), In(dir, "dst.txt").c_str(), false));
  NativeFiles().Close(held);
  EXPECT_EQ(dir.Read("dst.txt"), "old");

  held = NativeFiles().OpenExclusiveRead(In(dir, "dst.txt").c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  EXPECT_FALSE(NativeFiles().DuplicateFile(In(dir, "src.txt").c_str(), In(dir, "dst.txt").c_str(), false));
  NativeFiles().Close(held);
  EXPECT_EQ(dir.Read("dst.txt"), "old");
}

TEST(DuplicateFile, ACopyOfAReadOnlyFileIsReadOnly) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("src.txt", "new"));
  ASSERT_TRUE(test::MarkReadOnlyHidden(dir.Join("src.txt")));
  ASSERT_TRUE(NativeFiles().DuplicateFile(In(dir, "src.txt").c_str(), In(dir, "copy.txt").c_str(), true));
  EXPECT_EQ(dir.Read("copy.txt"), "new");
  EXPECT_EQ(AttributesOf(dir, "copy.txt") & (kAttributeReadOnly | kAttributeArchive), 0x21u);
}

// A copy of a read-only file is flushed with the rest, and stays as it was:
// its contents and its marks. A file that is not there fails.
TEST(FlushFiles, TakeReadOnlyCopiesAndFailOnAMissingFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("plain.txt", "plain"));
  ASSERT_TRUE(dir.Write("marked.txt", "marked"));
  ASSERT_TRUE(test::MarkReadOnlyHidden(dir.Join("marked.txt")));
  const std::uint32_t marks = AttributesOf(dir, "marked.txt");
  const std::string plain = In(dir, "plain.txt"), marked = In(dir, "marked.txt"), missing = In(dir, "missing.txt");
  EXPECT_TRUE(NativeFiles().FlushFile(marked.c_str()));
  const char* both[] = {plain.c_str(), marked.c_str()};
  EXPECT_TRUE(NativeFiles().FlushFiles(both, 2));
  EXPECT_EQ(dir.Read("marked.txt"), "marked");
  EXPECT_EQ(AttributesOf(dir, "marked.txt"), marks);
  EXPECT_EQ(NativeFiles().OpenExclusiveReadWrite(marked.c_str()), kInvalidFileHandle);

  EXPECT_FALSE(NativeFiles().FlushFile(missing.c_str()));
  ASSERT_TRUE(NativeFiles().SetAttributesNormal(marked.c_str()));
}

TEST(SetAttributesNormal, MakesAReadOnlyFileWritable) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("f.bin", "data"));
  ASSERT_TRUE(dir.Write("src.txt", "new"));
  const std::string path = In(dir, "f.bin");
  ASSERT_TRUE(test::MarkReadOnlyHidden(dir.Join("f.bin")));
  EXPECT_NE(AttributesOf(dir, "f.bin") & kAttributeReadOnly, 0u);
  EXPECT_EQ(NativeFiles().OpenExclusiveReadWrite(path.c_str()), kInvalidFileHandle);
  EXPECT_FALSE(NativeFiles().DuplicateFile(In(dir, "src.txt").c_str(), path.c_str(), false));
  EXPECT_EQ(dir.Read("f.bin"), "data");

  ASSERT_TRUE(NativeFiles().SetAttributesNormal(path.c_str()));
  EXPECT_EQ(AttributesOf(dir, "f.bin"), 0x20u);
  FileHandle h = NativeFiles().OpenExclusiveReadWrite(path.c_str());
  ASSERT_NE(h, kInvalidFileHandle);
  ASSERT_TRUE(WriteExact(NativeFiles(), h, "DA", 2));
  NativeFiles().Close(h);
  EXPECT_EQ(dir.Read("f.bin"), "DAta");

  EXPECT_FALSE(NativeFiles().SetAttributesNormal(In(dir, "missing.bin").c_str()));
}

TEST(RenameAndRemove, ChangeNamesButLeaveHeldAndReadOnlyFilesAlone) {
  TempDir dir;
  FileSystem& files = NativeFiles();
  ASSERT_TRUE(dir.Write("a.txt", "a"));
  ASSERT_TRUE(dir.Write("b.txt", "b"));
  ASSERT_TRUE(dir.Write("locked.txt", "locked"));
  ASSERT_TRUE(test::MarkReadOnlyHidden(dir.Join("locked.txt")));
  const std::string a = In(dir, "a.txt"), b = In(dir, "b.txt"), c = In(dir, "c.txt");
  const std::string locked = In(dir, "locked.txt");

  FileHandle held = files.OpenExclusiveRead(a.c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  EXPECT_FALSE(files.RemoveFile(a.c_str()));
  EXPECT_FALSE(files.RenameFile(a.c_str(), c.c_str(), false));
  EXPECT_FALSE(files.RenameFile(b.c_str(), a.c_str(), false));
  files.Close(held);
  EXPECT_EQ(dir.Read("a.txt"), "a");
  EXPECT_EQ(dir.Read("b.txt"), "b");
  EXPECT_FALSE(IsFile(dir, "c.txt"));

  EXPECT_FALSE(files.RemoveFile(locked.c_str()));
  EXPECT_FALSE(files.RenameFile(b.c_str(), locked.c_str(), false));
  EXPECT_EQ(dir.Read("locked.txt"), "locked");

  ASSERT_TRUE(files.RenameFile(a.c_str(), c.c_str(), true));
  EXPECT_FALSE(IsFile(dir, "a.txt"));
  EXPECT_FALSE(files.RenameFile(b.c_str(), c.c_str(), true));
  EXPECT_EQ(dir.Read("c.txt"), "a");
  ASSERT_TRUE(files.RenameFile(b.c_str(), c.c_str(), false));
  EXPECT_EQ(dir.Read("c.txt"), "b");
  EXPECT_FALSE(IsFile(dir, "b.txt"));
  EXPECT_TRUE(files.RemoveFile(c.c_str()));
  EXPECT_FALSE(IsFile(dir, "c.txt"));
  EXPECT_FALSE(files.RemoveFile(c.c_str()));
}

TEST(FileEnd, CutsAndExtendsWithZeros) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("f.bin", "abcdef"));
  FileSystem& files = NativeFiles();
  FileHandle h = files.OpenExclusiveReadWrite(In(dir, "f.bin").c_str());
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(files.FileSize(h), 6);
  ASSERT_TRUE(files.SetFileEnd(h, 3));
  EXPECT_EQ(files.FileSize(h), 3);
  ASSERT_TRUE(files.SetFileEnd(h, 5));
  EXPECT_EQ(files.FileSize(h), 5);
  EXPECT_FALSE(files.SetFileEnd(h, -1));
  files.Close(h);
  EXPECT_EQ(dir.Read("f.bin"), std::string("abc\0\0", 5));
}

}  // namespace
}  // namespace halvint
