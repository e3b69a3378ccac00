// How a run ends when something in the player's world goes wrong: a patch
// record file that is held or unreadable, copies that do not arrive, a shipped
// archive that is damaged, a merge past 2 GiB, a full disk during the merge,
// and a failure behind the commit. Each row: the exact text, the archive's
// bytes (the old ones, or exactly the merge a model makes) and the loose files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "archive/archive_file.h"
#include "patch_fixture.h"
#include "support/bytes.h"
#include "support/near_limit_archive.h"

namespace halvint::test {
namespace {

enum class ArchiveAfter { kOld, kMerged };

struct RowCase {
  const char* name;
  std::function<void(PatchFolders&)> prepare;
  // The final text, made from the folders the run used.
  std::function<std::string(PatchFolders&)> text;
  ArchiveAfter archive;
  bool looseArrives;  // loose.txt holds the patch's bytes afterwards
  bool refused = false;  // the run does not begin: nothing is written
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

std::string Done(PatchFolders&) { return ""; }
std::string PatchFileText(PatchFolders& f) { return PatchUnreadableText(f.root.Join("patch/Data.tmp")); }
std::string LooseText(PatchFolders& f) { return GameFilesFailedText(f.gameDirectory + "\\New\\loose.txt"); }

// Holds a file without sharing for the length of the run.
struct Held {
  FileHandle handle = kInvalidFileHandle;
};

class HonestOutcome : public PatchFolders, public ::testing::WithParamInterface<RowCase> {};

TEST_P(HonestOutcome, EndsWithItsTextAndLeavesTheFilesAsTheRowSays) {
  const RowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  c.prepare(*this);
  Bytes before = ReadFileBytes(ArchivePath());
  ASSERT_EQ(before, BuildArchive(OldArchive()));
  const Bytes otherBefore = ReadFileBytes(GamePath("New/other.txt"));

  std::uint32_t code = Run();

  std::string want = c.text(*this);
  EXPECT_EQ(Message(), want);
  EXPECT_EQ(code, want.empty() ? 100u : 2u);
  EXPECT_EQ(Status(), want.empty() ? 100 : 2);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), c.archive == ArchiveAfter::kOld ? before : MergedArchive());
  // A folder in the file's place keeps what it holds.
  std::string loose = GamePath(std::filesystem::is_directory(GamePath("New/loose.txt")) ? "New/loose.txt/inside"
                                                                                          : "New/loose.txt");
  EXPECT_EQ(ReadFileBytes(loose), (c.looseArrives ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'}));
  // The walk goes on past a file that did not arrive; a refused run writes none.
  EXPECT_EQ(ReadFileBytes(GamePath("New/other.txt")), c.refused ? otherBefore : Bytes{'o'});
  EXPECT_EQ(files.OpenHandles(), 0u);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HonestOutcome,
    ::testing::Values(
        // Row 1: the patch record file is there but cannot be opened.
        RowCase{"PatchFileRefused",
                [](PatchFolders& f) {
                  f.files.refuseOpen = [](const char* p) { return EndsWith(p, "Data.tmp"); };
                },
                PatchFileText, ArchiveAfter::kOld, true},
        RowCase{"PatchFileIsAFolder",
                [](PatchFolders& f) {
                  std::remove(f.PatchPath("Data.tmp").c_str());
                  ASSERT_TRUE(f.root.MakeDir("patch/Data.tmp"));
                },
                PatchFileText, ArchiveAfter::kOld, true},
        // Row 2: a read of it fails while it is scanned.
        RowCase{"PatchScanReadFails", [](PatchFolders& f) { f.files.failScanRead = 1; }, PatchFileText,
                ArchiveAfter::kOld, true},
        // Row 4: a loose file that does not arrive, for a reason other than a missing folder.
        RowCase{"LooseCopyFails",
                [](PatchFolders& f) {
                  f.files.copyFails = [](const char* from) { return EndsWith(from, "loose.txt"); };
                },
                LooseText, ArchiveAfter::kMerged, false},
        RowCase{"LooseDestinationIsAFolder",
                [](PatchFolders& f) {
                  std::remove(f.GamePath("New/loose.txt").c_str());
                  ASSERT_TRUE(f.root.MakeDir("game/New/loose.txt"));
                  ASSERT_TRUE(WriteFileBytes(f.GamePath("New/loose.txt/inside"), Bytes{'o', 'l', 'd'}));
                },
                LooseText, ArchiveAfter::kMerged, false},
        RowCase{"FixedCopyFails",
                [](PatchFolders& f) {
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Zandrel.exe"), Bytes{'z'}));
                  f.files.copyFails = [](const char* from) { return EndsWith(from, "Zandrel.exe"); };
                },
                [](PatchFolders& f) { return GameFilesFailedText(f.gameDirectory + "\\Zandrel.exe"); },
                ArchiveAfter::kMerged, true},
        // The archive step's text wins over a file that did not arrive.
        RowCase{"ArchiveHeldAndLooseCopyFails",
                [](PatchFolders& f) {
                  f.files.copyFails = [](const char* from) { return EndsWith(from, "loose.txt"); };
                  f.files.refuseOpen = [](const char* p) { return EndsWith(p, "Data.zrk"); };
                },
                [](PatchFolders& f) { return NotOpenedText(f.ArchiveName()); }, ArchiveAfter::kOld, false},
        RowCase{"ScanFailsAndLooseCopyFails",
                [](PatchFolders& f) {
                  f.files.copyFails = [](const char* from) { return EndsWith(from, "loose.txt"); };
                  f.files.failScanRead = 1;
                },
                PatchFileText, ArchiveAfter::kOld, false},
        // Unchanged: a missing destination folder, a fixed copy already there or not shipped.
        RowCase{"LooseFolderMissingIsQuiet",
                [](PatchFolders& f) {
                  ASSERT_TRUE(f.root.MakeDir("patch/Maps"));
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Maps/m.bin"), Bytes{'m'}));
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("AutoUpdate.bin"), Bytes{'u'}));
                  ASSERT_TRUE(WriteFileBytes(f.GamePath("AutoUpdate.bin"), Bytes{'g'}));
                },
                Done, ArchiveAfter::kMerged, true},
        // Row 5: a shipped archive that does not validate is refused before the first write.
        RowCase{"ShippedArchiveDamaged",
                [](PatchFolders& f) {
                  ASSERT_TRUE(f.root.MakeDir("patch/Data"));
                  Bytes damaged = BuildArchive(OldArchive());
                  SetU32(damaged, 48 + 8, 0);  // a record block of no records
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Data/Data.zrk"), damaged));
                },
                [](PatchFolders&) { return std::string(kTextPatchDamaged); }, ArchiveAfter::kOld, false, true},
        // Row 5 says more than a loose file that would not arrive.
        RowCase{"ShippedArchiveDamagedAndLooseCopyFails",
                [](PatchFolders& f) {
                  ASSERT_TRUE(f.root.MakeDir("patch/Data"));
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Data/Data.zrk"), Bytes(100, 0x31)));
                  f.files.copyFails = [](const char* from) { return EndsWith(from, "loose.txt"); };
                },
                [](PatchFolders&) { return std::string(kTextPatchDamaged); }, ArchiveAfter::kOld, false, true},
        // Unchanged: a shipped archive that is valid replaces the game's (here, by the same bytes).
        RowCase{"ShippedArchiveValid",
                [](PatchFolders& f) {
                  ASSERT_TRUE(f.root.MakeDir("patch/Data"));
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Data/Data.zrk"), BuildArchive(OldArchive())));
                },
                Done, ArchiveAfter::kMerged, true},
        // Row 7: a full disk during the merge: the old archive, byte for byte.
        RowCase{"MergeWriteFails",
                [](PatchFolders& f) {
                  f.files.archiveWriteFault = [](const std::uint8_t* b, std::uint32_t n) {
                    Bytes k = Key(1);
                    return std::search(b, b + n, k.begin(), k.end()) != b + n ? ProbeFiles::WriteFault::kFail
                                                                              : ProbeFiles::WriteFault::kNone;
                  };
                },
                [](PatchFolders&) { return std::string(kTextArchiveWrite); }, ArchiveAfter::kOld, true},
        // Unchanged: no patch record file, an empty one, one with no valid first header.
        RowCase{"PatchFileMissing", [](PatchFolders& f) { std::remove(f.PatchPath("Data.tmp").c_str()); }, Done,
                ArchiveAfter::kOld, true},
        RowCase{"PatchFileEmpty", [](PatchFolders& f) { ASSERT_TRUE(WriteFileBytes(f.PatchPath("Data.tmp"), {})); },
                Done, ArchiveAfter::kOld, true},
        // Unchanged: bytes behind the last valid record are ignored.
        RowCase{"GarbageBehindTheRecords",
                [](PatchFolders& f) {
                  Bytes b = ReadFileBytes(f.PatchPath("Data.tmp"));
                  b.insert(b.end(), {0x19, 0x80, 0x10, 0x12, 1, 2, 3});
                  ASSERT_TRUE(WriteFileBytes(f.PatchPath("Data.tmp"), b));
                },
                Done, ArchiveAfter::kMerged, true}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// Row 1 with the patch record file held by another handle, as by a second patcher.
TEST_F(PatchFolders, PatchFileHeldElsewhereIsNamed) {
  WriteArchive(OldArchive());
  WritePatch({Numbered(1)});
  Bytes before = ReadFileBytes(ArchivePath());
  FileHandle held = NativeFiles().OpenExclusiveRead(PatchPath("Data.tmp").c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  std::uint32_t code = Run();
  NativeFiles().Close(held);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(Message(), PatchUnreadableText(root.Join("patch/Data.tmp")));
  EXPECT_EQ(outcome.kind, OutcomeKind::kPatchUnreadable);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
}

// Row 4 with the destination held open by the running game.
TEST_F(PatchFolders, LooseDestinationHeldOpenIsNamed) {
  WriteArchive(OldArchive());
  WritePatch({Numbered(1, 9), Numbered(3, 7)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("loose.txt"), Bytes{'n', 'e', 'w'}));
  ASSERT_TRUE(WriteFileBytes(GamePath("New/loose.txt"), Bytes{'o', 'l', 'd'}));
  FileHandle held = NativeFiles().OpenExclusiveReadWrite(GamePath("New/loose.txt").c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  std::uint32_t code = Run();
  NativeFiles().Close(held);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(Message(), GameFilesFailedText(gameDirectory + "\\New\\loose.txt"));
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), MergedArchive());
}

// Row 6: an archive 100 bytes short of 2 GiB (its one record sparse) and a
// patch record of 100 bytes: refused before anything is read or written.
TEST_F(PatchFolders, MergePastTwoGiBIsRefusedBeforeItBegins) {
  NearLimitArchive made;
  ASSERT_TRUE(WriteNearLimitArchive(ArchivePath(), 100, &made));
  const std::uint32_t kEnd = made.recordsEnd;
  const Bytes& head = made.head;
  const Bytes& block = made.block;
  WritePatch({Numbered(1, 68)});  // 100 bytes: its end would lie exactly at 2 GiB
  int archiveWrites = 0, recordReads = 0;
  files.onArchiveWrite = [&](std::uint32_t) { ++archiveWrites; };
  files.onPatchRead = [&](std::uint32_t) { ++recordReads; };

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Message(), kTextArchiveTooLarge);
  EXPECT_EQ(archiveWrites, 0);
  EXPECT_EQ(recordReads, 0);
  EXPECT_EQ(std::filesystem::file_size(ArchivePath()), kEnd + 25ull);
  std::ifstream in(ArchivePath(), std::ios::binary);
  Bytes front(head.size()), back(block.size());
  in.read(reinterpret_cast<char*>(front.data()), static_cast<std::streamsize>(front.size()));
  in.seekg(kEnd);
  in.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size()));
  EXPECT_EQ(front, head);
  EXPECT_EQ(back, block);
}

