// The checks a patch with a manifest makes before the first write, on games
// and patches made by the core's make: the right base, a game that has the
// patch already or is newer, a skipped patch, a patch folder that is not
// whole, and a patch without a manifest. A refused run leaves every byte and
// name under the game folder as it was.
#include "patch/patch_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "archive/archive_file.h"
#include "patch/make/make_patch.h"
#include "patch/run_execution.h"
#include "patch/run_preparation.h"
#include "patch/series.h"
#include "patch_fixture.h"
#include "support/archive_contents.h"
#include "support/faulty_file_system.h"
#include "support/game_shapes.h"

namespace fs = std::filesystem;

namespace halvint::test {
namespace {

// Every name under the game folder, folders with a '/' at their end, and
// every file's bytes; only the run log is left out.
std::map<std::string, Bytes> WholeTree(const std::string& game) {
  std::map<std::string, Bytes> tree;
  for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = Slashes(fs::relative(it->path(), game).string());
    if (name == ".halvint/halvint.log") continue;
    if (it->is_directory()) tree[name + "/"] = Bytes();
    else tree[name] = ReadFileBytes(it->path().string());
  }
  return tree;
}

// The keys an archive holds.
std::set<Bytes> ArchiveKeys(const std::string& path) {
  ArchiveFile archive(NativeFiles());
  bool opened = false;
  std::set<Bytes> keys;
  if (archive.OpenReadOnly(path.c_str(), opened, nullptr))
    for (const auto& entry : IndexEntries(archive.index)) keys.insert(entry.first);
  archive.Close();
  return keys;
}

// What is done to one game's archive, whatever handle reaches it: its opens,
// by the way each opens it (a probe for writing counting as an open for
// writing), the reads that bring its first record's header, which every
// walk over its records begins with, and its writes. refuse stands for the
// player's world: kAccessDenied, an archive marked read-only, refuses every
// open for writing; kSharingViolation, one the running game holds, every
// open but one that shares it.
class ArchiveWatch : public FileSystemWrapper {
 public:
  ArchiveWatch(FileSystem& target, std::string archive, std::int64_t firstRecord)
      : FileSystemWrapper(target), archive_(std::move(archive)), firstRecord_(firstRecord) {}
  FileHandle OpenExclusiveRead(const char* path) override {
    if (Ours(path) && refuse == OpenRefusal::kSharingViolation) return Refused(&readOpens);
    return Note(FileSystemWrapper::OpenExclusiveRead(path), path, &readOpens);
  }
  FileHandle OpenSharedRead(const char* path) override {
    return Note(FileSystemWrapper::OpenSharedRead(path), path, &readOpens);
  }
  FileHandle OpenExclusiveReadWrite(const char* path) override {
    if (Ours(path) && refuse != OpenRefusal::kNone) return Refused(&writeOpens);
    return Note(FileSystemWrapper::OpenExclusiveReadWrite(path), path, &writeOpens);
  }
  OpenRefusal LastOpenRefusal() override { return refused_ ? refuse : FileSystemWrapper::LastOpenRefusal(); }
  WriteAccess ProbeOpenForWriting(const char* path) override {
    if (Ours(path)) ++writeOpens;
    if (Ours(path) && refuse == OpenRefusal::kAccessDenied) return WriteAccess::kDenied;
    if (Ours(path) && refuse == OpenRefusal::kSharingViolation) return WriteAccess::kHeld;
    return FileSystemWrapper::ProbeOpenForWriting(path);
  }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    const std::int64_t reached = FileSystemWrapper::Seek(h, offset);
    if (handles_.count(h)) handles_[h] = reached;
    return reached;
  }
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    const bool read = FileSystemWrapper::Read(h, b, n, t);
    auto at = handles_.find(h);
    if (at != handles_.end()) {
      if (read && !within_ && at->second <= firstRecord_ && firstRecord_ < at->second + *t) ++walks;
      if (read) at->second += *t;
    }
    return read;
  }
  bool ReadAtInto(FileHandle h, std::int64_t offset, void* first, std::uint32_t firstSize, void* second,
                  std::uint32_t secondSize, std::uint32_t* t) override {
    // Where it reads through Seek and Read, they count for nothing.
    within_ = true;
    const bool read = FileSystemWrapper::ReadAtInto(h, offset, first, firstSize, second, secondSize, t);
    within_ = false;
    if (read && handles_.count(h) && offset <= firstRecord_ && firstRecord_ < offset + std::int64_t{*t}) ++walks;
    return read;
  }
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    if (handles_.count(h)) ++writes;
    return FileSystemWrapper::Write(h, b, n, t);
  }
  bool SetFileEnd(FileHandle h, std::int64_t length) override {
    if (handles_.count(h)) ++writes;
    return FileSystemWrapper::SetFileEnd(h, length);
  }
  void Close(FileHandle h) override {
    handles_.erase(h);
    FileSystemWrapper::Close(h);
  }

  int readOpens = 0, writeOpens = 0, walks = 0, writes = 0;
  OpenRefusal refuse = OpenRefusal::kNone;

 private:
  bool Ours(const char* path) const { return std::string(path) == archive_; }
  FileHandle Refused(int* opens) {
    ++*opens;
    refused_ = true;
    return kInvalidFileHandle;
  }
  FileHandle Note(FileHandle h, const char* path, int* opens) {
    refused_ = false;
    if (Ours(path)) {
      ++*opens;
      if (h != kInvalidFileHandle) handles_[h] = 0;
    }
    return h;
  }
  std::string archive_;
  std::int64_t firstRecord_;
  std::map<FileHandle, std::int64_t> handles_;
  bool within_ = false;
  bool refused_ = false;  // the last open was one refused here
};

