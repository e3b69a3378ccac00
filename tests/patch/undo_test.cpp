// A run with its receipt taken back: the game tree byte for byte as it was,
// over archive layouts and patch shapes; runs taken back newest first; the
// refusals, and what --force restores.
#include "patch/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>

#include "patch/patch_worker.h"
#include "patch/progress_state.h"
#include "patch/receipt_store.h"
#include "patch/run_execution.h"
#include "patch/run_plan.h"
#include "archive/archive_file.h"
#include "support/bytes.h"
#include "support/crash_sweeps.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// Every file below the game folder but the receipts' folder, with its bytes.
std::map<std::string, Bytes> Tree(const std::string& root) {
  std::map<std::string, Bytes> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".halvint") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) tree[fs::relative(it->path(), root).generic_string()] = ReadFileBytes(it->path().string());
  }
  return tree;
}

enum class Layout {
  kBehind,     // the file-info block directly behind the records
  kTrailing,   // and bytes behind it that are no part of the archive, more than a merge appends
  kInFront,    // the file-info block between the header and the record block
};

Bytes BuildLayout(Layout layout, const std::vector<RecordShape>& records) {
  ArchiveShape shape;
  shape.records = records;
  Bytes b = BuildArchive(shape);
  if (layout == Layout::kTrailing) PutFill(b, 700, 0xEE);
  if (layout != Layout::kInFront) return b;
  // 48 header, 25 file-info block, 12 record block header at 73, records.
  const std::uint32_t end = EndOfRecords(shape);
  Bytes moved(b.begin(), b.begin() + 48);
  moved.insert(moved.end(), b.begin() + end, b.end());
  moved.insert(moved.end(), b.begin() + 48, b.begin() + end);
  SetU32(moved, 24, 48 + 25);
  SetU32(moved, 28, 48);
  return moved;
}

struct Shape {
  const char* name;
  Layout layout;
  bool replaceLoose;  // a.txt is in the game before
  bool addLoose;      // b.txt is not
  bool addFixed;      // Zandrel.exe is not
  bool records;       // Data.tmp with keys old and new
};

const Shape kShapes[] = {
    {"behind, everything", Layout::kBehind, true, true, true, true},
    {"trailing bytes, everything", Layout::kTrailing, true, true, true, true},
    {"in front, everything", Layout::kInFront, true, true, true, true},
    {"records only", Layout::kBehind, false, false, false, true},
    {"trailing bytes, records only", Layout::kTrailing, false, false, false, true},
    {"a replaced file only", Layout::kBehind, true, false, false, false},
    {"an added file and the launcher", Layout::kInFront, false, true, true, false},
};

class UndoTest : public ::testing::Test {
 protected:
  void MakeGame(Layout layout) {
    ASSERT_TRUE(root_.MakeDir(gameName_ + "/New/Data"));
    ASSERT_TRUE(root_.MakeDir(gameName_ + "/New/Maps"));
    ASSERT_TRUE(WriteFileBytes(root_.Join(gameName_ + "/New/Data/Data.zrk"),
                               BuildLayout(layout, {{Key(0x10), 40, 1}, {Key(0x20), 30, 2}})));
    ASSERT_TRUE(root_.Write(gameName_ + "/New/a.txt", "the old a"));
    ASSERT_TRUE(root_.Write(gameName_ + "/New/Maps/town.map", "old town"));
  }
  // A patch folder named name with the shape's files; contents carry tag.
  void MakePatch(const std::string& name, const Shape& shape, std::uint8_t tag) {
    ASSERT_TRUE(root_.MakeDir(name + "/Maps"));
    if (shape.replaceLoose) {
      ASSERT_TRUE(root_.Write(name + "/a.txt", "a from patch " + std::to_string(tag)));
      ASSERT_TRUE(root_.Write(name + "/Maps/town.map", "town " + std::to_string(tag)));
    }
    if (shape.addLoose) {
      ASSERT_TRUE(root_.Write(name + "/b.txt", "b from patch " + std::to_string(tag)));
    }
    if (shape.addFixed) {
      ASSERT_TRUE(root_.Write(name + "/Zandrel.exe", "launcher"));
    }
    if (shape.records) {
      Bytes records;
      PutRecord(records, MakeRecord(Key(0x20), 8, tag));
      PutRecord(records, MakeRecord(Key(static_cast<std::uint8_t>(0x30 + tag)), 50, tag));
      PutRecord(records, MakeRecord(Key(static_cast<std::uint8_t>(0x05 + tag)), 20, tag));
      ASSERT_TRUE(WriteFileBytes(root_.Join(name + "/Data.tmp"), records));
    }
  }
  // A run as both front ends make it: it keeps its receipt.
  void RunWithReceipt(const std::string& patch) {
    CurrentDirectory in(root_.Join(patch));
    ProgressState state;
    RunReport report = ApplyPatch(game().c_str(), state, NativeFiles(), true);
    ASSERT_EQ(report.outcome.kind, OutcomeKind::kDone) << OutcomeName(report.outcome.kind) << " " << report.outcome.path;
  }
  // The run of a command line given --no-receipt.
  void RunWithoutReceipt(const std::string& patch) {
    CurrentDirectory in(root_.Join(patch));
    ProgressState state;
    RunPlan plan = PlanRun(BuildGamePaths(game().c_str()), ".\\", NativeFiles());
    ASSERT_EQ(ExecuteRun(plan, NativeFiles(), state).outcome.kind, OutcomeKind::kDone);
    plan.patch->Close();
  }
  std::string game() const { return root_.Join(gameName_); }
  TempDir root_;
  std::string gameName_ = "game";
};