// Row 8: behind the commit only the cut of the staged tail and its flush
// remain. Either failing leaves every record in a valid archive: success, and
// the next run tidies the tail.
TEST_F(PatchFolders, FailureBehindTheCommitIsSuccess) {
  ArchiveShape old = OldArchive();
  old.fileInfoData.assign(3000, 0x6B);  // larger than the records: it is staged behind the end
  ArchiveShape merged = old;
  merged.records.push_back(Numbered(1, 9));
  merged.records.push_back(Numbered(3, 7));
  for (bool cutFails : {true, false}) {
    SCOPED_TRACE(cutFails ? "the cut fails" : "the flush behind the cut fails");
    SpareFolders t;
    t.SetUp();
    t.WriteArchive(old);
    t.WritePatch({Numbered(3, 7), Numbered(1, 9)});
    t.files.failCutOfTheTail = cutFails;
    t.files.failFlushAfterCut = !cutFails;

    EXPECT_EQ(t.Run(), 100u);
    EXPECT_EQ(t.Message(), "");
    Bytes after = ReadFileBytes(t.ArchivePath());
    Bytes want = BuildArchive(merged);
    ASSERT_GE(after.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), after.begin()));
    ArchiveFile check(NativeFiles());
    bool opened = false;
    EXPECT_TRUE(check.Open(t.ArchivePath().c_str(), opened));
    check.Close();

    t.files.failCutOfTheTail = false;
    t.files.failFlushAfterCut = false;
    EXPECT_EQ(t.Run(), 100u);
    EXPECT_EQ(ReadFileBytes(t.ArchivePath()), want);
  }
}

}  // namespace
}  // namespace halvint::test
