// The checks before a run's first write: a patch folder with nothing to
// bring, a file or folder that refuses writing for want of permission, a
// volume without the room, and an archive a receipt could not take back.
// Each ends the run with its text and status 2, and the game's tree is left
// as it was, byte for byte and time for time. The system's answers are faked
// through the file seam, the same on both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "patch/patch_worker.h"
#include "patch/run_plan.h"
#include "patch_fixture.h"
#include "support/faulty_file_system.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// Every file below a folder: its bytes and its time of last writing.
struct FileMark {
  Bytes bytes;
  fs::file_time_type written;
  bool operator==(const FileMark& other) const { return bytes == other.bytes && written == other.written; }
};
std::map<std::string, FileMark> Tree(const std::string& folder) {
  std::map<std::string, FileMark> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    tree[entry.path().string()] = entry.is_regular_file()
                                      ? FileMark{ReadFileBytes(entry.path().string()), entry.last_write_time()}
                                      : FileMark{Bytes{}, fs::file_time_type{}};
  return tree;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

constexpr std::int64_t kUnit = 4096;

struct CheckCase {
  const char* name;
  std::function<void(PatchFolders&, FaultyFileSystem&)> prepare;
  // The final text (empty: the run ends "done"); it may check the files the run left.
  std::function<std::string(PatchFolders&)> text;
  bool refused;  // ended before the first write
  bool keepReceipt = false;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class PreRunCheck : public PatchFolders, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PreRunCheck, EndsWithItsTextOrRunsAndARefusalWritesNothing) {
  const CheckCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  FaultyFileSystem faulty;
  c.prepare(*this, faulty);
  // Written a day ago, so that a write now would show in the times.
  for (const auto& entry : fs::recursive_directory_iterator(root.Join("game")))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(24));
  const auto before = Tree(root.Join("game"));

  RunReport report;
  {
    CurrentDirectory here(root.Join("patch"));
    report = ApplyPatch(gameDirectory.c_str(), state, faulty, c.keepReceipt);
  }

  const std::string want = c.text(*this);
  EXPECT_EQ(Message(), want);
  EXPECT_EQ(Status(), want.empty() ? 100 : 2);
  EXPECT_EQ(StatusOf(report.outcome), want.empty() ? 100 : 2);
  if (c.refused) {
    EXPECT_EQ(Tree(root.Join("game")), before) << "a run refused before its first write writes nothing";
    EXPECT_EQ(faulty.Count(Call::kCopy), 0);
    EXPECT_EQ(faulty.Count(Call::kRename), 0);
    EXPECT_EQ(ProgressValue(), 0.0f);
  }
  EXPECT_EQ(faulty.OpenHandles(), 0);
}

// Room for the two loose files, in whole units: a file of 1 to 4096 bytes
// takes one. The merge of this patch grows the archive by one more, which
// the old loose.txt, renamed over, frees before the archive is opened.
constexpr std::int64_t kRoomNeeded = 2 * kUnit;

// The game's volume with the given room; a receipt's folder on a volume of
// its own with plenty, so that the game's alone decides.
std::function<VolumeSpace(const char*)> GameVolume(std::int64_t room) {
  return [room](const char* folder) {
    return Contains(folder, ".halvint") ? VolumeSpace{2, 1 << 30, kUnit} : VolumeSpace{1, room, kUnit};
  };
}

// "无法保存更新记录(" + the receipt's folder + ")，游戏文件未被改动!".
std::string ReceiptFailedText(const std::string& gameDirectory) {
  return "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xb8\xfc\xd0\xc2\xbc\xc7\xc2\xbc(" +
         NativeSeparators(gameDirectory + "\\.halvint") +
         ")\xa3\xac\xd3\xce\xcf\xb7\xce\xc4\xbc\xfe\xce\xb4\xb1\xbb\xb8\xc4\xb6\xaf!";
}

