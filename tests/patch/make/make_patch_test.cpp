// Making a patch, decided and written by the core through the file system it
// is given: refusals before anything is compared, and failed calls of every
// kind while the games are read and the patch is written, each of which
// ends in the whole patch or in nothing beside the games.
#include "patch/make/make_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/faulty_file_system.h"
#include "support/game_shapes.h"
#include "support/manifest_bytes.h"

namespace fs = std::filesystem;

namespace halvint::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every entry below a folder by its path relative to it, folders with a
// '/' at their end, so that an empty folder left behind shows too.
std::set<std::string> EntriesBelow(const std::string& folder) {
  std::set<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    entries.insert(Slashes(fs::relative(it->path(), folder).string()) + (it->is_directory() ? "/" : ""));
  return entries;
}

GameShape OldGame() {
  GameShape g;
  g.archive.records = {MakeRecord(Key(0x20), 5, 1)};
  g.files = {{"New/a.txt", "a"}};
  g.folders = {"New/Sub"};
  return g;
}

GameShape NewGame() {
  GameShape g = OldGame();
  g.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
  g.files["New/Sub/n.txt"] = "new";
  g.files["Zandrel.exe"] = "launcher";
  return g;
}

// Two games that a patch joins with every kind of write: a record for
// Data.tmp, a loose file in a folder the patch has to make, a fixed copy,
// and an installer; the patch goes into an empty folder, which it replaces.
class MakePatchTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteGame(dir, "old", OldGame());
    WriteGame(dir, "new", NewGame());
    ASSERT_TRUE(dir.Write("Setup.exe", "installer"));
    ASSERT_TRUE(dir.MakeDir("out/patch"));
    request.oldGame = dir.Join("old");
    request.newGame = dir.Join("new");
    request.patchFolder = dir.Join("out/patch");
    request.installer = dir.Join("Setup.exe");
  }

  // The patch, file by file, as the test builds it: its manifest lists
  // the loose file, the fixed copy, Data.tmp and the installer in that
  // order, and needs key 20, which the new archive keeps from the old.
  static std::map<std::string, Bytes> ExpectedPatch() {
    Bytes records;
    PutRecord(records, MakeRecord(Key(0x30), 3, 7));
    ManifestShape manifest;
    manifest.files = {{0, "Sub\\n.txt", Text("new")},
                      {1, "Zandrel.exe", Text("launcher")},
                      {3, "Data.tmp", records},
                      {4, "Halvint.exe", Text("installer")}};
    manifest.keys = {Key(0x20)};
    return {{"Data.tmp", records},
            {"Sub/n.txt", Text("new")},
            {"Zandrel.exe", Text("launcher")},
            {"Halvint.exe", Text("installer")},
            {".halvint-patch/manifest", ManifestBytes(manifest)}};
  }

  // What the folder beside the games holds when nothing was left behind:
  // the empty patch folder as it was given.
  std::set<std::string> Untouched() const { return {"patch/"}; }

  // The patch folder empty again, for the next make.
  void EmptyPatchFolder() {
    fs::remove_all(dir.Join("out/patch"));
    ASSERT_TRUE(dir.MakeDir("out/patch"));
  }

  TempDir dir;
  MakeRequest request;
};

TEST_F(MakePatchTest, WritesThePatchWholeThroughTheFileSystemGiven) {
  FaultyFileSystem faulty;
  MadePatch made;
  ASSERT_TRUE(MakePatch(faulty, request, &made)) << static_cast<int>(made.stop);
  EXPECT_TRUE(made.compared && made.write && made.written);
  EXPECT_EQ(made.stop, MakeStop::kNone);
  EXPECT_EQ(FilesBelow(dir.Join("out/patch")), ExpectedPatch());
  EXPECT_EQ(EntriesBelow(dir.Join("out")),
            (std::set<std::string>{"patch/", "patch/.halvint-patch/", "patch/.halvint-patch/manifest", "patch/Data.tmp",
                                   "patch/Halvint.exe", "patch/Sub/", "patch/Sub/n.txt", "patch/Zandrel.exe"}))
      << "and nothing beside it";
  // Three folders made (the patch's, Sub and the manifest's), three files
  // copied, two created (Data.tmp, the manifest), one folder renamed: none
  // of them behind the file system's back.
  EXPECT_EQ(faulty.Count(Call::kCreateFolder), 3);
  EXPECT_EQ(faulty.Count(Call::kCopy), 3);
  EXPECT_EQ(faulty.Count(Call::kCreateFile), 2);
  EXPECT_EQ(faulty.Count(Call::kRename), 1);
  EXPECT_EQ(faulty.OpenHandles(), 0);
}

