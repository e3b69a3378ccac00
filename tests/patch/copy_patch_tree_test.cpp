#include "patch/copy_patch_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "patch/deployment.h"
#include "patch/temporary_name.h"
#include "platform/file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// Every regular file below a folder, as relative paths written with '/'.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) found.insert(fs::relative(e.path(), folder).generic_string());
  return found;
}

// A patch folder that is the current directory, and a game's update directory.
class CopyPatchTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.MakeDir("patch"));
    ASSERT_TRUE(root.MakeDir("New"));
  }
  void Patch(const std::string& relative, const std::string& contents = "patch") {
    std::string folder = fs::path("patch/" + relative).parent_path().generic_string();
    ASSERT_TRUE(root.MakeDir(folder));
    ASSERT_TRUE(root.Write("patch/" + relative, contents)) << relative;
  }
  void Deploy(FileSystem& files = NativeFiles()) {
    CurrentDirectory here(root.Join("patch"));
    std::string destination = root.Join("New") + "\\";
    CopyPatchTree(".\\", destination.c_str(), files);
  }
  std::set<std::string> Deployed() const { return FilesBelow(root.Join("New")); }

  TempDir root;
};

TEST_F(CopyPatchTreeTest, CopiesEligibleFilesWhereTheirDirectoryExists) {
  const char* excluded[] = {"Data.tmp",     "Halvint.exe", "MSVCM80.DLL",    "msvcp80.dll",
                            "Msvcr80.Dll",  "AUTOUPDATE.BIN", "zandrel.EXE"};
  for (const char* name : excluded) {
    Patch(name);
    Patch(std::string("Sub/") + name);
    Patch(std::string("Sub/Deep/") + name);
  }
  for (const char* name : {"a.txt", "data.tmp.bak", "xdata.tmp", "Zandrel.exe.old", "halvint.ex", ".profile"})
    Patch(name);
  Patch("Sub/b.txt");
  Patch("Sub/Deep/c.txt");
  Patch("Missing/d.txt");
  Patch(".git/config");
  Patch(".git/objects/e.txt");
  ASSERT_TRUE(root.MakeDir("New/Sub/Deep"));
  ASSERT_TRUE(root.MakeDir("New/.git/objects"));

  Deploy();

  EXPECT_EQ(Deployed(), (std::set<std::string>{"a.txt", "data.tmp.bak", "xdata.tmp", "Zandrel.exe.old", "halvint.ex",
                                              ".profile", "Sub/b.txt", "Sub/Deep/c.txt"}));
  // No directory is made for a patch directory missing below New.
  EXPECT_FALSE(root.Exists("New/Missing"));
}

TEST_F(CopyPatchTreeTest, ReplacesFilesAlreadyDeployed) {
  Patch("a.txt", "new contents");
  Patch("Sub/b.txt", "new b");
  ASSERT_TRUE(root.MakeDir("New/Sub"));
  ASSERT_TRUE(root.Write("New/a.txt", "old"));
  ASSERT_TRUE(root.Write("New/Sub/b.txt", "an older and longer text"));

  Deploy();

  EXPECT_EQ(root.Read("New/a.txt"), "new contents");
  EXPECT_EQ(root.Read("New/Sub/b.txt"), "new b");
}

// Whatever the patch and the game call their files, the copies' temporary
// names take none of them: a patch may ship a file and its ".~hv" twin, or a
// name of the temporary shape, and the game may hold such names too.
TEST_F(CopyPatchTreeTest, NoFileOfThePatchOrTheGameIsTakenForATemporary) {
  char shaped[kTemporaryNameLength + 1];
  TemporaryNamer().Next(shaped);
  const std::vector<std::string> shipped = {"a.txt", "a.txt.~hv", "b.txt.~hv", shaped, "Sub/c.txt", "Sub/c.txt.~hv"};
  for (const std::string& name : shipped) Patch(name, "patch " + name);
  ASSERT_TRUE(root.MakeDir("New/Sub"));
  ASSERT_TRUE(root.Write("New/a.txt", "old a"));
  ASSERT_TRUE(root.Write("New/game.dat.~hv", "the game's own"));
  ASSERT_TRUE(root.Write("New/Sub/c.txt.~hv", "older twin"));

  Deploy();

  std::set<std::string> expected(shipped.begin(), shipped.end());
  expected.insert("game.dat.~hv");
  EXPECT_EQ(Deployed(), expected);
  for (const std::string& name : shipped) EXPECT_EQ(root.Read("New/" + name), "patch " + name) << name;
  EXPECT_EQ(root.Read("New/game.dat.~hv"), "the game's own");
}

