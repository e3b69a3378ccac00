// A run with its receipt taken back: the game tree byte for byte as it was,
// over archive layouts and patch shapes; runs taken back newest first; the
// refusals, and what --force restores.
#include "patch/undo.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>

#include "patch/patch_worker.h"
#include "patch/progress_state.h"
#include "patch/receipt/receipt_store.h"
#include "patch/run_execution.h"
#include "patch/run_preparation.h"
#include "archive/archive_file.h"
#include "archive/archive_format.h"
#include "support/bytes.h"
#include "patch/verification.h"
#include "support/crash_sweeps.h"
#include "support/faulty_file_system.h"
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
    RunRequest request;
    request.gameDirectory = game();
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, NativeFiles());
    ASSERT_EQ(ExecuteRun(*plan, NativeFiles(), state).outcome.kind, OutcomeKind::kDone);
    plan->patch->Close();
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

  UndoReport report = UndoNewestRun(game(), false, NativeFiles());
  ASSERT_EQ(report.outcome, UndoReport::kUndone);
  EXPECT_TRUE(report.archiveRestored);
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
  EXPECT_FALSE(report.archiveRestored);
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
  auto run = [&](FileSystem& files) { UndoNewestRun(game(), false, files); };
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

// Refuses every open of a path ending in one of `shut`, as another program
// holding the file would; the test opens it again before the run.
class ShutForAWhile : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  FileHandle OpenExclusiveRead(const char* p) override { return Shut(p) ? Refuse() : FileSystemWrapper::OpenExclusiveRead(p); }
  FileHandle OpenExclusiveReadWrite(const char* p) override {
    return Shut(p) ? Refuse() : FileSystemWrapper::OpenExclusiveReadWrite(p);
  }
  FileHandle OpenSharedRead(const char* p) override { return Shut(p) ? Refuse() : FileSystemWrapper::OpenSharedRead(p); }
  OpenRefusal LastOpenRefusal() override { return refused_ ? OpenRefusal::kSharingViolation : FileSystemWrapper::LastOpenRefusal(); }
  std::vector<std::string> shut;

 private:
  bool Shut(const std::string& path) {
    refused_ = false;
    for (const std::string& end : shut)
      if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) return true;
    return false;
  }
  FileHandle Refuse() {
    refused_ = true;
    return kInvalidFileHandle;
  }
  bool refused_ = false;
};

// A file the plan could not open and the run could: the archive is noted by
// the run before its merge, a loose file is left out. Either way undo puts
// back everything the run changed.
TEST_F(UndoTest, WhatThePlanCouldNotOpenTheReceiptStillTakesBack) {
  struct Row {
    const char* name;
    const char* shut;
    bool runDone;  // a loose file left out is a file that did not arrive
  };
  const Row rows[] = {
      {"the archive", "Data.zrk", true},
      {"the source of a replacing loose file", "town.map", false},
      {"the source of an added loose file", "b.txt", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root_.Join("game"));
    fs::remove_all(root_.Join("patch"));
    MakeGame(Layout::kTrailing);
    MakePatch("patch", kShapes[0], 1);
    const auto before = Tree(game());
    {
      CurrentDirectory in(root_.Join("patch"));
      ShutForAWhile files(NativeFiles());
      files.shut = {row.shut};
      RunRequest request;
      request.gameDirectory = game();
      request.keepReceipt = true;
      std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
      ASSERT_TRUE(plan->receipt) << OutcomeName(plan->refusal.kind);
      files.shut.clear();
      ProgressState state;
      RunReport report = ExecuteRun(*plan, files, state);
      plan->patch->Close();
      EXPECT_EQ(report.outcome.kind == OutcomeKind::kDone, row.runDone) << OutcomeName(report.outcome.kind);
    }
    ASSERT_NE(Tree(game()), before) << "the run changed nothing";
    UndoReport undo = UndoNewestRun(game(), false, NativeFiles());
    ASSERT_EQ(undo.outcome, UndoReport::kUndone) << undo.failure;
    EXPECT_EQ(Tree(game()), before);
  }
}