// A failed call, and the reason make gives; nothing of the patch is left.
struct FaultCase {
  const char* name;
  Call call;
  int n;  // the n-th call of its kind fails
  MakeStop stop;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"PatchFolderNotCreated", Call::kCreateFolder, 1, MakeStop::kFolderNotCreated},
    {"FolderInThePatchNotCreated", Call::kCreateFolder, 2, MakeStop::kFolderNotCreated},
    {"LooseFileNotCopied", Call::kCopy, 1, MakeStop::kLooseFileNotCopied},
    {"FixedCopyNotCopied", Call::kCopy, 2, MakeStop::kFixedCopyNotCopied},
    {"InstallerNotCopied", Call::kCopy, 3, MakeStop::kInstallerNotCopied},
    {"DataTmpNotCreated", Call::kCreateFile, 1, MakeStop::kRecordFileNotCreated},
    {"DataTmpWriteFails", Call::kWrite, 1, MakeStop::kRecordsNotWritten},
    {"DataTmpFlushFails", Call::kFlush, 1, MakeStop::kRecordsNotFlushed},
    {"OldArchiveNotOpened", Call::kOpen, 1, MakeStop::kArchiveNotOpened},
    {"OldArchiveReadFails", Call::kRead, 1, MakeStop::kArchiveInvalid},
    {"PatchNotRenamedIntoPlace", Call::kRename, 1, MakeStop::kNotMovedIntoPlace},
    {"ManifestFolderNotCreated", Call::kCreateFolder, 3, MakeStop::kFolderNotCreated},
    {"ManifestNotCreated", Call::kCreateFile, 2, MakeStop::kManifestNotWritten},
    // Data.tmp's one write, then the manifest's.
    {"ManifestWriteFails", Call::kWrite, 2, MakeStop::kManifestNotWritten},
    {"ManifestFlushFails", Call::kFlush, 2, MakeStop::kManifestNotWritten},
};

class MakePatchFault : public MakePatchTest, public testing::WithParamInterface<FaultCase> {};
INSTANTIATE_TEST_SUITE_P(Calls, MakePatchFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_P(MakePatchFault, EndsCleanWithNothingLeftBehind) {
  const FaultCase& c = GetParam();
  FaultyFileSystem faulty;
  faulty.Arm(c.call, c.n);
  MadePatch made;
  EXPECT_FALSE(MakePatch(faulty, request, &made));
  EXPECT_TRUE(faulty.Fired());
  EXPECT_EQ(made.stop, c.stop);
  EXPECT_FALSE(made.written);
  if (c.stop == MakeStop::kArchiveNotOpened || c.stop == MakeStop::kArchiveInvalid) {
    EXPECT_EQ(made.game, MakeGame::kOld);
    EXPECT_FALSE(made.compared) << "nothing is compared past an archive that cannot be read";
  }
  EXPECT_EQ(EntriesBelow(dir.Join("out")), Untouched()) << "neither the patch nor a partial folder";
  EXPECT_EQ(faulty.OpenHandles(), 0);

  // And with nothing in the way, the same make succeeds.
  MadePatch again;
  ASSERT_TRUE(MakePatch(NativeFiles(), request, &again)) << static_cast<int>(again.stop);
  EXPECT_EQ(FilesBelow(dir.Join("out/patch")), ExpectedPatch());
}

// Every call of each kind that can fail, failed in turn: make ends with the
// patch whole, where it could go on without that call, or with nothing left.
TEST_F(MakePatchTest, EveryFailedCallEndsInTheWholePatchOrNothing) {
  for (Call call : {Call::kOpen, Call::kRead, Call::kSeek, Call::kWrite, Call::kFlush, Call::kCopy,
                    Call::kCreateFolder, Call::kCreateFile, Call::kRename}) {
    FaultyFileSystem counting;
    MadePatch made;
    ASSERT_TRUE(MakePatch(counting, request, &made));
    const int calls = counting.Count(call);
    EXPECT_GT(calls, 0) << static_cast<int>(call);
    int failed = 0;
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " + std::to_string(n));
      EmptyPatchFolder();
      FaultyFileSystem faulty;
      faulty.Arm(call, n);
      bool written = MakePatch(faulty, request, &made);
      EXPECT_TRUE(faulty.Fired());
      EXPECT_EQ(faulty.OpenHandles(), 0);
      EXPECT_EQ(written, made.written);
      if (written) {
        EXPECT_EQ(FilesBelow(dir.Join("out/patch")), ExpectedPatch());
        continue;
      }
      ++failed;
      EXPECT_NE(made.stop, MakeStop::kNone) << "a patch not written says why";
      EXPECT_EQ(EntriesBelow(dir.Join("out")), Untouched());
    }
    EXPECT_GT(failed, 0) << "some call of this kind matters";
    EmptyPatchFolder();
  }
}