// The name behind a path's last separator, of either kind.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

GameShape Version20() {
  GameShape g;
  g.archive.records = {MakeRecord(Key(1), 5, 1), MakeRecord(Key(2), 4, 2)};
  g.files = {{"New/a.txt", "a 2.0"}, {"New/b.txt", "b"}};
  return g;
}
GameShape Version21() {
  GameShape g = Version20();
  g.archive.records.push_back(MakeRecord(Key(3), 6, 3));
  g.files["New/a.txt"] = "a 2.1";
  return g;
}
GameShape Version22() {
  GameShape g = Version21();
  g.archive.records.push_back(MakeRecord(Key(4), 7, 4));
  g.files["New/a.txt"] = "a 2.2";
  g.files["New/c.txt"] = "c 2.2";
  return g;
}

class PatchChecks : public testing::Test {
 protected:
  void SetUp() override {
    WriteGame(dir, "v20", Version20());
    WriteGame(dir, "v21", Version21());
    WriteGame(dir, "v22", Version22());
    Make("v20", "v21", "p21", "2.0", "2.1");
    Make("v21", "v22", "p22", "2.1", "2.2");
  }
  void Make(const char* from, const char* to, const char* patch, const char* fromVersion, const char* toVersion) {
    MakeRequest request;
    request.oldGame = dir.Join(from);
    request.newGame = dir.Join(to);
    request.patchFolder = dir.Join(patch);
    request.name = "Zandrel";
    request.fromVersion = fromVersion;
    request.toVersion = toVersion;
    MadePatch made;
    ASSERT_TRUE(MakePatch(NativeFiles(), request, &made));
  }
  // A copy of a game for the player, changed as the case says.
  std::string Player(const char* version) {
    fs::copy(dir.Join(version), dir.Join("player"), fs::copy_options::recursive);
    return dir.Join("player");
  }

  TempDir dir;
};

struct CheckCase {
  const char* name;
  const char* game;   // the player's game before the run
  const char* patch;  // the patch folder
  std::function<void(const TempDir&)> prepare;
  bool ignoreBase;
  OutcomeKind outcome;
  std::string text;  // the final text, code page 936; empty for kDone
  const char* after;  // the game the player has after the run: a version, or nullptr for the game as it was
  // The loose file left alone and told as neither the base's nor the patch's; empty when none.
  const char* leftAlone;
};

void Damage(const TempDir& dir, const char* file) {
  Bytes bytes = ReadFileBytes(dir.Join(file));
  bytes[0] ^= 0x55;
  ASSERT_TRUE(WriteFileBytes(dir.Join(file), bytes));
}