// Rewrites the newest receipt as the first version wrote it: its digest of
// the archive covers the 60 bytes in front and every byte the run left from
// its append offset on.
// What a receipt's digest of the archive after the run covers, written out
// here for each version: the front (header and record block header); then,
// from version 2, the file-info block where the header points; in version 2
// the header of each appended record; and the bytes behind the appended
// records (version 1: behind appendOffset).
Sha256Digest ArchiveAfterDigest(const Bytes& archive, const ArchiveChange& a, int version) {
  Bytes covered(archive.begin(), archive.begin() + 48);
  const std::uint32_t block = GetU32(archive, 24);
  covered.insert(covered.end(), archive.begin() + block, archive.begin() + block + 12);
  std::size_t end = static_cast<std::size_t>(a.appendOffset);
  if (version >= 2) {
    const std::uint32_t info = GetU32(archive, 28);
    covered.insert(covered.end(), archive.begin() + info, archive.begin() + info + 20 + GetU32(archive, info + 4));
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
      if (version == 2) covered.insert(covered.end(), archive.begin() + end, archive.begin() + end + 32);
      end += 32 + GetU32(archive, end + 28);
    }
  }
  covered.insert(covered.end(), archive.begin() + end, archive.end());
  return Sha256Of(covered.data(), covered.size());
}

// Rewrites the newest receipt as a receipt of an earlier version would have
// been written after the same run.
void MakeNewestReceiptOlder(const std::string& game, int version) {
  ReceiptStore store(game, NativeFiles());
  const std::uint32_t number = store.List().front();
  Receipt receipt;
  ReceiptFault fault;
  ASSERT_TRUE(store.Read(number, &receipt, &fault));
  ASSERT_TRUE(receipt.hasArchive && receipt.complete);
  const Bytes archive = ReadFileBytes(game + "/New/Data/Data.zrk");
  ASSERT_EQ(static_cast<std::int32_t>(archive.size()), receipt.archive.lengthAfter);
  receipt.version = static_cast<std::uint8_t>(version);
  receipt.archive.after = ArchiveAfterDigest(archive, receipt.archive, version);
  ASSERT_TRUE(store.Write(number, receipt));
}