TEST_F(CopyPatchTreeTest, PatchOfExcludedFilesOnlyCopiesNothing) {
  for (const char* name : {"Data.tmp", "Halvint.exe", "AutoUpdate.bin", "Zandrel.exe"}) Patch(name);
  Deploy();
  EXPECT_TRUE(Deployed().empty());
}

TEST_F(CopyPatchTreeTest, MissingSourceCopiesNothing) {
  std::string destination = root.Join("New") + "\\";
  CopyPatchTree((root.Join("absent") + "\\").c_str(), destination.c_str(), NativeFiles());
  EXPECT_TRUE(Deployed().empty());
}

// Reports chosen attribute bits for chosen names, as the directory search
// would for files marked that way.
class MarkedFiles : public FileSystemWrapper {
 public:
  explicit MarkedFiles(std::map<std::string, std::uint32_t> marks)
      : FileSystemWrapper(NativeFiles()), marks_(std::move(marks)) {}
  FindHandle FindFirst(const char* pattern, DirectoryEntry* e) override {
    FindHandle h = target_.FindFirst(pattern, e);
    if (h != kInvalidFindHandle) Mark(e);
    return h;
  }
  bool FindNext(FindHandle s, DirectoryEntry* e) override {
    if (!target_.FindNext(s, e)) return false;
    Mark(e);
    return true;
  }

 private:
  void Mark(DirectoryEntry* e) {
    auto it = marks_.find(e->name);
    if (it != marks_.end()) e->attributes = it->second;
  }
  std::map<std::string, std::uint32_t> marks_;
};

TEST_F(CopyPatchTreeTest, CopiesOnlyFilesWithTheArchiveOrNormalBit) {
  const std::map<std::string, std::uint32_t> marks = {
      {"normal.txt", 0x80},        {"archive.txt", 0x20},      {"readonly-archive.txt", 0x21},
      {"hidden-archive.txt", 0x22}, {"system-archive.txt", 0x24}, {"readonly.txt", 0x01},
      {"hidden.txt", 0x02},        {"system.txt", 0x04},       {"nothing.txt", 0x00},
      {"temporary.txt", 0x100},
  };
  for (const auto& m : marks) Patch(m.first);
  MarkedFiles files(marks);
  {
    Deploy(files);
  }
  EXPECT_EQ(Deployed(), (std::set<std::string>{"normal.txt", "archive.txt", "readonly-archive.txt",
                                              "hidden-archive.txt", "system-archive.txt"}));
}

