// A whole patch run, stopped anywhere: by a failed call, a power loss that
// drops or keeps what was not flushed, or a kill. Afterwards the archive
// passes Open with its old records and file-info data or all of them, each
// loose file is its old self or the whole new one, a run that says it
// succeeded left exactly the expected files, and the next run finishes the
// patch as if nothing had happened. A run that keeps a receipt leaves none,
// with nothing changed, or one that undo takes back to the game as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "patch/patch_worker.h"
#include "patch/receipt/receipt_store.h"
#include "patch/temporary_name.h"
#include "patch/undo.h"
#include "patch_fixture.h"
#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/crash_file_system.h"
#include "support/crash_sweeps.h"
#include "support/faulty_file_system.h"
#include "support/file_marks.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

constexpr char kTextNotOpenedPrefix[] = HALVINT_TEXT_NOT_OPENED_PREFIX;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

RecordShape Rec(std::uint8_t key, std::uint32_t length, std::uint8_t data) {
  RecordShape r;
  r.key = Key(key, 0xA5);
  r.length = length;
  r.dataByte = data;
  return r;
}

// The archive: keys 10, 30, 50 and a file-info block of 700 bytes. The patch:
// 60, 20, 30 (present), 40; appended as 20, 40, 60.
const std::vector<RecordShape> kOld = {Rec(0x10, 40, 0x11), Rec(0x30, 700, 0x33), Rec(0x50, 5, 0x55)};
const std::vector<RecordShape> kPatch = {Rec(0x60, 1300, 0x66), Rec(0x20, 600, 0x22), Rec(0x30, 9, 0x99),
                                        Rec(0x40, 10, 0x44)};
const std::vector<RecordShape> kAppended = {Rec(0x20, 600, 0x22), Rec(0x40, 10, 0x44), Rec(0x60, 1300, 0x66)};

ArchiveShape OldShape() {
  ArchiveShape shape;
  shape.records = kOld;
  shape.fileInfoData.resize(700);
  for (std::size_t i = 0; i < 700; ++i) shape.fileInfoData[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return shape;
}

// The old records, the new ones in key order behind them, the block behind those.
Bytes ExpectedArchive() {
  ArchiveShape shape = OldShape();
  for (const RecordShape& r : kAppended) shape.records.push_back(r);
  return BuildArchive(shape);
}

const std::string kOldLoose = "old loose file";
const std::string kNewLoose = std::string(1500, 'L');
const std::string kNewDeep = std::string(700, 'D');

enum class Seen { kOld, kNew, kOther };

// What Open finds: exactly the old records, or exactly all of them, and the
// file-info data unchanged either way.
Seen Look(FileSystem& files, const std::string& path) {
  Bytes file = ReadFileBytes(path);
  ArchiveFile archive(files);
  bool opened = false;
  if (!archive.Open(path.c_str(), opened)) return Seen::kOther;
  if (Bytes(archive.fileInfoData, archive.fileInfoData + archive.fileInfoSize) != OldShape().fileInfoData)
    return Seen::kOther;
  std::vector<RecordShape> all = kOld;
  if (HoldsExactly(archive, file, all)) return Seen::kOld;
  all.insert(all.end(), kAppended.begin(), kAppended.end());
  return HoldsExactly(archive, file, all) ? Seen::kNew : Seen::kOther;
}

// Files below the game directory whose name shows a copy that never finished.
std::vector<std::string> Leftovers(const std::string& game) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(game)) {
    std::string name = e.path().filename().string();
    if (IsTemporaryName(name.c_str())) found.push_back(name);
  }
  return found;
}

// Whether every run keeps a receipt, and whether the merge places its
// records in the patch's file order, as for a patch the cache cannot keep.
struct RunKind {
  bool receipt;
  bool placed;
};

class RunCrashSafetyTest : public ::testing::TestWithParam<RunKind> {
 protected:
  void SetUp() override { unsynced_.smallCache = GetParam().placed; }

  UnsyncedFileSystem unsynced_;

  std::string Game() const { return root_.Join("game"); }
  std::string ArchivePath() const { return root_.Join("game/New/Data/Data.zrk"); }