// What the digest after the run covers: the front and the file-info block,
// so that a changed index or a later append is refused; the appended records
// are cut away by undo, unread. Receipts of the earlier versions are still
// taken back by their own digests.
TEST_F(UndoTest, TheArchiveAsTheRunLeftItIsToldByItsFrontAndIndex) {
  struct Row {
    const char* name;
    int version;
    void (*change)(Bytes& archive, std::uint32_t appendOffset);
    bool undone;
  };
  const Row rows[] = {
      {"as the run left it", 6, [](Bytes&, std::uint32_t) {}, true},
      {"a byte of the file-info block, current version", 6,
       [](Bytes& b, std::uint32_t) { b[GetU32(b, 28) + kFileInfoHeaderSize] ^= 1; }, false},
      {"a fifth version receipt, as left", 5, [](Bytes&, std::uint32_t) {}, true},
      {"a byte of the file-info block", 5,
       [](Bytes& b, std::uint32_t) { b[GetU32(b, 28) + kFileInfoHeaderSize] ^= 1; }, false},
      {"the uninterpreted field of an appended record's header", 5,
       [](Bytes& b, std::uint32_t at) { b[at + 20] ^= 1; }, true},
      {"a byte of an appended record's data", 5, [](Bytes& b, std::uint32_t at) { b[at + 32] ^= 1; }, true},
      {"a fourth version receipt, as left", 4, [](Bytes&, std::uint32_t) {}, true},
      {"a third version receipt, a byte of appended data", 3,
       [](Bytes& b, std::uint32_t at) { b[at + 32] ^= 1; }, true},
      {"a second version receipt, as left", 2, [](Bytes&, std::uint32_t) {}, true},
      {"a second version receipt, an appended record's header", 2,
       [](Bytes& b, std::uint32_t at) { b[at + 20] ^= 1; }, false},
      {"a first version receipt, as left", 1, [](Bytes&, std::uint32_t) {}, true},
      {"a first version receipt, a byte of appended data", 1,
       [](Bytes& b, std::uint32_t at) { b[at + 32] ^= 1; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root_.Join("game"));
    fs::remove_all(root_.Join("patch"));
    MakeGame(Layout::kBehind);
    MakePatch("patch", kShapes[3], 1);
    const auto before = Tree(game());
    RunWithReceipt("patch");
    if (row.version < kReceiptVersion) MakeNewestReceiptOlder(game(), row.version);
    Receipt receipt;
    ReceiptFault fault;
    ReceiptStore store(game(), NativeFiles());
    ASSERT_TRUE(store.Read(store.List().front(), &receipt, &fault));
    const std::string path = root_.Join("game/New/Data/Data.zrk");
    Bytes archive = ReadFileBytes(path);
    ASSERT_EQ(receipt.version, row.version);
    ASSERT_EQ(receipt.archive.keys.size(), 2u);
    EXPECT_TRUE(receipt.archive.after == ArchiveAfterDigest(archive, receipt.archive, row.version));
    row.change(archive, static_cast<std::uint32_t>(receipt.archive.appendOffset));
    ASSERT_TRUE(WriteFileBytes(path, archive));
    const auto changed = Tree(game());

    UndoReport report = UndoNewestRun(game(), false, NativeFiles());
    EXPECT_EQ(report.outcome, row.undone ? UndoReport::kUndone : UndoReport::kRefused) << report.failure;
    EXPECT_EQ(Tree(game()), row.undone ? before : changed);
  }
}

// A receipt of version 5, which holds no labels, as an earlier release left
// it: its bytes are those of the current receipt without the three empty
// labels at 92, and it is read and taken back, naming no patch.
TEST_F(UndoTest, AFifthVersionReceiptIsTakenBack) {
  MakeGame(Layout::kBehind);
  MakePatch("patch", kShapes[0], 1);
  const auto before = Tree(game());
  RunWithReceipt("patch");
  const std::string path = root_.Join("game/.halvint/00000001.receipt");
  Bytes bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 95u + 32);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "HVRCPT06");
  ASSERT_EQ(GetU32(bytes, 88), 1u) << "an archive section";
  ASSERT_EQ(Bytes(bytes.begin() + 92, bytes.begin() + 95), (Bytes{0, 0, 0})) << "a patch without a manifest";
  Bytes older(bytes.begin(), bytes.begin() + 92);
  older.insert(older.end(), bytes.begin() + 95, bytes.end() - 32);
  older[7] = '5';
  SetU32(older, 8, static_cast<std::uint32_t>(older.size() + 32));
  const Sha256Digest check = Sha256Of(older.data(), older.size());
  older.insert(older.end(), check.begin(), check.end());
  ASSERT_TRUE(WriteFileBytes(path, older));

  std::vector<ReceiptSummary> list = ListReceipts(game(), NativeFiles());
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0].readable) << list[0].fault;
  EXPECT_EQ(list[0].receipt.version, 5);
  UndoReport report = UndoNewestRun(game(), false, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kUndone) << report.failure;
  EXPECT_TRUE(report.patch.name.empty() && report.patch.fromVersion.empty() && report.patch.toVersion.empty());
  EXPECT_EQ(Tree(game()), before);
}