// What is refused before anything is compared: the request, or the games.
struct RefusalCase {
  const char* name;
  void (*twist)(const TempDir& dir, MakeRequest& request);
  MakeStop stop;
  const char* path;  // what the refusal names, relative to the test's folder; "" for nothing
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    // The tool refuses it as a usage error; the core holds it all the same.
    {"NameTooLong", [](const TempDir&, MakeRequest& r) { r.name = std::string(33, 'n'); }, MakeStop::kLabelNotValid,
     ""},
    {"VersionNoUtf8", [](const TempDir&, MakeRequest& r) { r.toVersion = "\xb2\xb9"; }, MakeStop::kLabelNotValid, ""},
    {"InstallerMissing", [](const TempDir& d, MakeRequest& r) { r.installer = d.Join("none.exe"); },
     MakeStop::kInstallerNotFile, "none.exe"},
    {"InstallerIsAFolder", [](const TempDir& d, MakeRequest& r) { r.installer = d.Join("out"); },
     MakeStop::kInstallerNotFile, "out"},
    {"SameGameTwice", [](const TempDir& d, MakeRequest& r) { r.newGame = d.Join("old") + "/"; }, MakeStop::kSameGame,
     ""},
    {"NoFolderToHoldThePatch", [](const TempDir& d, MakeRequest& r) { r.patchFolder = d.Join("no/such/patch"); },
     MakeStop::kNoPlaceForPatch, "no/such/patch"},
    {"PatchInsideTheOldGame", [](const TempDir& d, MakeRequest& r) { r.patchFolder = d.Join("old/New/patch"); },
     MakeStop::kPatchFolderInGame, "old"},
    {"PatchIsTheNewGame", [](const TempDir& d, MakeRequest& r) { r.patchFolder = d.Join("new"); },
     MakeStop::kPatchFolderInGame, "new"},
    {"PatchIsAFile", [](const TempDir& d, MakeRequest& r) { r.patchFolder = d.Join("Setup.exe"); },
     MakeStop::kPatchFolderNotFolder, "Setup.exe"},
    {"PatchFolderHoldsAFile",
     [](const TempDir& d, MakeRequest&) { ASSERT_TRUE(d.Write("out/patch/keep.txt", "k")); },
     MakeStop::kPatchFolderNotEmpty, "out/patch"},
    {"OldGameMissing", [](const TempDir& d, MakeRequest& r) { r.oldGame = d.Join("missing"); },
     MakeStop::kGameMissing, "missing"},
    {"NewGameWithoutArchive",
     [](const TempDir& d, MakeRequest& r) {
       ASSERT_TRUE(d.MakeDir("bare"));
       r.newGame = d.Join("bare");
     },
     MakeStop::kArchiveNotOpened, "bare/New/Data/Data.zrk"},
};

class MakePatchRefusal : public MakePatchTest, public testing::WithParamInterface<RefusalCase> {};
INSTANTIATE_TEST_SUITE_P(Requests, MakePatchRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_P(MakePatchRefusal, NothingIsComparedOrWritten) {
  const RefusalCase& c = GetParam();
  c.twist(dir, request);
  const std::set<std::string> before = EntriesBelow(dir.path());
  FaultyFileSystem counting;
  MadePatch made;
  EXPECT_FALSE(MakePatch(counting, request, &made));
  EXPECT_EQ(made.stop, c.stop);
  EXPECT_EQ(Slashes(made.path), std::string(c.path).empty() ? std::string() : Slashes(dir.Join(c.path)));
  EXPECT_FALSE(made.compared);
  EXPECT_FALSE(made.write);
  EXPECT_EQ(EntriesBelow(dir.path()), before);
  for (Call call : {Call::kWrite, Call::kCopy, Call::kCreateFolder, Call::kCreateFile, Call::kRename})
    EXPECT_EQ(counting.Count(call), 0) << static_cast<int>(call);
  EXPECT_EQ(counting.OpenHandles(), 0);
}

// A broken archive is named with the rule it fails, and the game it is in.
TEST_F(MakePatchTest, AnInvalidArchiveIsNamedWithItsGameAndRule) {
  const std::string archive = dir.Join("new/New/Data/Data.zrk");
  Bytes bytes = ReadFileBytes(archive);
  SetU32(bytes, 60 + 28, 0);  // the first record's length
  ASSERT_TRUE(WriteFileBytes(archive, bytes));
  MadePatch made;
  EXPECT_FALSE(MakePatch(NativeFiles(), request, &made));
  EXPECT_EQ(made.stop, MakeStop::kArchiveInvalid);
  EXPECT_EQ(made.game, MakeGame::kNew);
  EXPECT_EQ(Slashes(made.path), Slashes(archive));
  EXPECT_NE(made.detail.find("length is not greater than 0"), std::string::npos) << made.detail;
  EXPECT_EQ(EntriesBelow(dir.Join("out")), Untouched());
}

// What a patch cannot deliver stops the write unless allowed; a merge past
// 2 GiB is not told here (the archive diff's tests hold it).
TEST_F(MakePatchTest, AConflictWritesNothingUnlessAllowed) {
  GameShape fresh = OldGame();
  fresh.archive.records[0].dataByte = 9;  // key 20 holds other data
  fresh.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
  fs::remove_all(dir.Join("new"));
  WriteGame(dir, "new", fresh);
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "allowed" : "refused");
    EmptyPatchFolder();
    request.allowConflicts = allow;
    request.installer.clear();
    MadePatch made;
    EXPECT_EQ(MakePatch(NativeFiles(), request, &made), allow);
    EXPECT_TRUE(made.compared);
    EXPECT_EQ(made.refused, 1u);
    ASSERT_EQ(made.records.conflicts.size(), 1u);
    EXPECT_EQ(made.write, allow);
    EXPECT_EQ(made.stop, MakeStop::kNone);
    Bytes records;
    PutRecord(records, MakeRecord(Key(0x30), 3, 7));
    std::map<std::string, Bytes> want;
    if (allow) {
      want["Data.tmp"] = records;  // the record that can be delivered
      // The conflicting key is one the patch takes for granted: the player's
      // archive keeps its own record of it.
      ManifestShape manifest;
      manifest.files = {{3, "Data.tmp", records}};
      manifest.keys = {Key(0x20)};
      want[".halvint-patch/manifest"] = ManifestBytes(manifest);
    }
    EXPECT_EQ(FilesBelow(dir.Join("out/patch")), want);
  }
}

}  // namespace
}  // namespace halvint::test