// "更新完成!" is no text of a failure: the run ends done.
const CheckCase kCases[] = {
    {"RightBase", "v20", "p21", nullptr, false, OutcomeKind::kDone, "", "v21", ""},
    {"AlreadyApplied", "v21", "p21", nullptr, false, OutcomeKind::kDone, "", nullptr, ""},
    // a.txt is 2.2's: neither the base's nor the patch's, and never given 2.1's bytes.
    {"NewerGame", "v22", "p21", nullptr, false, OutcomeKind::kDone, "", nullptr, "a.txt"},
    {"SkippedPatch", "v20", "p22", nullptr, false, OutcomeKind::kWrongBase, WrongBaseText("2.1"), nullptr, ""},
    {"DamagedPatchFile", "v20", "p21", [](const TempDir& d) { Damage(d, "p21/a.txt"); }, false,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText("a.txt"), nullptr, ""},
    {"MissingPatchFile", "v20", "p21", [](const TempDir& d) { fs::remove(d.Join("p21/Data.tmp")); }, false,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText("Data.tmp"), nullptr, ""},
    {"ShortPatchFile", "v20", "p21", [](const TempDir& d) { fs::resize_file(d.Join("p21/Data.tmp"), 20); }, false,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText("Data.tmp"), nullptr, ""},
    // Data.tmp is held against the identity the scan takes of it, not read again.
    {"DamagedPatchRecords", "v20", "p21", [](const TempDir& d) { Damage(d, "p21/Data.tmp"); }, false,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText("Data.tmp"), nullptr, ""},
    {"DamagedManifest", "v20", "p21", [](const TempDir& d) { Damage(d, "p21/.halvint-patch/manifest"); }, false,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText(".halvint-patch\\manifest"), nullptr, ""},
    // Without a manifest nothing tells the base: 2.2's patch runs on 2.0 as every patch did.
    {"NoManifest", "v20", "p22", [](const TempDir& d) { fs::remove_all(d.Join("p22/.halvint-patch")); }, false,
     OutcomeKind::kDone, "", "", ""},
    {"IgnoreBaseOnAWrongBase", "v20", "p22", nullptr, true, OutcomeKind::kDone, "", "", ""},
    {"IgnoreBaseOnAnIncompletePatch", "v20", "p21", [](const TempDir& d) { Damage(d, "p21/a.txt"); }, true,
     OutcomeKind::kPatchIncomplete, PatchIncompleteText("a.txt"), nullptr, ""},
};

TEST_F(PatchChecks, EachCaseEndsWithItsTextAndLeavesTheGameAsItSays) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.Join("player"));
    fs::remove_all(dir.Join("p21"));
    fs::remove_all(dir.Join("p22"));
    Make("v20", "v21", "p21", "2.0", "2.1");
    Make("v21", "v22", "p22", "2.1", "2.2");
    const std::string game = Player(c.game);
    if (c.prepare) c.prepare(dir);
    const std::map<std::string, Bytes> before = WholeTree(game);

    FaultyFileSystem files;
    RunRequest request;
    request.gameDirectory = game;
    request.patchFolder = dir.Join(c.patch) + "/";
    request.ignoreBase = c.ignoreBase;
    std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
    ProgressState state;
    RunReport report = ExecuteRun(*plan, files, state);
    plan->patch->Close();
    EXPECT_EQ(files.OpenHandles(), 0);

    EXPECT_EQ(OutcomeName(report.outcome.kind), std::string(OutcomeName(c.outcome)));
    char text[kMessageSize];
    ASSERT_TRUE(FormatOutcome(report.outcome, text));
    EXPECT_EQ(std::string(text), c.text.empty() ? std::string("\xb8\xfc\xd0\xc2\xcd\xea\xb3\xc9!") : c.text);
    EXPECT_EQ(state.status.load(), c.text.empty() ? 100 : 2);

    const std::map<std::string, Bytes> after = WholeTree(game);
    if (c.after == nullptr) {
      EXPECT_EQ(after, before) << "nothing written but the log";
      // Not even the same bytes again: a game that has the patch gets no copy
      // of it. A run that goes ahead rewrites the archive's header as it was.
      if (c.outcome != OutcomeKind::kDone) {
        EXPECT_EQ(files.Count(Call::kWrite), 0);
      }
      EXPECT_EQ(files.Count(Call::kRename), 0);
    } else if (c.after[0] != '\0') {
      // The loose files and the archive's records of that version.
      EXPECT_EQ(ReadFileBytes(game + "/New/a.txt"), ReadFileBytes(dir.Join(std::string(c.after) + "/New/a.txt")));
      EXPECT_EQ(ArchiveKeys(game + "/New/Data/Data.zrk"), ArchiveKeys(dir.Join(std::string(c.after) + "/New/Data/Data.zrk")));
    } else {
      EXPECT_NE(after, before) << "the run went ahead";
    }

    std::string leftAlone;
    for (const PlannedCopy& copy : plan->looseFiles)
      if (copy.reason == CopyReason::kNotTheBase) leftAlone += NameOf(copy.to);
    EXPECT_EQ(leftAlone, c.leftAlone);
    fs::remove_all(game);
  }
}

