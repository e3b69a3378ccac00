// Chinese names whose second byte is 0x5C, the byte of "\", through a whole
// run as a player's Windows in code page 936 gives them: the walk, the copy
// under a temporary name and its rename, a destination held by the game, the
// sweep of leftovers and the final text. A search for the last "\" byte lands
// inside such a name and takes the wrong folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/temporary_name.h"
#include "patch_fixture.h"
#include "platform/file_system.h"
#include "support/code_page_files.h"

namespace halvint::test {
namespace {

// 說明禱.txt: 說 D5 66, 明 C3 F7, 禱 B6 5C.
const std::string kFile = "\xd5\x66\xc3\xf7\xb6\x5c.txt";
// 誠禱: 誠 D5 5C, 禱 B6 5C; a folder whose name ends in the byte 0x5C.
const std::string kFolder = "\xd5\x5c\xb6\x5c";
// 縗 BF 5C: a patch folder the game lacks.
const std::string kMissingFolder = "\xbf\x5c";

// The two destinations that exist in the game, below New.
std::string Destination(int which) { return which == 0 ? kFile : kFolder + "\\" + kFile; }

// Game and patch folders, written on the disk under the names above.
class CodePageNames : public PatchFolders {
 protected:
  void SetUp() override {
    PatchFolders::SetUp();
    WriteArchive(OldArchive());
    WritePatch({Numbered(1)});
    ASSERT_TRUE(NativeFiles().CreateFolder(PatchDisk(kFolder).c_str()));
    ASSERT_TRUE(NativeFiles().CreateFolder(PatchDisk(kMissingFolder).c_str()));
    ASSERT_TRUE(NativeFiles().CreateFolder(GameDisk(kFolder).c_str()));
    for (const std::string& name : {kFile, kFolder + "\\" + kFile, kMissingFolder + "\\" + kFile})
      ASSERT_TRUE(WriteFileBytes(PatchDisk(name), Bytes{'n', 'e', 'w'}));
    for (int which : {0, 1}) ASSERT_TRUE(WriteFileBytes(GameDisk(Destination(which)), Bytes{'o', 'l', 'd'}));
  }

  // Names below the patch folder and the update directory as the disk has them;
  // relative ones in code page 936 with "\" between names. (std::filesystem and
  // TempDir::Join would read them in another character set on Windows.)
  std::string PatchDisk(const std::string& relative) { return OnDisk(root.Join("patch") + "\\" + relative); }
  std::string GameDisk(const std::string& relative) { return OnDisk(Named(relative)); }

  // The whole patch through the fault-injecting file system over code page 936.
  void RunThroughCodePage() {
    CurrentDirectory here(root.Join("patch"));
    CodePage936Files names;
    FaultyFileSystem faulty(names);
    outcome = ApplyPatch(gameDirectory.c_str(), state, faulty).outcome;
    EXPECT_EQ(faulty.OpenHandles(), 0);
  }

  // What the core names a destination in its text: the game directory, then "\".
  std::string Named(const std::string& relative) { return gameDirectory + "\\New\\" + relative; }
};

// Every file below a folder (a prefix ending in "\", code page 936) that has
// the shape of a temporary copy.
void CollectTemporaries(FileSystem& files, const std::string& folder, std::vector<std::string>* found) {
  DirectoryEntry entry;
  FindHandle search = files.FindFirst((folder + "*").c_str(), &entry);
  if (search == kInvalidFindHandle) return;
  std::vector<std::string> folders;
  do {
    std::string name = entry.name;
    if (name == "." || name == "..") continue;
    if (entry.attributes & kAttributeDirectory)
      folders.push_back(folder + name + "\\");
    else if (IsTemporaryName(entry.name))
      found->push_back(folder + name);
  } while (files.FindNext(search, &entry));
  files.FindClose(search);
  for (const std::string& below : folders) CollectTemporaries(files, below, found);
}

std::vector<std::string> Temporaries(const std::string& folder) {
  CodePage936Files files;
  std::vector<std::string> found;
  CollectTemporaries(files, folder, &found);
  return found;
}

struct NameRow {
  const char* name;
  int held;       // the destination held by the game while the run goes: 0, 1, or -1 for none
  bool leftover;  // a temporary left by a crash beside the file in the folder
};

void PrintTo(const NameRow& r, std::ostream* os) { *os << r.name; }

class CodePageNameRows : public CodePageNames, public ::testing::WithParamInterface<NameRow> {};

TEST_P(CodePageNameRows, CopiesReplaceTheRightFilesAndTheTextNamesTheHeldOne) {
  const NameRow& row = GetParam();
  FileHandle holder = kInvalidFileHandle;
  if (row.held >= 0) {
    holder = NativeFiles().OpenExclusiveReadWrite(GameDisk(Destination(row.held)).c_str());
    ASSERT_NE(holder, kInvalidFileHandle);
  }
  std::string leftover;
  if (row.leftover) {
    char name[kTemporaryNameLength + 1];
    TemporaryNamer().Next(name);
    leftover = GameDisk(kFolder + "\\" + name);
    ASSERT_TRUE(WriteFileBytes(leftover, Bytes{'x'}));
  }

  RunThroughCodePage();
  if (holder != kInvalidFileHandle) NativeFiles().Close(holder);

  char text[kMessageSize];
  state.message.CopyTo(text);
  EXPECT_EQ(std::string(text), row.held < 0 ? "" : GameFilesFailedText(Named(Destination(row.held))));
  for (int which : {0, 1}) {
    Bytes want = which == row.held ? Bytes{'o', 'l', 'd'} : Bytes{'n', 'e', 'w'};
    EXPECT_EQ(ReadFileBytes(GameDisk(Destination(which))), want) << which;
  }
  // A patch folder the game lacks is skipped, and no folder is made for it.
  EXPECT_FALSE(NativeFiles().Exists(GameDisk(kMissingFolder).c_str()));
  EXPECT_EQ(Temporaries(Named("")), std::vector<std::string>());
  if (!leftover.empty()) {
    EXPECT_FALSE(NativeFiles().Exists(leftover.c_str()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CodePageNameRows,
                         ::testing::Values(NameRow{"AllArrive", -1, false}, NameRow{"HeldFile", 0, false},
                                           NameRow{"HeldFileInFolder", 1, false},
                                           NameRow{"LeftoverInFolderSwept", -1, true},
                                           NameRow{"LeftoverSweptBesideAHeldFile", 1, true}),
                         [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvint::test