#ifdef _WIN32
TEST_F(CopyPatchTreeTest, AttributesAsTheFileSystemKeepsThem) {
  const std::pair<const char*, DWORD> marks[] = {
      {"normal.txt", FILE_ATTRIBUTE_NORMAL},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY},
      {"hidden-archive.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
  };
  std::set<std::string> expected;
  for (const auto& m : marks) {
    Patch(m.first);
    std::string path = root.Join(std::string("patch/") + m.first);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), m.second));
    // Wine reports the archive bit on every file, so a read-only file without
    // it exists only on Windows itself; the marked-files test covers it.
    DWORD kept = GetFileAttributesA(path.c_str());
    if (kept & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) expected.insert(m.first);
    if (m.second == FILE_ATTRIBUTE_READONLY) {
      EXPECT_TRUE(kept & FILE_ATTRIBUTE_READONLY);
    }
  }
  EXPECT_TRUE(expected.count("normal.txt"));
  EXPECT_TRUE(expected.count("hidden-archive.txt"));
  Deploy();
  EXPECT_EQ(Deployed(), expected);
  SetFileAttributesA(root.Join("patch/readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
TEST_F(CopyPatchTreeTest, LinkedDirectoryIsNotWalked) {
  Patch("Sub/b.txt");
  Patch("a.txt");
  ASSERT_TRUE(root.MakeDir("New/Sub"));
  // A link back to the patch folder, and one to a directory elsewhere.
  fs::create_directory_symlink("..", root.Join("patch/Sub/Up"));
  ASSERT_TRUE(root.MakeDir("elsewhere"));
  ASSERT_TRUE(root.Write("elsewhere/f.txt", "f"));
  fs::create_directory_symlink(root.Join("elsewhere"), root.Join("patch/Away"));
  ASSERT_TRUE(root.MakeDir("New/Away"));
  // A linked file is a file like any other.
  fs::create_symlink(root.Join("elsewhere/f.txt"), root.Join("patch/linked.txt"));

  Deploy();

  EXPECT_EQ(Deployed(), (std::set<std::string>{"a.txt", "Sub/b.txt", "linked.txt"}));
}
#endif

// A directory tree without end: every directory holds a directory "d" and a
// file "f.txt". It stands for a link that leads back up the tree and is not
// recognised as one.
class EndlessTree : public FileSystemWrapper {
 public:
  EndlessTree() : FileSystemWrapper(NativeFiles()) {}
  FindHandle FindFirst(const char* pattern, DirectoryEntry* e) override {
    patterns.push_back(pattern);
    Fill(e, 0);
    return static_cast<FindHandle>(++open_);
  }
  bool FindNext(FindHandle s, DirectoryEntry* e) override {
    int& at = positions_[s];
    if (++at > 1) return false;
    Fill(e, at);
    return true;
  }
  void FindClose(FindHandle s) override {
    positions_.erase(s);
    ++closed;
  }
  std::vector<std::string> patterns;
  int closed = 0;

 private:
  static void Fill(DirectoryEntry* e, int at) {
    std::strcpy(e->name, at == 0 ? "d" : "f.txt");
    e->attributes = at == 0 ? kAttributeDirectory : kAttributeArchive;
  }
  int open_ = 0;
  std::map<FindHandle, int> positions_;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(CopyPatchTreeBounds, WalkEndsWhereThePathWouldNotFitAndNothingIsCutShort) {
  EndlessTree tree;
  std::vector<std::pair<std::string, std::string>> copies;
  {
    WalkPatchTree(".\\", "N\\", tree, [&](const DeploymentEntry& e) { copies.emplace_back(e.from, e.to); });
  }
  // ".\" plus 254 times "d\" is 510 characters, and its pattern 511: the
  // deepest directory searched. One level more would not fit.
  ASSERT_EQ(tree.patterns.size(), 255u);
  for (int depth = 0; depth < 255; ++depth)
    EXPECT_EQ(tree.patterns[depth], ".\\" + Repeat("d\\", depth) + "*");
  EXPECT_EQ(tree.closed, 255);
  // f.txt fits down to depth 252 (".\" + 252 x "d\" + "f.txt" = 511); the
  // deepest comes first, since each f.txt follows its sibling d.
  std::reverse(copies.begin(), copies.end());
  ASSERT_EQ(copies.size(), 253u);
  for (int depth = 0; depth < 253; ++depth) {
    EXPECT_EQ(copies[depth].first, ".\\" + Repeat("d\\", depth) + "f.txt");
    EXPECT_EQ(copies[depth].second, "N\\" + Repeat("d\\", depth) + "f.txt");
  }
}

TEST_F(CopyPatchTreeTest, EntryWhosePathWouldNotFitIsSkipped) {
  for (const char* name : {"abcdef.txt", "abcdefg.txt", "abcdefgh.txt"}) Patch(name);
  Patch("s/x");
  // A destination prefix of 500 characters: 10 and 11 more fit, 12 do not;
  // the subdirectory prefix "s\" fits, its file "x" (503) too.
  std::string destination(499, 'N');
  destination += "\\";
  std::vector<std::string> copies;
  {
    CurrentDirectory here(root.Join("patch"));
    WalkPatchTree(".\\", destination.c_str(), NativeFiles(),
                  [&](const DeploymentEntry& e) { copies.push_back(std::string(e.from) + " -> " + e.to); });
  }
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{".\\abcdef.txt -> " + destination + "abcdef.txt",
                                                  ".\\abcdefg.txt -> " + destination + "abcdefg.txt",
                                                  ".\\s\\x -> " + destination + "s\\x"}));
}

}  // namespace
}  // namespace halvint::test