// A file the player changed is replaced on the right base, as every run
// replaces it, and told.
TEST_F(PatchChecks, OnTheRightBaseAFileChangedByThePlayerIsReplacedAndTold) {
  const std::string game = Player("v20");
  ASSERT_TRUE(dir.Write("player/New/a.txt", "mine"));
  FaultyFileSystem files;
  RunRequest request;
  request.gameDirectory = game;
  request.patchFolder = dir.Join("p21") + "/";
  std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
  EXPECT_FALSE(plan->Refused());
  EXPECT_FALSE(plan->alreadyApplied);
  bool told = false;
  for (const PlannedCopy& copy : plan->looseFiles)
    if (NameOf(copy.to) == "a.txt") told = copy.notTheBase && copy.action == CopyAction::kReplace;
  EXPECT_TRUE(told);
  ProgressState state;
  EXPECT_EQ(ExecuteRun(*plan, files, state).outcome.kind, OutcomeKind::kDone);
  plan->patch->Close();
  EXPECT_EQ(ReadFileBytes(game + "/New/a.txt"), ReadFileBytes(dir.Join("v21/New/a.txt")));
}

// In a series the base is the game as the patches before leave it: 2.1's
// patch then 2.2's fit 2.0, and the other way round 2.2's is refused.
TEST_F(PatchChecks, ASeriesIsCheckedAgainstTheGameTheEarlierPatchesLeave) {
  const std::string game = Player("v20");
  const auto requests = [&](std::vector<const char*> patches) {
    std::vector<RunRequest> all;
    for (const char* patch : patches) {
      RunRequest request;
      request.gameDirectory = game;
      request.patchFolder = dir.Join(patch) + "/";
      all.push_back(request);
    }
    return all;
  };
  FaultyFileSystem files;
  {
    SeriesPlan series = PrepareSeries(requests({"p21", "p22"}), files);
    ASSERT_EQ(series.plans.size(), 2u);
    EXPECT_FALSE(series.plans[0]->Refused());
    EXPECT_FALSE(series.plans[1]->Refused()) << OutcomeName(series.plans[1]->refusal.kind);
    for (const auto& plan : series.plans) plan->patch->Close();
  }
  SeriesPlan reversed = PrepareSeries(requests({"p22", "p21"}), files);
  ASSERT_FALSE(reversed.plans.empty());
  EXPECT_EQ(reversed.plans[0]->refusal.kind, OutcomeKind::kWrongBase);
  for (const auto& plan : reversed.plans) plan->patch->Close();
  EXPECT_EQ(files.OpenHandles(), 0);
}

// A manifest that cannot be read whole, as a failed read leaves it, is no
// patch to trust: the run is refused naming it, and writes nothing.
TEST_F(PatchChecks, AManifestThatCannotBeReadRefusesTheRun) {
  const std::string game = Player("v20");
  const std::map<std::string, Bytes> before = WholeTree(game);
  FaultyFileSystem files;
  files.Arm(Call::kRead, 1);  // the first file read is the manifest
  RunRequest request;
  request.gameDirectory = game;
  request.patchFolder = dir.Join("p21") + "/";
  std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
  ProgressState state;
  RunReport report = ExecuteRun(*plan, files, state);
  plan->patch->Close();
  EXPECT_TRUE(files.Fired());
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(report.outcome, text));
  EXPECT_EQ(std::string(text), PatchIncompleteText(".halvint-patch\\manifest"));
  EXPECT_EQ(WholeTree(game), before);
  EXPECT_EQ(files.Count(Call::kWrite), 0);
  EXPECT_EQ(files.OpenHandles(), 0);
}