TEST_F(UndoTest, ApplyThenUndoLeavesTheTreeAsItWas) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    fs::remove_all(root_.Join("game"));
    fs::remove_all(root_.Join("patch"));
    MakeGame(shape.layout);
    MakePatch("patch", shape, 1);
    const auto before = Tree(game());
    RunWithReceipt("patch");
    ASSERT_NE(Tree(game()), before) << "the run changed nothing";

    UndoReport report = UndoNewestRun(game(), false, NativeFiles());
    ASSERT_EQ(report.outcome, UndoReport::kUndone) << report.failure;
    EXPECT_TRUE(report.changed.empty());
    EXPECT_EQ(Tree(game()), before);
    EXPECT_TRUE(ReceiptStore(game(), NativeFiles()).List().empty());
    EXPECT_TRUE(fs::is_empty(root_.Join("game/.halvint"))) << "a kept file outlived its receipt";

    report = UndoNewestRun(game(), false, NativeFiles());
    EXPECT_EQ(report.outcome, UndoReport::kNothingToUndo);
    EXPECT_EQ(Tree(game()), before);
  }
}

TEST_F(UndoTest, TwoRunsAreTakenBackNewestFirst) {
  const Shape& everything = kShapes[0];
  MakeGame(Layout::kBehind);
  MakePatch("one", everything, 1);
  MakePatch("two", everything, 2);
  const auto start = Tree(game());
  RunWithReceipt("one");
  const auto afterOne = Tree(game());
  RunWithReceipt("two");
  ASSERT_EQ(ListReceipts(game(), NativeFiles()).size(), 2u);

  ASSERT_EQ(UndoNewestRun(game(), false, NativeFiles()).outcome, UndoReport::kUndone);
  EXPECT_EQ(Tree(game()), afterOne);
  ASSERT_EQ(UndoNewestRun(game(), false, NativeFiles()).outcome, UndoReport::kUndone);
  EXPECT_EQ(Tree(game()), start);
}

TEST_F(UndoTest, RefusesWhatChangedSinceAndForceRestoresTheRest) {
  const Shape& everything = kShapes[0];
  MakeGame(Layout::kBehind);
  MakePatch("patch", everything, 1);
  const auto start = Tree(game());
  RunWithReceipt("patch");
  ASSERT_TRUE(root_.Write("game/New/b.txt", "edited by the player"));
  const auto edited = Tree(game());

  UndoReport report = UndoNewestRun(game(), false, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kRefused);
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0].path, "New\\b.txt");
  EXPECT_EQ(Tree(game()), edited) << "a refusal changes nothing";

  report = UndoNewestRun(game(), true, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kUndone) << report.failure;
  ASSERT_EQ(report.changed.size(), 1u);
  auto expected = start;
  expected["New/b.txt"] = Bytes{'e', 'd', 'i', 't', 'e', 'd', ' ', 'b', 'y', ' ', 't', 'h', 'e', ' ',
                                'p', 'l', 'a', 'y', 'e', 'r'};
  EXPECT_EQ(Tree(game()), expected);
  EXPECT_TRUE(ReceiptStore(game(), NativeFiles()).List().empty());
}

// A receipt's temporary name takes 23 characters in the folder .halvint; a
// game directory of 227 characters or more leaves no room for it below the
// 259 a plain path may have, and its run goes on without a receipt rather
// than refusing a game it can patch.
TEST_F(UndoTest, AGameDirectoryPastTheReceiptsRoomIsPatchedWithoutOne) {
  for (std::size_t length : {226u, 227u}) {
    SCOPED_TRACE(length);
    const std::size_t base = root_.Join("").size();
    ASSERT_LT(base, length);
    gameName_ = std::string(length - base, 'g');
    ASSERT_EQ(game().size(), length);
    fs::remove_all(root_.Join("patch"));
    MakeGame(Layout::kBehind);
    MakePatch("patch", kShapes[3], 1);
    const auto before = Tree(game());
    RunWithReceipt("patch");
    ASSERT_NE(Tree(game()), before) << "the run changed nothing";
    const bool kept = length == 226;
    EXPECT_EQ(ReceiptStore(game(), NativeFiles()).List().size(), kept ? 1u : 0u);
    EXPECT_EQ(UndoNewestRun(game(), false, NativeFiles()).outcome,
              kept ? UndoReport::kUndone : UndoReport::kNothingToUndo);
    EXPECT_EQ(Tree(game()) == before, kept);
  }
}