  // readOnlyLauncher: the patch's launcher marked read-only, as a patch
  // copied from a disc comes; its copy is read-only too.
  void Start(bool readOnlyLauncher = false) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
      std::error_code ignored;
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                   ignored);
    }
    std::filesystem::remove_all(root_.Join("game"));
    std::filesystem::remove_all(root_.Join("patch"));
    ASSERT_TRUE(root_.MakeDir("game/New/Data"));
    ASSERT_TRUE(root_.MakeDir("game/New/Sub"));
    ASSERT_TRUE(root_.MakeDir("patch/Sub"));
    ASSERT_TRUE(WriteFileBytes(ArchivePath(), BuildArchive(OldShape())));
    ASSERT_TRUE(root_.Write("game/New/loose.txt", kOldLoose));
    ASSERT_TRUE(root_.Write("patch/loose.txt", kNewLoose));
    ASSERT_TRUE(root_.Write("patch/Sub/deep.bin", kNewDeep));
    ASSERT_TRUE(root_.Write("patch/Zandrel.exe", "launcher"));
    if (readOnlyLauncher) {
      ASSERT_TRUE(MarkReadOnlyHidden(root_.Join("patch/Zandrel.exe")));
    }
    ASSERT_TRUE(root_.Write("patch/AutoUpdate.bin", "updater"));
    Bytes patch;
    for (const RecordShape& r : kPatch) PutRecord(patch, r);
    ASSERT_TRUE(WriteFileBytes(root_.Join("patch/Data.tmp"), patch));
  }

  // The run through files; the fixture's own file system unless a sweep disturbs it.
  std::uint32_t Run(ProgressState& state) { return Run(state, unsynced_); }
  std::uint32_t Run(ProgressState& state, FileSystem& files) {
    CurrentDirectory here(root_.Join("patch"));
    RunOutcome outcome = ApplyPatch(Game().c_str(), state, files, GetParam().receipt).outcome;
    outcome_ = outcome.kind;
    return static_cast<std::uint32_t>(StatusOf(outcome));
  }

  // Each deployed file is absent or old, or whole and new.
  void ExpectFilesWholeOrOld() {
    std::string loose = root_.Read("game/New/loose.txt");
    EXPECT_TRUE(loose == kOldLoose || loose == kNewLoose) << loose.size() << " bytes";
    if (root_.Exists("game/New/Sub/deep.bin")) {
      EXPECT_EQ(root_.Read("game/New/Sub/deep.bin"), kNewDeep);
    }
    if (root_.Exists("game/Zandrel.exe")) {
      EXPECT_EQ(root_.Read("game/Zandrel.exe"), "launcher");
    }
    if (root_.Exists("game/AutoUpdate.bin")) {
      EXPECT_EQ(root_.Read("game/AutoUpdate.bin"), "updater");
    }
  }
  void ExpectPatched() {
    EXPECT_EQ(ReadFileBytes(ArchivePath()), ExpectedArchive());
    EXPECT_EQ(root_.Read("game/New/loose.txt"), kNewLoose);
    EXPECT_EQ(root_.Read("game/New/Sub/deep.bin"), kNewDeep);
    EXPECT_EQ(root_.Read("game/Zandrel.exe"), "launcher");
    EXPECT_EQ(root_.Read("game/AutoUpdate.bin"), "updater");
    EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
  }
  // After a run that was stopped: old or new everywhere, then a run that
  // finishes the patch exactly.
  void ExpectRecoverable() {
    Seen seen = Look(unsynced_, ArchivePath());
    EXPECT_TRUE(seen == Seen::kOld || seen == Seen::kNew);
    ExpectFilesWholeOrOld();
    if (GetParam().receipt) ExpectTakenBackOrUntouched();
    ProgressState again;
    EXPECT_EQ(Run(again), 100u);
    EXPECT_EQ(again.status.load(), 100);
    ExpectPatched();
  }

  // No receipt and nothing changed, or a receipt that undo takes back to
  // the game as Start left it.
  void ExpectTakenBackOrUntouched() {
    const std::vector<std::uint32_t> receipts = ReceiptStore(Game(), unsynced_).List();
    ASSERT_LE(receipts.size(), 1u);
    if (!receipts.empty()) {
      UndoReport report = UndoNewestRun(Game(), false, unsynced_);
      std::string why = report.failure;
      for (const UndoChange& c : report.changed) why += "; " + c.path + ": " + c.why;
      ASSERT_EQ(report.outcome, UndoReport::kUndone) << why;
      EXPECT_TRUE(ReceiptStore(Game(), unsynced_).List().empty());
    }
    EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(OldShape()));
    EXPECT_EQ(root_.Read("game/New/loose.txt"), kOldLoose);
    for (const char* added : {"game/New/Sub/deep.bin", "game/Zandrel.exe", "game/AutoUpdate.bin"})
      EXPECT_FALSE(root_.Exists(added)) << added;
  }

  // Whether the newest receipt says its run came to its end.
  bool ReceiptComplete() {
    ReceiptStore store(Game(), unsynced_);
    std::vector<std::uint32_t> receipts = store.List();
    Receipt receipt;
    ReceiptFault fault;
    return !receipts.empty() && store.Read(receipts.front(), &receipt, &fault) && receipt.complete;
  }

  TempDir root_;
  OutcomeKind outcome_ = OutcomeKind::kDone;
};

