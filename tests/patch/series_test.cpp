// A series of patches: planned whole before the first write, each against
// the game the ones before it leave, run in order with a receipt each, and
// taken back one at a time; a refusal anywhere writes nothing at all, and a
// run that fails leaves the ones before it in place.
#include "patch/series.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "patch/patch_worker.h"
#include "patch/receipt/receipt_store.h"
#include "patch/undo.h"
#include "patch_fixture.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/near_limit_archive.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

namespace fs = std::filesystem;

// Every file and folder below root by name, with its bytes; a file larger
// than a sparse archive's head is told by its size, its first and last
// pieces (it is all zeros in between).
using Tree = std::map<std::string, Bytes>;
constexpr std::uintmax_t kWholeUpTo = 1u << 24;
constexpr std::size_t kPiece = 1u << 16;

Bytes Pieces(const std::string& path, std::uintmax_t size) {
  Bytes b;
  PutU32(b, static_cast<std::uint32_t>(size));
  std::ifstream in(path, std::ios::binary);
  for (std::uintmax_t at : {std::uintmax_t{0}, size - kPiece}) {
    Bytes piece(kPiece);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(kPiece));
    b.insert(b.end(), piece.begin(), piece.end());
  }
  return b;
}

Tree Snapshot(const std::string& root, bool withReceipts = true) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!withReceipts && it->path().filename() == ".halvint") {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      tree[name + "/"] = Bytes{};
    } else {
      const std::uintmax_t size = it->file_size();
      tree[name] = size > kWholeUpTo ? Pieces(it->path().string(), size) : ReadFileBytes(it->path().string());
    }
  }
  return tree;
}

struct PatchShape {
  std::vector<RecordShape> records;
  std::map<std::string, Bytes> files;  // loose files and fixed copies, by name in the patch folder
};

class Series : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* game : {"game", "ref"}) {
      ASSERT_TRUE(root.MakeDir(std::string(game) + "/New/Data"));
      ASSERT_TRUE(WriteFileBytes(root.Join(std::string(game) + "/New/Data/Data.zrk"), BuildArchive(OldArchive())));
      ASSERT_TRUE(WriteFileBytes(root.Join(std::string(game) + "/New/loose.txt"), Bytes{'o', 'l', 'd'}));
    }
  }
  std::string Game(const char* name = "game") const { return root.Join(name); }
  void MakePatch(const std::string& name, const PatchShape& shape) {
    ASSERT_TRUE(root.MakeDir(name));
    if (!shape.records.empty()) {
      Bytes b;
      for (const RecordShape& r : shape.records) PutRecord(b, r);
      ASSERT_TRUE(WriteFileBytes(root.Join(name + "/Data.tmp"), b));
    }
    for (const auto& [file, bytes] : shape.files) ASSERT_TRUE(WriteFileBytes(root.Join(name + "/" + file), bytes));
  }
  // Each patch as apply asks for it: a receipt kept, its folder named whole.
  std::vector<RunRequest> Requests(const std::vector<std::string>& patches, const char* game = "game") const {
    std::vector<RunRequest> requests;
    for (const std::string& patch : patches) {
      RunRequest request;
      request.gameDirectory = Game(game);
      request.patchFolder = root.Join(patch) + "/";
      request.keepReceipt = true;
      requests.push_back(request);
    }
    return requests;
  }
  SeriesReport Run(const SeriesPlan& series, FileSystem& files,
                   const std::function<void(std::size_t)>& beforeEach = nullptr) {
    return RunSeries(series, [&](std::size_t index, const RunPlan& plan) {
      if (beforeEach) beforeEach(index);
      ProgressState state;
      RunReport report = ExecuteRun(plan, files, state);
      EXPECT_NE(state.status.load(), kStatusRunning) << "each run ends with its final status";
      return report;
    });
  }
  // The same patches applied into the reference game one run after another,
  // each planned from the disk as the one before left it: the game after
  // each run.
  std::vector<Tree> OneAfterAnother(const std::vector<std::string>& patches) {
    std::vector<Tree> after{Snapshot(Game("ref"), false)};
    for (const std::string& patch : patches) {
      CurrentDirectory in(root.Join(patch));
      ProgressState state;
      EXPECT_EQ(ApplyPatch(Game("ref").c_str(), state, NativeFiles(), true).outcome.kind, OutcomeKind::kDone);
      after.push_back(Snapshot(Game("ref"), false));
    }
    return after;
  }
  TempDir root;
};