TEST_F(UndoTest, ALaterRunWithoutReceiptBlocksTheArchive) {
  MakeGame(Layout::kBehind);
  MakePatch("one", kShapes[3], 1);
  MakePatch("two", kShapes[3], 2);
  RunWithReceipt("one");
  RunWithoutReceipt("two");
  const auto now = Tree(game());
  UndoReport report = UndoNewestRun(game(), false, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kRefused);
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0].path, "New\\Data\\Data.zrk");
  EXPECT_NE(report.changed[0].why.find("records were added or removed"), std::string::npos) << report.changed[0].why;
  EXPECT_EQ(Tree(game()), now);
  // Force cannot put the archive back exactly: it stays, named.
  report = UndoNewestRun(game(), true, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kUndone);
  EXPECT_EQ(Tree(game()), now);
}

TEST_F(UndoTest, ForgetDropsTheOldestAndListShowsWhatEachKeeps) {
  const Shape& everything = kShapes[0];
  MakeGame(Layout::kBehind);
  MakePatch("one", everything, 1);
  MakePatch("two", everything, 2);
  RunWithReceipt("one");
  RunWithReceipt("two");
  std::vector<ReceiptSummary> list = ListReceipts(game(), NativeFiles());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 2u);
  EXPECT_TRUE(list[0].readable);
  EXPECT_EQ(list[0].receipt.archive.keys.size(), 2u);
  // Run two kept what run one wrote of a.txt, town.map and b.txt: the
  // receipt and those three.
  const auto receiptSize = static_cast<std::int64_t>(fs::file_size(root_.Join("game/.halvint/00000002.receipt")));
  EXPECT_EQ(list[0].bytesKept, receiptSize + 14 + 6 + 14);

  std::uint32_t dropped = 0;
  std::string problem;
  ASSERT_TRUE(ForgetOldestReceipt(game(), NativeFiles(), &dropped, &problem)) << problem;
  EXPECT_EQ(dropped, 1u);
  for (const auto& entry : fs::directory_iterator(root_.Join("game/.halvint")))
    EXPECT_NE(entry.path().filename().string().rfind("00000001", 0), 0u) << entry.path();
  ASSERT_EQ(ListReceipts(game(), NativeFiles()).size(), 1u);
}

// A power loss at every change undo makes, with the disk keeping none or all
// of what was not flushed: the archive opens with the records of before or
// after the run, and undo run again ends with the game as it was before it.
TEST_F(UndoTest, PowerLossAtEveryChangeOfUndoLeavesAValidArchiveAndARerunFinishes) {
  const Shape& everything = kShapes[1];  // trailing bytes: the old tail has to be written back
  std::map<std::string, Bytes> before;
  std::size_t keysBefore = 0, keysAfter = 0;
  auto keysNow = [&](bool* valid) {
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    *valid = archive.OpenReadOnly(root_.Join("game/New/Data/Data.zrk").c_str(), opened, nullptr);
    return archive.index.Size();
  };
  auto start = [&] {
    fs::remove_all(root_.Join("game"));
    fs::remove_all(root_.Join("patch"));
    MakeGame(everything.layout);
    MakePatch("patch", everything, 1);
    before = Tree(game());
    bool valid = false;
    keysBefore = keysNow(&valid);
    RunWithReceipt("patch");
    keysAfter = keysNow(&valid);
  };
  auto run = [&] { UndoNewestRun(game(), false, Files()); };
  auto after = [&] {
    bool valid = false;
    std::size_t keys = keysNow(&valid);
    EXPECT_TRUE(valid) << "the archive does not open";
    EXPECT_TRUE(keys == keysBefore || keys == keysAfter) << keys << " keys";
    UndoReport again = UndoNewestRun(game(), false, NativeFiles());
    EXPECT_TRUE(again.outcome == UndoReport::kUndone || again.outcome == UndoReport::kNothingToUndo)
        << again.outcome << " " << again.failure;
    EXPECT_EQ(Tree(game()), before);
  };
  int covered = 0;
  if (!LosePowerAtEachChange(NativeFiles(), {kNoneKept, kAllKept}, start, run, after, covered)) return;
  std::printf("[ covered  ] %d power losses\n", covered);
  EXPECT_GT(covered, 5);
}

}  // namespace
}  // namespace halvint::test
