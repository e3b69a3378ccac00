// The checks before a run's first write: a patch folder with nothing to
// bring, a file or folder that refuses writing for want of permission, and a
// volume without the room. Each ends the run with its text and status 2, and
// the game's tree is left as it was, byte for byte and time for time. The
// system's answers are faked through the file seam, the same on both builds.
#include <gtest/gtest.h>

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
    ScopedFiles through(faulty);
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
    ScopedFiles through(faulty);
    RunReport report = ApplyPatch(gameDirectory.c_str(), state, faulty, false);
    EXPECT_EQ(report.outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(Status(), 100);
    EXPECT_EQ(ReadFileBytes(ArchivePath()), MergedArchive());
    state.status.store(0);
  }
}

}  // namespace
}  // namespace halvint::test