// A patch that ships its own archive and has records to merge into it: the
// receipt names the archive as the run left it, the records merged in, so
// that verify finds the run in place and undo puts the game's own archive
// back without --force.
TEST_F(UndoTest, AShippedArchiveWithRecordsMergedIntoItIsTakenBack) {
  MakeGame(Layout::kBehind);
  ASSERT_TRUE(root_.MakeDir("patch/Data"));
  const Bytes shipped = BuildLayout(Layout::kBehind, {{Key(0x10), 40, 1}, {Key(0x50), 10, 5}});
  ASSERT_TRUE(WriteFileBytes(root_.Join("patch/Data/Data.zrk"), shipped));
  Bytes records;
  PutRecord(records, MakeRecord(Key(0x60), 12, 6));
  PutRecord(records, MakeRecord(Key(0x10), 8, 6));
  ASSERT_TRUE(WriteFileBytes(root_.Join("patch/Data.tmp"), records));
  const auto before = Tree(game());
  RunWithReceipt("patch");
  const Bytes merged = ReadFileBytes(root_.Join("game/New/Data/Data.zrk"));
  ASSERT_GT(merged.size(), shipped.size()) << "the record of key 60 went into the shipped archive";

  VerifyReport verified = VerifyReceipts(game().c_str(), NativeFiles());
  EXPECT_TRUE(verified.failure.empty()) << verified.failure;
  EXPECT_TRUE(verified.differences.empty()) << verified.differences.front().path << ": "
                                            << DescribeVerifyReason(verified.differences.front().reason);
  UndoReport report = UndoNewestRun(game(), false, NativeFiles());
  EXPECT_EQ(report.outcome, UndoReport::kUndone) << report.failure;
  EXPECT_EQ(Tree(game()), before);
}

// A damaged receipt names no kept file: forgetting it finds them by their
// names, and list counts them.
TEST_F(UndoTest, ForgettingADamagedReceiptDropsItsKeptFilesToo) {
  const Shape& everything = kShapes[0];
  MakeGame(Layout::kBehind);
  MakePatch("one", everything, 1);
  MakePatch("two", everything, 2);
  RunWithReceipt("one");
  RunWithReceipt("two");
  const std::string receipt = root_.Join("game/.halvint/00000001.receipt");
  auto keptOfOne = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(root_.Join("game/.halvint")))
      n += entry.path().filename().string().rfind("00000001-", 0) == 0;
    return n;
  };
  ASSERT_EQ(keptOfOne(), 2) << "run one replaced a.txt and town.map";
  Bytes cut = ReadFileBytes(receipt);
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(WriteFileBytes(receipt, cut));
  std::vector<ReceiptSummary> list = ListReceipts(game(), NativeFiles());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[1].readable);
  EXPECT_GT(list[1].bytesKept, static_cast<std::int64_t>(cut.size())) << "the kept files count";

  std::uint32_t dropped = 0;
  std::string problem;
  ASSERT_TRUE(ForgetOldestReceipt(game(), NativeFiles(), &dropped, &problem)) << problem;
  EXPECT_EQ(dropped, 1u);
  EXPECT_FALSE(fs::exists(receipt));
  EXPECT_EQ(keptOfOne(), 0);
  EXPECT_EQ(UndoNewestRun(game(), false, NativeFiles()).outcome, UndoReport::kUndone);
}