INSTANTIATE_TEST_SUITE_P(Receipt, RunCrashSafetyTest,
                         ::testing::Values(RunKind{false, false}, RunKind{true, false}, RunKind{false, true},
                                           RunKind{true, true}),
                         [](const ::testing::TestParamInfo<RunKind>& info) {
                           return std::string(info.param.receipt ? "Kept" : "None") +
                                  (info.param.placed ? "Placed" : "");
                         });

TEST_P(RunCrashSafetyTest, UndisturbedRunLeavesExactlyTheExpectedFiles) {
  Start();
  ProgressState state;
  EXPECT_EQ(Run(state), 100u);
  ExpectPatched();
  // Nothing beside the archive.
  std::vector<std::string> data;
  for (const auto& e : std::filesystem::directory_iterator(root_.Join("game/New/Data")))
    data.push_back(e.path().filename().string());
  EXPECT_EQ(data, std::vector<std::string>{"Data.zrk"});
}

TEST_P(RunCrashSafetyTest, EveryFailedCallEndsWithOldOrNewAndNoHandleOpen) {
  std::vector<FaultKind> kinds = {
      {Call::kWrite, Fault::kFail, "write fails"}, {Call::kWrite, Fault::kShort, "write is short"},
      {Call::kFlush, Fault::kFail, "flush fails"}, {Call::kSetFileEnd, Fault::kFail, "end not set"},
      {Call::kCopy, Fault::kFail, "copy fails"},   {Call::kRename, Fault::kFail, "rename fails"},
      // What only a run that keeps a receipt does.
      {Call::kCreateFile, Fault::kFail, "new file not created"},
      {Call::kCreateFolder, Fault::kFail, "folder not created"},
      {Call::kLink, Fault::kFail, "link not made"},
      {Call::kSetHidden, Fault::kFail, "not hidden"},
  };
  // Not yet with a receipt: an open that fails while the run is planned and
  // succeeds when it writes leaves the receipt without what it then wrote.
  if (!GetParam().receipt) kinds.push_back({Call::kOpen, Fault::kFail, "open fails"});
  Bytes before;
  std::uint32_t code = 0;
  std::string text;
  auto start = [&] {
    Start();
    before = ReadFileBytes(ArchivePath());
  };
  auto run = [&](FileSystem& files) {
    ProgressState state;
    code = Run(state, files);
    char message[kMessageSize];
    state.message.CopyTo(message);
    text = message;
  };
  auto look = [&](const FaultKind& kind, const FaultyFileSystem& files) {
    EXPECT_EQ(files.OpenHandles(), 0);
    Bytes after = ReadFileBytes(ArchivePath());
    if (code == 100) {
      // A run that reports success has merged everything. Only a failure
      // behind the commit may leave the staged tail for the next run.
      Bytes expected = ExpectedArchive();
      bool behindCommit = (kind.call == Call::kSetFileEnd || kind.call == Call::kFlush) &&
                          after.size() > expected.size() && std::equal(expected.begin(), expected.end(), after.begin());
      EXPECT_TRUE(after == expected || behindCommit);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(code, 2u);
      if (outcome_ == OutcomeKind::kReceiptFailed) {
        // Refused before its first write.
        EXPECT_TRUE(after == before);
        EXPECT_EQ(root_.Read("game/New/loose.txt"), kOldLoose);
        EXPECT_FALSE(root_.Exists("game/Zandrel.exe"));
      } else if (text == kTextArchiveWrite) {
        // Nothing committed, and the archive back to its old bytes.
        EXPECT_TRUE(after == before);
      } else if (StartsWith(text, kTextGameFilesPrefix)) {
        // A loose file or fixed copy that did not arrive, the archive merged.
        EXPECT_TRUE(kind.call == Call::kCopy || kind.call == Call::kRename || kind.call == Call::kFlush ||
                    kind.call == Call::kOpen || kind.call == Call::kWrite)
            << text;
        EXPECT_TRUE(after == ExpectedArchive());
      } else {
        // The patch record file or the archive could not be opened.
        EXPECT_EQ(kind.call, Call::kOpen) << text;
        EXPECT_TRUE(text == kTextArchiveInvalid || StartsWith(text, kTextNotOpenedPrefix) ||
                    StartsWith(text, kTextPatchUnreadablePrefix))
            << text;
        EXPECT_TRUE(after == before);
      }
    }
    // A failed write, to the archive or to a copy, is never passed over; one
    // to the receipt's last state leaves a receipt of a run that did not end.
    if (kind.call == Call::kWrite && !(code == 100 && GetParam().receipt && !ReceiptComplete())) {
      EXPECT_EQ(code, 2u);
    }
    EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
    ExpectRecoverable();
  };
  int covered = 0;
  if (!FailEachCall(unsynced_, kinds, start, run, look, covered)) return;
  std::printf("[ covered  ] %d failed calls\n", covered);
  EXPECT_GT(covered, 0);
}