namespace halvint::test {
namespace {

// The manifest lists the labels and the keys the new archive keeps from the
// old one, never those Data.tmp brings; the old game's keys the new one
// dropped, and receipts in the old game, are warned of and stop nothing.
TEST_F(MakePatchTest, TheManifestNeedsTheKeptKeysAndAnUncleanBaseIsWarnedOf) {
  GameShape old = OldGame();
  old.archive.records = {MakeRecord(Key(0x20), 5, 1), MakeRecord(Key(0x21), 2, 2), MakeRecord(Key(0x90), 4, 3),
                         MakeRecord(Key(0x05), 1, 4)};
  old.files[".halvint/00000001.receipt"] = "r";
  old.files[".halvint/00000002.receipt"] = "r";
  GameShape fresh = OldGame();
  // Keeps 20, 90 and 05, drops 21, adds 30 and 01.
  fresh.archive.records = {MakeRecord(Key(0x90), 4, 3), MakeRecord(Key(0x30), 3, 7), MakeRecord(Key(0x20), 5, 1),
                           MakeRecord(Key(0x01), 6, 8), MakeRecord(Key(0x05), 1, 4)};
  fresh.files["New/Sub/n.txt"] = "new";
  fs::remove_all(dir.Join("old"));
  fs::remove_all(dir.Join("new"));
  WriteGame(dir, "old", old);
  WriteGame(dir, "new", fresh);
  request.installer.clear();
  request.name = "\xe8\xa1\xa5\xe4\xb8\x81";  // 补丁
  request.fromVersion = "2.0";
  request.toVersion = "2.1";

  MadePatch made;
  ASSERT_TRUE(MakePatch(NativeFiles(), request, &made)) << static_cast<int>(made.stop);
  ASSERT_EQ(made.warnings.size(), 2u);
  EXPECT_EQ(made.warnings[0].warning, MakeWarning::kOldKeysRemoved);
  EXPECT_EQ(made.warnings[0].count, 1u);
  EXPECT_EQ(made.warnings[1].warning, MakeWarning::kOldGameHasReceipts);
  EXPECT_EQ(made.warnings[1].count, 2u);

  Bytes records;
  PutRecord(records, MakeRecord(Key(0x01), 6, 8));
  PutRecord(records, MakeRecord(Key(0x30), 3, 7));
  ManifestShape manifest;
  manifest.name = "\xe8\xa1\xa5\xe4\xb8\x81";
  manifest.fromVersion = "2.0";
  manifest.toVersion = "2.1";
  manifest.files = {{0, "Sub\\n.txt", Text("new")}, {3, "Data.tmp", records}};
  manifest.keys = {Key(0x05), Key(0x20), Key(0x90)};
  EXPECT_EQ(ReadFileBytes(dir.Join("out/patch/.halvint-patch/manifest")), ManifestBytes(manifest));
  EXPECT_EQ(ReadFileBytes(dir.Join("out/patch/Data.tmp")), records);
}

TEST_F(MakePatchTest, ACleanBaseIsWarnedOfNothing) {
  MadePatch made;
  ASSERT_TRUE(MakePatch(NativeFiles(), request, &made));
  EXPECT_TRUE(made.warnings.empty());
}

}  // namespace
}  // namespace halvint::test