// A run that finished while its receipt could not be completed: the receipt
// stays as begun, list and verify say so, and undo still takes the run back
// exactly, saying that it checked each file against what the run meant.
TEST_F(UndoTest, ACompletedReceiptNamesThePatchByItsDataTmpAndLooseFiles) {
  MakeGame(Layout::kBehind);
  MakePatch("patch", kShapes[0], 1);
  RunWithReceipt("patch");
  ReceiptStore store(game(), NativeFiles());
  ASSERT_EQ(store.List(), std::vector<std::uint32_t>{1});
  Receipt receipt;
  ReceiptFault fault;
  ASSERT_TRUE(store.Read(1, &receipt, &fault));
  ASSERT_TRUE(receipt.complete);
  // Data.tmp by its XXH3 of 128 bits (high, then low, big-endian), its
  // length and eight zero bytes.
  const Bytes records = ReadFileBytes(root_.Join("patch/Data.tmp"));
  const XXH128_hash_t hash = XXH3_128bits(records.data(), records.size());
  Bytes expected;
  for (std::uint64_t half : {hash.high64, hash.low64})
    for (int i = 7; i >= 0; --i) expected.push_back(static_cast<std::uint8_t>(half >> (8 * i)));
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<std::uint8_t>(records.size() >> (8 * i)));
  expected.resize(32, 0);
  EXPECT_EQ(Bytes(receipt.patchIdentity.begin(), receipt.patchIdentity.end()), expected);
  // Each loose file in the order of the walk, which the file entries keep:
  // its path, a zero byte, the hash of the patch's copy.
  const std::map<std::string, std::string> patchFile = {
      {"New\\a.txt", "patch/a.txt"}, {"New\\b.txt", "patch/b.txt"}, {"New\\Maps\\town.map", "patch/Maps/town.map"}};
  Sha256 list;
  int loose = 0;
  for (const ChangedFile& file : receipt.files) {
    if (file.kind != ChangedFileKind::kLooseFile) continue;
    ++loose;
    ASSERT_EQ(patchFile.count(file.path), 1u) << file.path;
    const std::string contents = root_.Read(patchFile.at(file.path));
    Sha256 one;
    one.Update(contents.data(), contents.size());
    const Sha256Digest digest = one.Finish();
    list.Update(file.path.data(), file.path.size());
    list.Update("", 1);
    list.Update(digest.data(), digest.size());
  }
  EXPECT_EQ(loose, 3);
  EXPECT_TRUE(receipt.looseFileList == list.Finish());
}

TEST_F(UndoTest, AReceiptLeftIncompleteAfterASuccessfulRunIsSaidSoAndTakenBack) {
  const Shape& everything = kShapes[1];
  bool incomplete = false;
  auto run = [&](FileSystem& files) {
    CurrentDirectory in(root_.Join("patch"));
    ProgressState state;
    RunReport report = ApplyPatch(game().c_str(), state, files, true);
    incomplete = report.receiptIncomplete;
    return report.outcome.kind;
  };
  auto fresh = [&] {
    fs::remove_all(root_.Join("game"));
    fs::remove_all(root_.Join("patch"));
    MakeGame(everything.layout);
    MakePatch("patch", everything, 1);
  };
  // The receipt's completion is the run's last rename.
  fresh();
  FaultyFileSystem counting;
  ASSERT_EQ(run(counting), OutcomeKind::kDone);
  EXPECT_FALSE(incomplete);
  struct Case {
    const char* name;
    Call call;
    int at;
  };
  std::vector<Case> cases = {{"the receipt's last rename fails", Call::kRename, counting.Count(Call::kRename)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const auto before = Tree(game());
    FaultyFileSystem faulty;
    faulty.Arm(c.call, c.at);
    ASSERT_EQ(run(faulty), OutcomeKind::kDone);
    ASSERT_TRUE(faulty.Fired());
    EXPECT_TRUE(incomplete) << "the run says its receipt was left incomplete";

    std::vector<ReceiptSummary> list = ListReceipts(game(), NativeFiles());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].readable) << list[0].fault;
    EXPECT_FALSE(list[0].receipt.complete);

    VerifyReport verify = VerifyReceipts(game().c_str(), NativeFiles());
    ASSERT_EQ(verify.differences.size(), 1u);
    EXPECT_EQ(verify.differences[0].reason, VerifyDifference::kReceiptIncomplete);
    EXPECT_EQ(verify.filesChecked, 4);

    UndoReport undo = UndoNewestRun(game(), false, NativeFiles());
    EXPECT_EQ(undo.outcome, UndoReport::kUndone) << undo.failure;
    EXPECT_TRUE(undo.receiptIncomplete);
    EXPECT_EQ(Tree(game()), before);
    EXPECT_TRUE(fs::is_empty(root_.Join("game/.halvint")));
  }
}

}  // namespace
}  // namespace halvint::test