TEST_P(RunCrashSafetyTest, PowerLossAtEveryChangeEndsWithOldOrNew) {
  // Writes a disk keeps out of order are the archive's own test; here the
  // run's steps meet a power loss that keeps none or all of them. A copy
  // that was renamed into place before its contents were flushed shows as
  // an empty or short file.
  auto run = [&](FileSystem& files) {
    ProgressState state;
    Run(state, files);
  };
  for (bool readOnlyLauncher : {false, true}) {
    SCOPED_TRACE(readOnlyLauncher ? "read-only launcher" : "plain sources");
    int covered = 0;
    if (!LosePowerAtEachChange(
            unsynced_, {kNoneKept, kAllKept}, [&] { Start(readOnlyLauncher); }, run, [&] { ExpectRecoverable(); },
            covered))
      return;
    std::printf("[ covered  ] %d power losses\n", covered);
    EXPECT_GT(covered, 0);
  }
}

// In the child: the run, ended at once at the chosen change.
int RunKilled(int at, bool torn, const std::string& root, bool keepReceipt, bool placed) {
  UnsyncedFileSystem unsynced;
  unsynced.smallCache = placed;
  CrashFileSystem files(Stop::kKill, at, torn, unsynced);
  CurrentDirectory here(root + "/patch");
  ProgressState state;
  ApplyPatch((root + "/game").c_str(), state, files, keepReceipt);
  return 0;  // the run came to its end before the chosen change
}

TEST_P(RunCrashSafetyTest, KillAtEveryChangeEndsWithOldOrNew) {
  auto childArgs = [&](int k, bool torn) -> std::vector<std::string> {
    return {"--killed-run", std::to_string(k), torn ? "1" : "0", root_.path(), GetParam().receipt ? "1" : "0",
            GetParam().placed ? "1" : "0"};
  };
  int covered = 0;
  if (!KillAtEachChange([&] { Start(); }, childArgs, [&] { ExpectRecoverable(); }, covered)) return;
  std::printf("[ covered  ] %d kills\n", covered);
  EXPECT_GT(covered, 0);
}

}  // namespace
}  // namespace halvint::test

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--killed-run") == 0)
    return halvint::test::RunKilled(std::atoi(argv[2]), argv[3][0] == '1', argv[4], argv[5][0] == '1',
                                    argv[6][0] == '1');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