// OldArchive with its file-info block in front of the record block, and the
// data of its last record cut 3 bytes short: 48 header, 25 file-info block,
// the record block header at 73, key 2 at 85, key 4 at 122, whose data
// would end at 159 in a file of 156 bytes. It opens, as the format asks of
// nothing behind the records.
Bytes RecordsPastTheEnd() {
  const Bytes b = BuildArchive(OldArchive());
  const std::uint32_t end = EndOfRecords(OldArchive());
  Bytes moved(b.size());
  auto at = std::copy(b.begin(), b.begin() + 48, moved.begin());
  at = std::copy(b.begin() + end, b.end(), at);
  std::copy(b.begin() + 48, b.begin() + end, at);
  SetU32(moved, 24, 73);
  SetU32(moved, 28, 48);
  moved.resize(moved.size() - 3);
  return moved;
}

// That archive with keys 1 and 3 merged: the file grows from the records'
// end, so the 3 bytes it lacked read as zeros; key 1 at 159, key 3 at 200,
// the file-info block at 239, and the header and record block header say so.
Bytes RecordsPastTheEndMerged() {
  Bytes b = RecordsPastTheEnd();
  const Bytes info(b.begin() + 48, b.begin() + 73);
  b.resize(159, 0);
  PutRecord(b, Numbered(1, 9));
  PutRecord(b, Numbered(3, 7));
  b.insert(b.end(), info.begin(), info.end());
  SetU32(b, 28, 239);
  SetU32(b, 73 + 4, 239 - 73);
  SetU32(b, 73 + 8, 4);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PreRunCheck,
    ::testing::Values(
        CheckCase{"NothingButTheProgram",
                  [](PatchFolders& f, FaultyFileSystem&) {
                    for (const char* name : {"Data.tmp", "loose.txt", "other.txt"})
                      std::remove(f.PatchPath(name).c_str());
                    ASSERT_TRUE(WriteFileBytes(f.PatchPath("Halvint.exe"), Bytes{'M', 'Z'}));
                  },
                  [](PatchFolders&) { return std::string(kTextNothingToPatch); }, true},
        // A fixed copy alone is something to bring.
        CheckCase{"OnlyALauncher",
                  [](PatchFolders& f, FaultyFileSystem&) {
                    for (const char* name : {"Data.tmp", "loose.txt", "other.txt"})
                      std::remove(f.PatchPath(name).c_str());
                    ASSERT_TRUE(WriteFileBytes(f.PatchPath("Zandrel.exe"), Bytes{'z'}));
                  },
                  [](PatchFolders& f) -> std::string {
                    EXPECT_EQ(ReadFileBytes(f.GamePath("Zandrel.exe")), Bytes{'z'});
                    return "";
                  }, false},
        CheckCase{"ArchiveDenied",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    files.writeAccess = [](const char* p) {
                      return EndsWith(p, "Data.zrk") ? WriteAccess::kDenied : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) { return AccessDeniedText(f.ArchiveName()); }, true},
        CheckCase{"UpdateFolderDenied",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    // The probe name made in New\ itself, not in New\Data\.
                    files.writeAccess = [](const char* p) {
                      std::string s = p;
                      return Contains(s, "New") && !Contains(s, "Data") && Contains(s, "~hv") ? WriteAccess::kDenied
                                                                                               : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) { return AccessDeniedText(f.gameDirectory + "\\New"); }, true},
        CheckCase{"ReplacedFileDenied",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    files.writeAccess = [](const char* p) {
                      return EndsWith(p, "loose.txt") ? WriteAccess::kDenied : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) { return AccessDeniedText(f.gameDirectory + "\\New\\loose.txt"); }, true},
        // Held by another program is no question of permission: the run goes
        // on and the copy meets what it meets (here, nothing).
        CheckCase{"ReplacedFileHeldIsNoRefusal",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    files.writeAccess = [](const char* p) {
                      return EndsWith(p, "loose.txt") ? WriteAccess::kHeld : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) -> std::string {
                    EXPECT_EQ(ReadFileBytes(f.ArchivePath()), MergedArchive());
                    return "";
                  },
                  false},
        CheckCase{"ArchiveHeldKeepsItsText",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    files.writeAccess = [](const char* p) {
                      return EndsWith(p, "Data.zrk") ? WriteAccess::kHeld : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) -> std::string {
                    // Not a refusal before the first write: the copies went in first.
                    EXPECT_EQ(ReadFileBytes(f.GamePath("New/loose.txt")), (Bytes{'n', 'e', 'w'}));
                    return NotOpenedText(f.ArchiveName());
                  }, false},
        // Both at once: permission is told first, as elevation may mend it.
        CheckCase{"DeniedAndFull",
                  [](PatchFolders&, FaultyFileSystem& files) {
                    files.space = VolumeSpace{1, 0, kUnit};
                    files.writeAccess = [](const char* p) {
                      return EndsWith(p, "loose.txt") ? WriteAccess::kDenied : WriteAccess::kGranted;
                    };
                  },
                  [](PatchFolders& f) { return AccessDeniedText(f.gameDirectory + "\\New\\loose.txt"); }, true},
        CheckCase{"OneByteShort",
                  [](PatchFolders&, FaultyFileSystem& files) { files.space = VolumeSpace{1, kRoomNeeded - 1, kUnit}; },
                  [](PatchFolders& f) { return NotEnoughSpaceText(f.gameDirectory); }, true},
        // Room for the copies, and for the archive only once loose.txt's
        // old copy is gone.
        CheckCase{"JustEnoughWithWhatTheReplacedFileFrees",
                  [](PatchFolders&, FaultyFileSystem& files) { files.space = VolumeSpace{1, kRoomNeeded, kUnit}; },
                  [](PatchFolders& f) -> std::string {
                    EXPECT_EQ(ReadFileBytes(f.ArchivePath()), MergedArchive());
                    EXPECT_EQ(ReadFileBytes(f.GamePath("New/loose.txt")), (Bytes{'n', 'e', 'w'}));
                    return "";
                  },
                  false},
        // A receipt keeps the old loose.txt by a hard link: it frees nothing,
        // and the archive's unit is wanted on top.
        CheckCase{"WithAReceiptTheReplacedFileFreesNothing",
                  [](PatchFolders&, FaultyFileSystem& files) { files.spaceOf = GameVolume(kRoomNeeded); },
                  [](PatchFolders& f) { return NotEnoughSpaceText(f.gameDirectory); }, true, true},
        // A receipt could not take a merge into it back: refused before
        // the first write. Without one it is merged as the format says.
        CheckCase{"WithAReceiptRecordsPastTheEndOfTheArchive",
                  [](PatchFolders& f, FaultyFileSystem&) {
                    ASSERT_TRUE(WriteFileBytes(f.ArchivePath(), RecordsPastTheEnd()));
                  },
                  [](PatchFolders& f) { return ReceiptFailedText(f.gameDirectory); }, true, true},
        CheckCase{"WithoutAReceiptRecordsPastTheEndOfTheArchive",
                  [](PatchFolders& f, FaultyFileSystem&) {
                    ASSERT_TRUE(WriteFileBytes(f.ArchivePath(), RecordsPastTheEnd()));
                  },
                  [](PatchFolders& f) -> std::string {
                    EXPECT_EQ(ReadFileBytes(f.ArchivePath()), RecordsPastTheEndMerged());
                    return "";
                  },
                  false},
        CheckCase{"WithAReceiptAndRoomForAll",
                  [](PatchFolders&, FaultyFileSystem& files) { files.spaceOf = GameVolume(kRoomNeeded + kUnit); },
                  [](PatchFolders& f) -> std::string {
                    EXPECT_EQ(ReadFileBytes(f.ArchivePath()), MergedArchive());
                    return "";
                  },
                  false, true}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A run of a patch that has completed already still ends with success.
TEST_F(PatchFolders, ARerunOfACompletedPatchEndsDone) {
  ASSERT_NO_FATAL_FAILURE(WriteGameAndPatch());
  FaultyFileSystem faulty;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CurrentDirectory here(root.Join("patch"));
    RunReport report = ApplyPatch(gameDirectory.c_str(), state, faulty, false);
    EXPECT_EQ(report.outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(Status(), 100);
    EXPECT_EQ(ReadFileBytes(ArchivePath()), MergedArchive());
    state.status.store(0);
  }
}

}  // namespace
}  // namespace halvint::test