// Patch one appends keys 1 and 3, adds one.txt and the launcher and
// replaces loose.txt; two brings key 3 again (which one appended) and 5,
// replaces one.txt (which one added) and loose.txt again, and a launcher,
// which one placed; three brings keys 1, 5 and 6 and a longer one.txt.
// Planned against the disk as it is, two would append key 3 a second time
// and find no one.txt to replace.
const std::map<std::string, PatchShape> kPatches = {
    {"one", {{Numbered(3, 7), Numbered(1, 9)},
             {{"one.txt", Bytes(9, '1')}, {"loose.txt", Bytes(4, 'a')}, {"Zandrel.exe", Bytes(5, 'z')}}}},
    {"two", {{Numbered(3, 7), Numbered(5, 11)},
             {{"one.txt", Bytes(3, '2')}, {"loose.txt", Bytes(8, 'b')}, {"Zandrel.exe", Bytes(6, 'Z')}}}},
    {"three", {{Numbered(1, 9), Numbered(5, 11), Numbered(6, 2)}, {{"one.txt", Bytes(30, '3')}}}},
};

TEST_F(Series, EachPatchGoesOnFromWhatTheOnesBeforeLeaveAndIsTakenBackOneAtATime) {
  for (const auto& [name, shape] : kPatches) ASSERT_NO_FATAL_FAILURE(MakePatch(name, shape));
  const std::vector<std::vector<std::string>> cases = {{"one", "two"}, {"one", "two", "three"}};
  const Tree original = Snapshot(Game(), false);
  for (const std::vector<std::string>& patches : cases) {
    SCOPED_TRACE(std::to_string(patches.size()) + " patches");
    // The reference is built fresh for each case, from the same start.
    fs::remove_all(Game("ref"));
    fs::copy(Game(), Game("ref"), fs::copy_options::recursive);
    fs::remove_all(Game("ref") + "/.halvint");
    const std::vector<Tree> expected = OneAfterAnother(patches);
    ASSERT_EQ(expected.front(), original);

    SeriesPlan series = PrepareSeries(Requests(patches), NativeFiles());
    ASSERT_TRUE(series.Begins()) << series.stoppedAt << " " << OutcomeName(series.why.kind);
    ASSERT_EQ(series.plans.size(), patches.size());

    EXPECT_EQ(series.plans[1]->merge.present, 1u) << "key 3 is one's by then";
    EXPECT_EQ(Snapshot(Game(), false), original) << "planning writes nothing";
    SeriesReport report = Run(series, NativeFiles());
    series.Close();
    ASSERT_EQ(report.runs.size(), patches.size());
    EXPECT_EQ(report.failedAt, kNoPatch);
    for (const RunReport& run : report.runs) EXPECT_EQ(run.outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(Snapshot(Game(), false), expected.back());

    const std::vector<ReceiptSummary> receipts = ListReceipts(Game(), NativeFiles());
    ASSERT_EQ(receipts.size(), patches.size()) << "one receipt a run";
    for (const ReceiptSummary& receipt : receipts) EXPECT_TRUE(receipt.readable && receipt.receipt.complete);
    for (std::size_t left = patches.size(); left-- > 0;) {
      UndoReport undone = UndoNewestRun(Game(), false, NativeFiles());
      ASSERT_EQ(undone.outcome, UndoReport::kUndone) << undone.failure;
      EXPECT_EQ(Snapshot(Game(), false), expected[left]) << "taken back to the game after " << left << " runs";
    }
    EXPECT_EQ(UndoNewestRun(Game(), false, NativeFiles()).outcome, UndoReport::kNothingToUndo);
  }
}

// Each of two patches would go through alone; behind the first, the second
// does not fit, and the series writes nothing at all, naming the second.
TEST_F(Series, ASecondPatchThatFitsOnlyAloneKeepsTheWholeSeriesFromWriting) {
  constexpr std::int64_t kUnit = 4096;
  struct Case {
    const char* name;
    bool nearTheLimit;       // the archive ends 200 bytes short of 2 GiB
    std::int64_t freeUnits;  // room on the one volume; 0: as it is
    PatchShape second;
    OutcomeKind why;
  };
  const Case cases[] = {
      // 100 units each, 150 free.
      {"the room the first takes", false, 150, {{}, {{"two.bin", Bytes(100 * kUnit, 't')}}},
       OutcomeKind::kNotEnoughSpace},
      // A record of 100 bytes each: the first ends 100 bytes short, the second exactly at 2 GiB.
      {"the archive's growth by the first", true, 0, {{Numbered(3, 68)}, {}}, OutcomeKind::kArchiveTooLarge},
      {"a second patch with nothing to bring", false, 0, {{}, {}}, OutcomeKind::kNothingToPatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.Join("one"));
    fs::remove_all(root.Join("two"));
    if (c.nearTheLimit) {
      NearLimitArchive made;
      ASSERT_TRUE(WriteNearLimitArchive(Game() + "/New/Data/Data.zrk", 200, &made));
    }
    PatchShape first{{Numbered(1, 68)}, {{"one.bin", Bytes(100 * kUnit, 'o')}}};
    ASSERT_NO_FATAL_FAILURE(MakePatch("one", first));
    ASSERT_NO_FATAL_FAILURE(MakePatch("two", c.second));
    FaultyFileSystem files;
    if (c.freeUnits > 0) files.space = VolumeSpace{1, c.freeUnits * kUnit, kUnit};
    if (c.why != OutcomeKind::kNothingToPatch) {
      SeriesPlan alone = PrepareSeries(Requests({"two"}), files);
      alone.Close();
      ASSERT_TRUE(alone.Begins()) << "alone the second fits";
      EXPECT_EQ(alone.plans[0]->foreseen.kind, OutcomeKind::kDone);
    }
    const Tree before = Snapshot(Game());

    SeriesPlan series = PrepareSeries(Requests({"one", "two"}), files);
    ASSERT_FALSE(series.Begins());
    EXPECT_EQ(series.stoppedAt, 1u);
    EXPECT_EQ(series.why.kind, c.why) << OutcomeName(series.why.kind);
    ASSERT_EQ(series.plans.size(), 2u);
    EXPECT_EQ(series.plans[0]->foreseen.kind, OutcomeKind::kDone) << "the first goes through";
    int runs = 0;
    SeriesReport report = RunSeries(series, [&](std::size_t, const RunPlan&) {
      ++runs;
      return RunReport{};
    });
    series.Close();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(report.runs.empty());
    EXPECT_EQ(Snapshot(Game()), before) << "nothing written";
    if (c.nearTheLimit) fs::remove(Game() + "/New/Data/Data.zrk");
    ASSERT_TRUE(WriteFileBytes(Game() + "/New/Data/Data.zrk", BuildArchive(OldArchive())));
  }
}

// A series of one is the single run: a refused plan's run is carried out,
// writes nothing and ends with its refusal, as apply's run always did.
TEST_F(Series, ASeriesOfOneRunsEvenARefusedPlanAsASingleRunDoes) {
  ASSERT_TRUE(root.MakeDir("empty"));
  const Tree before = Snapshot(Game());
  SeriesPlan series = PrepareSeries(Requests({"empty"}), NativeFiles());
  EXPECT_EQ(series.stoppedAt, 0u);
  EXPECT_EQ(series.why.kind, OutcomeKind::kNothingToPatch);
  SeriesReport report = Run(series, NativeFiles());
  series.Close();
  ASSERT_EQ(report.runs.size(), 1u);
  EXPECT_EQ(report.runs[0].outcome.kind, OutcomeKind::kNothingToPatch);
  EXPECT_EQ(report.failedAt, 0u);
  EXPECT_EQ(Snapshot(Game()), before);
}

// A copy that fails in the second run ends the series there: the first
// stays applied with its complete receipt, the third is never run, and undo
// takes them back one at a time to the original bytes.
TEST_F(Series, AWriteFailureInTheSecondRunLeavesTheFirstInPlaceAndTheRestUnrun) {
  for (const auto& [name, shape] : kPatches) ASSERT_NO_FATAL_FAILURE(MakePatch(name, shape));
  const std::vector<Tree> expected = OneAfterAnother({"one"});
  const Tree original = Snapshot(Game(), false);
  FaultyFileSystem files;
  SeriesPlan series = PrepareSeries(Requests({"one", "two", "three"}), files);
  ASSERT_TRUE(series.Begins());
  std::vector<std::size_t> ran;
  SeriesReport report = Run(series, files, [&](std::size_t index) {
    ran.push_back(index);
    // The second run's first copy fails.
    if (index == 1) files.Arm(Call::kCopy, files.Count(Call::kCopy) + 1);
  });
  series.Close();
  EXPECT_TRUE(files.Fired());
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(report.runs.size(), 2u);
  EXPECT_EQ(report.failedAt, 1u);
  EXPECT_EQ(report.runs[0].outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(report.runs[1].outcome.kind, OutcomeKind::kGameFilesFailed) << OutcomeName(report.runs[1].outcome.kind);

  std::vector<ReceiptSummary> receipts = ListReceipts(Game(), NativeFiles());
  ASSERT_EQ(receipts.size(), 2u) << "the failed run changed files too, and keeps its own receipt";
  const ReceiptSummary& first = receipts.back();  // newest first
  EXPECT_TRUE(first.readable && first.receipt.complete) << "the first run's receipt is complete";

  UndoReport undone = UndoNewestRun(Game(), false, NativeFiles());
  ASSERT_EQ(undone.outcome, UndoReport::kUndone) << undone.failure;
  EXPECT_EQ(Snapshot(Game(), false), expected[1]) << "the first patch alone is in place";
  undone = UndoNewestRun(Game(), false, NativeFiles());
  ASSERT_EQ(undone.outcome, UndoReport::kUndone) << undone.failure;
  EXPECT_EQ(Snapshot(Game(), false), original);
  EXPECT_EQ(UndoNewestRun(Game(), false, NativeFiles()).outcome, UndoReport::kNothingToUndo);
}

}  // namespace
}  // namespace halvint::test