// The base's check asks the archive the plan opens for its merge: a run of a
// patch with a manifest walks the game's archive's records once, on the
// right base, on a game that has the patch and on a wrong base, which it
// refuses. It is read once, and opened once more, for writing without a
// walk, only where the run appends.
TEST_F(PatchChecks, ARunReadsTheArchiveOnce) {
  const struct {
    const char* game;
    const char* patch;
    OutcomeKind outcome;
    int writeOpens;
  } rows[] = {
      {"v20", "p21", OutcomeKind::kDone, 1},
      {"v21", "p21", OutcomeKind::kDone, 0},
      {"v20", "p22", OutcomeKind::kWrongBase, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.game) + " " + row.patch);
    for (bool receipt : {false, true}) {
      SCOPED_TRACE(receipt ? "with a receipt" : "without a receipt");
      fs::remove_all(dir.Join("player"));
      const std::string game = Player(row.game);
      // Each game's records begin behind the header and the record block header.
      ArchiveWatch files(NativeFiles(), game + "\\New\\Data\\Data.zrk", 48 + 12);
      RunRequest request;
      request.gameDirectory = game;
      request.patchFolder = dir.Join(row.patch) + "/";
      request.keepReceipt = receipt;
      std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
      EXPECT_EQ(files.walks, 1) << "planned";
      EXPECT_EQ(files.readOpens, 1) << "planned";
      EXPECT_EQ(files.writeOpens, row.writeOpens) << "planned";
      ProgressState state;
      EXPECT_EQ(ExecuteRun(*plan, files, state).outcome.kind, row.outcome);
      plan->patch->Close();
      EXPECT_EQ(files.walks, 1) << "run";
      EXPECT_EQ(files.readOpens, 1) << "run";
      EXPECT_EQ(files.writeOpens, row.writeOpens) << "run";
    }
  }
}

// A game that has the patch already is not written to: its archive is read,
// never opened for writing nor written, so that one marked read-only or
// held by the running game does not fail the run, which ends done as a run
// with nothing to append does. The run that has records to append is
// refused as before.
TEST_F(PatchChecks, AGameThatHasThePatchIsReadAlone) {
  const struct {
    const char* name;
    const char* game;
    OpenRefusal refuse;
    OutcomeKind outcome;
  } rows[] = {
      {"has the patch", "v21", OpenRefusal::kNone, OutcomeKind::kDone},
      {"has the patch, read-only", "v21", OpenRefusal::kAccessDenied, OutcomeKind::kDone},
      {"has the patch, held by the game", "v21", OpenRefusal::kSharingViolation, OutcomeKind::kDone},
      {"lacks it, read-only", "v20", OpenRefusal::kAccessDenied, OutcomeKind::kAccessDenied},
      {"lacks it, held by the game", "v20", OpenRefusal::kSharingViolation, OutcomeKind::kArchiveNotOpened},
  };
  for (const auto& row : rows) {
    for (bool receipt : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (receipt ? ", with a receipt" : ""));
      fs::remove_all(dir.Join("player"));
      const std::string game = Player(row.game);
      const std::string archive = game + "/New/Data/Data.zrk";
      const Bytes before = ReadFileBytes(archive);
      FaultyFileSystem faulty;
      ArchiveWatch files(faulty, game + "\\New\\Data\\Data.zrk", 48 + 12);
      files.refuse = row.refuse;
      RunRequest request;
      request.gameDirectory = game;
      request.patchFolder = dir.Join("p21") + "/";
      request.keepReceipt = receipt;
      std::unique_ptr<const RunPlan> plan = PrepareRun(request, files);
      ProgressState state;
      RunReport report = ExecuteRun(*plan, files, state);
      plan->patch->Close();
      EXPECT_EQ(OutcomeName(report.outcome.kind), std::string(OutcomeName(row.outcome)));
      EXPECT_EQ(ReadFileBytes(archive), before);
      EXPECT_EQ(files.writes, 0);
      EXPECT_EQ(faulty.OpenHandles(), 0);
      if (row.outcome == OutcomeKind::kDone) {
        EXPECT_TRUE(plan->alreadyApplied);
        EXPECT_EQ(files.writeOpens, 0) << "not even opened for writing";
        EXPECT_EQ(state.status.load(), 100);
        EXPECT_EQ(state.progress.load(), 100.0f);
        EXPECT_TRUE(state.message.Equals("")) << "the success text is the dialog's own";
        // Nothing of the game is written either; a receipt, written before
        // the run, is dropped again, since the run changed nothing.
        if (!receipt) EXPECT_EQ(faulty.Count(Call::kWrite), 0);
        else EXPECT_FALSE(fs::exists(game + "/.halvint/00000001.receipt"));
      }
    }
  }
}

}  // namespace
}  // namespace halvint::test
