// make: patches built from games written here, held against the records and
// files the test picks out itself, and applied to a copy of the old game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/faulty_file_system.h"
#include "support/game_shapes.h"
#include "support/manifest_bytes.h"

namespace fs = std::filesystem;

namespace halvint::test {
namespace {

using nlohmann::json;

// The record each key keeps in an archive: the last of equal keys.
std::map<KeyBytes, Bytes> KeptRecords(const Bytes& archive) {
  std::map<KeyBytes, Bytes> kept;
  for (const RawRecord& r : ReadRecords(archive, 60, GetU32(archive, 56))) kept[r.key] = r.bytes;
  return kept;
}

Bytes Record(const RecordShape& shape) {
  Bytes b;
  PutRecord(b, shape);
  return b;
}

GameShape EmptyGame() {
  GameShape g;
  g.archive.fileInfoData = Bytes(3, 0x5A);
  return g;
}

// A random pair of games that a patch can join without loss: the new one
// keeps or drops the old one's records, adds records of new keys (some more
// than once), and keeps, changes, adds or drops files in folders both have.
void RandomGames(std::mt19937_64& random, GameShape* old, GameShape* fresh) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto record = [&](std::uint8_t first) {
    RecordShape r = MakeRecord(Key(first, static_cast<std::uint8_t>(pick(3))), 1 + pick(300),
                              static_cast<std::uint8_t>(pick(256)));
    r.opaque[0] = static_cast<std::uint8_t>(pick(256));
    return r;
  };
  int oldCount = 1 + pick(40);
  for (int i = 0; i < oldCount; ++i) old->archive.records.push_back(record(static_cast<std::uint8_t>(pick(64))));
  // The records the old archive keeps, by key.
  std::map<Bytes, RecordShape> kept;
  for (const RecordShape& r : old->archive.records) kept[r.key] = r;
  // Records of one key stay in their order, the one the index keeps last;
  // the keys come in any order.
  std::vector<std::vector<RecordShape>> groups;
  for (const auto& [key, r] : kept) {
    int fate = pick(10);
    if (fate < 2) continue;  // dropped: the player keeps it
    groups.emplace_back();
    if (fate == 2) {  // an earlier copy the index passes over
      groups.back().push_back(record(key[0]));
      groups.back().back().key = key;
    }
    groups.back().push_back(r);
  }
  int newCount = pick(30);
  for (int i = 0; i < newCount; ++i) {
    groups.push_back({record(static_cast<std::uint8_t>(0x40 + pick(0xC0)))});
    if (pick(5) == 0) groups.back().push_back(record(groups.back().back().key[0]));
    groups.back().back().key = groups.back().front().key;
  }
  if (groups.empty()) groups.push_back({record(0xFF)});
  std::shuffle(groups.begin(), groups.end(), random);
  for (const auto& group : groups)
    fresh->archive.records.insert(fresh->archive.records.end(), group.begin(), group.end());
  fresh->archive.fileInfoData = Bytes(1 + pick(40), 0x5A);

  const char* paths[] = {"New/a.txt", "New/b.ini", "New/Sub/c.txt", "New/Sub/d.bin", "New/Data/e.txt",
                         "New/Sub/Deep/f.txt"};
  old->folders = fresh->folders = {"New/Sub/Deep"};
  for (const char* path : paths) {
    std::string text = std::string(path) + " " + std::to_string(pick(1000));
    int fate = pick(4);  // 0: only old, 1: only new, 2: both the same, 3: both, changed
    if (fate != 1) old->files[path] = text;
    if (fate == 1 || fate == 2) fresh->files[path] = text;
    if (fate == 3) fresh->files[path] = text + (pick(2) ? "!" : "");  // changed, sometimes in size only
  }
  if (pick(2)) fresh->files["Zandrel.exe"] = "launcher";
  if (pick(2)) {
    old->files["AutoUpdate.bin"] = "updater";
    if (pick(2)) fresh->files["AutoUpdate.bin"] = "updater";
  }
}

TEST(MakeRoundTrip, ApplyingThePatchToTheOldGameGivesTheNewOne) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    TempDir dir;
    GameShape oldGame = EmptyGame(), newGame = EmptyGame();
    RandomGames(random, &oldGame, &newGame);
    WriteGame(dir, "old", oldGame);
    WriteGame(dir, "new", newGame);
    const Bytes oldArchive = ReadFileBytes(dir.Join("old/New/Data/Data.zrk"));
    const Bytes newArchive = ReadFileBytes(dir.Join("new/New/Data/Data.zrk"));

    ToolRun make = RunHalvint({"make", "--json", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out",
                               dir.Join("patch")});
    ASSERT_EQ(make.code, 0) << make.err << make.out;
    json report = json::parse(make.out);
    EXPECT_TRUE(report["conflicts"].empty());
    EXPECT_TRUE(report["undeliverable"].empty());

    // Data.tmp: the new archive's kept record of every key the old one
    // lacks, in ascending key order, as the test reads them itself.
    std::map<KeyBytes, Bytes> oldKept = KeptRecords(oldArchive), newKept = KeptRecords(newArchive);
    Bytes expected;
    std::size_t added = 0;
    json listed = json::array();
    for (const auto& [key, bytes] : newKept)
      if (!oldKept.count(key)) {
        listed.push_back({{"key", Hex(key)}, {"length", bytes.size() - 32}, {"offset", expected.size()}});
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        ++added;
      }
    EXPECT_EQ(report["records"], listed);
    EXPECT_EQ(report["recordsAdded"], added);
    EXPECT_EQ(report["recordBytes"], expected.size());
    if (added == 0) {
      EXPECT_FALSE(fs::exists(dir.Join("patch/Data.tmp")));
    } else {
      EXPECT_EQ(ReadFileBytes(dir.Join("patch/Data.tmp")), expected);
    }

    // Applied to a copy of the old game.
    fs::copy(dir.Join("old"), dir.Join("player"), fs::copy_options::recursive);
    ToolRun apply = RunHalvint({"apply", "--game-dir", dir.Join("player"), "--patch-dir", dir.Join("patch")});
    ASSERT_EQ(apply.code, 0) << apply.err;
    const Bytes result = ReadFileBytes(dir.Join("player/New/Data/Data.zrk"));
    std::size_t oldEnd = EndOfRecords(oldGame.archive);
    ASSERT_GE(result.size(), oldEnd);
    // Behind the 48-byte header and the 12-byte record block header, which
    // the merge rewrites.
    EXPECT_TRUE(std::equal(oldArchive.begin() + 60, oldArchive.begin() + static_cast<long>(oldEnd), result.begin() + 60))
        << "the old records stay as they were";
    std::map<KeyBytes, Bytes> want = oldKept;
    for (const auto& [key, bytes] : newKept) want[key] = bytes;
    EXPECT_EQ(KeptRecords(result), want);

    // Files: the new game's, and the old one's that the new game lacks.
    std::map<std::string, Bytes> wantFiles = FilesBelow(dir.Join("old"));
    for (const auto& [path, bytes] : FilesBelow(dir.Join("new")))
      if (path != "New/Data/Data.zrk") wantFiles[path] = bytes;
    std::map<std::string, Bytes> gotFiles = FilesBelow(dir.Join("player"));
    gotFiles.erase("New/Data/Data.zrk");
    wantFiles.erase("New/Data/Data.zrk");
    // A fixed copy the old game has is never replaced; the games here agree on it or the new one lacks it.
    EXPECT_EQ(gotFiles, wantFiles);

    ToolRun plan = RunHalvint({"plan", "--json", "--game-dir", dir.Join("player"), "--patch-dir", dir.Join("patch")});
    ASSERT_EQ(plan.code, 0) << plan.err;
    json again = json::parse(plan.out);
    EXPECT_TRUE(again["append"].empty()) << "a second run appends nothing";
    EXPECT_TRUE(again["keptArchiveDiffers"].empty()) << "every key holds the patch's own record";
    // The patch is in the game already: a file that holds its bytes is not written again.
    for (const json& file : again["looseFiles"]) {
      EXPECT_EQ(file.value("action", ""), "skip") << file;
      EXPECT_EQ(file.value("reason", ""), "the patch is in the game already, and this file holds its bytes") << file;
    }

    // Taken back: the old game, byte for byte, archive included.
    ToolRun undo = RunHalvint({"undo", "--game-dir", dir.Join("player")});
    ASSERT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(FilesBelow(dir.Join("player")), FilesBelow(dir.Join("old")));
    EXPECT_EQ(RunHalvint({"undo", "--game-dir", dir.Join("player")}).code, 2) << "nothing left to take back";
  }
}

// The smallest pair of games: one shared record and one new; a folder Sub
// both have. Each case adds what a patch cannot deliver.
struct RefusalCase {
  const char* name;
  void (*twist)(GameShape& old, GameShape& fresh);
  const char* field;  // "conflicts" or "undeliverable"
  const char* item;   // the key or the path listed
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

GameShape BaseGame() {
  GameShape g;
  g.archive.records = {MakeRecord(Key(0x20), 5, 1)};
  g.files = {{"New/a.txt", "a"}};
  g.folders = {"New/Sub"};
  return g;
}

const RefusalCase kRefusals[] = {
    {"DataDiffers", [](GameShape&, GameShape& n) { n.archive.records[0].dataByte = 9; }, "conflicts",
     "20000000000000000000000000000000"},
    {"LengthDiffers", [](GameShape&, GameShape& n) { n.archive.records[0].length = 8; }, "conflicts",
     "20000000000000000000000000000000"},
    {"OpaqueBytesDiffer", [](GameShape&, GameShape& n) { n.archive.records[0].opaque[3] = 0; }, "conflicts",
     "20000000000000000000000000000000"},
    {"MissingFolder", [](GameShape&, GameShape& n) { n.files["New/Extra/c.txt"] = "c"; }, "undeliverable",
     "New/Extra/c.txt"},
    {"ExcludedName", [](GameShape&, GameShape& n) { n.files["New/Sub/DATA.TMP"] = "d"; }, "undeliverable",
     "New/Sub/DATA.TMP"},
    {"DotFolder",
     [](GameShape& o, GameShape& n) {
       o.folders.insert("New/.cache");
       n.files["New/.cache/x.txt"] = "x";
     },
     "undeliverable", "New/.cache/x.txt"},
    {"FolderInTheWay",
     [](GameShape& o, GameShape& n) {
       o.folders.insert("New/thing");
       n.files["New/thing"] = "t";
     },
     "undeliverable", "New/thing"},
    {"FixedCopyDiffers",
     [](GameShape& o, GameShape& n) {
       o.files["AutoUpdate.bin"] = "old updater";
       n.files["AutoUpdate.bin"] = "new updater";
     },
     "undeliverable", "AutoUpdate.bin"},
};

class MakeRefusal : public testing::TestWithParam<RefusalCase> {};
INSTANTIATE_TEST_SUITE_P(Kinds, MakeRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_P(MakeRefusal, NothingIsWrittenUnlessAllowedAndTheLossIsListed) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  GameShape old = BaseGame(), fresh = BaseGame();
  fresh.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
  c.twist(old, fresh);
  WriteGame(dir, "old", old);
  WriteGame(dir, "new", fresh);
  ASSERT_TRUE(dir.MakeDir("out"));
  ASSERT_TRUE(dir.MakeDir("out/patch"));  // empty: it may be used

  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "--allow-conflicts" : "refused");
    std::vector<std::string> args{"make", "--json", "--from", dir.Join("old"), "--to", dir.Join("new"),
                                  "--out", dir.Join("out/patch")};
    if (allow) args.push_back("--allow-conflicts");
    ToolRun run = RunHalvint(args);
    json report = json::parse(run.out);
    std::vector<std::string> listed;
    for (const json& item : report[c.field]) 
      listed.push_back(item.contains("key") ? item["key"].get<std::string>() : Slashes(item["path"]));
    EXPECT_EQ(listed, std::vector<std::string>{c.item});
    if (std::string(c.field) == "conflicts") {
      const json& conflict = report["conflicts"][0];
      EXPECT_EQ(conflict["oldLength"], old.archive.records[0].length);
      EXPECT_EQ(conflict["newLength"], fresh.archive.records[0].length);
    }
    if (!allow) {
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(report["written"], false);
      EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
      EXPECT_TRUE(fs::is_empty(dir.Join("out/patch")));
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Join("out")), fs::directory_iterator()), 1)
          << "nothing beside it either";
      continue;
    }
    EXPECT_EQ(run.code, 0) << run.err;
    // The record that can be delivered, and no file that cannot.
    EXPECT_EQ(ReadFileBytes(dir.Join("out/patch/Data.tmp")), Record(MakeRecord(Key(0x30), 3, 7)));
    std::map<std::string, Bytes> files = FilesBelow(dir.Join("out/patch"));
    files.erase("Data.tmp");
    files.erase(".halvint-patch/manifest");  // the patch's own, never copied into the game
    EXPECT_TRUE(files.empty()) << files.begin()->first;
  }
}

TEST(MakeInformation, FilesTheNewGameLacksAreListedNotRefused) {
  TempDir dir;
  GameShape old = BaseGame(), fresh = BaseGame();
  old.files["New/Sub/gone.txt"] = "g";
  old.files["Zandrel.exe"] = "launcher";
  fresh.files["New/a.txt"] = "a, changed";
  WriteGame(dir, "old", old);
  WriteGame(dir, "new", fresh);
  ToolRun run = RunHalvint({"make", "--json", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out",
                            dir.Join("patch"), "--installer", dir.Join("old/Zandrel.exe")});
  ASSERT_EQ(run.code, 0) << run.err;
  json report = json::parse(run.out);
  std::vector<std::string> removed;
  for (const json& path : report["removedFiles"]) removed.push_back(Slashes(path));
  EXPECT_EQ(removed, (std::vector<std::string>{"New/Sub/gone.txt", "Zandrel.exe"}));
  ASSERT_EQ(report["files"].size(), 1u);
  EXPECT_EQ(Slashes(report["files"][0]["path"]), "New/a.txt");
  EXPECT_EQ(report["files"][0]["action"], "replace");
  EXPECT_EQ(report["files"][0]["bytes"], 10);
  EXPECT_EQ(report["recordsAdded"], 0);
  EXPECT_EQ(report["archiveGrowth"], 0);
  // The changed file and the installer; no records, so no Data.tmp. The
  // manifest lists both, the changed file with the old game's hash beside
  // its own, and needs the one key of the archive, which the patch does not
  // bring.
  const Bytes changed{'a', ',', ' ', 'c', 'h', 'a', 'n', 'g', 'e', 'd'};
  const Bytes installer{'l', 'a', 'u', 'n', 'c', 'h', 'e', 'r'};
  ManifestShape manifest;
  manifest.files = {{"a.txt", changed, Bytes{'a'}}, {4, "Halvint.exe", installer}};
  manifest.keys = {Key(0x20)};
  std::map<std::string, Bytes> want{
      {"a.txt", changed}, {"Halvint.exe", installer}, {".halvint-patch/manifest", ManifestBytes(manifest)}};
  EXPECT_EQ(FilesBelow(dir.Join("patch")), want);
}

TEST(MakeSummary, CountsAndGrowthAsAPlayerWillSeeThem) {
  TempDir dir;
  GameShape old = BaseGame(), fresh = BaseGame();
  old.archive.fileInfoData = Bytes(9, 1);
  fresh.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
  fresh.archive.records.push_back(MakeRecord(Key(0x01), 10, 7));
  fresh.files["New/Sub/n.txt"] = "new";
  fresh.files["Zandrel.exe"] = "launcher";
  WriteGame(dir, "old", old);
  WriteGame(dir, "new", fresh);
  ToolRun run = RunHalvint({"make", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out", dir.Join("patch")});
  ASSERT_EQ(run.code, 0) << run.err;
  // Old archive: 48 + 12 + (32 + 5) records, then 20 + 9 of file-info block:
  // 126 bytes. The merge adds 35 + 42 bytes in front of the block.
  for (const char* line : {"records added:        2 (77 bytes with their headers)\n",
                           "loose files:          1 (1 new, 0 replacing the old game's)\n",
                           "fixed copies:         Zandrel.exe\n", "conflicts:            0\n",
                           "undeliverable files:  0\n", "archive growth:       77 bytes (126 to 203)\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  // Ascending keys: 01 before 30.
  Bytes want = Record(MakeRecord(Key(0x01), 10, 7));
  Bytes second = Record(MakeRecord(Key(0x30), 3, 7));
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(ReadFileBytes(dir.Join("patch/Data.tmp")), want);
  EXPECT_EQ(ReadFileBytes(dir.Join("patch/Sub/n.txt")), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ReadFileBytes(dir.Join("patch/Zandrel.exe")), (Bytes{'l', 'a', 'u', 'n', 'c', 'h', 'e', 'r'}));
}

// plan from the author's side: which loose files are there already, and
// which present keys hold another record than the patch's.
TEST(PlanMarks, SameFilesAndRecordsTheArchiveKeepsAreMarked) {
  TempDir dir;
  GameShape game = BaseGame();
  game.archive.records = {MakeRecord(Key(0x01), 4, 1), MakeRecord(Key(0x02), 6, 2), MakeRecord(Key(0x03), 8, 3)};
  game.files["New/b.txt"] = "b";
  WriteGame(dir, "game", game);
  Bytes patch;
  PutRecord(patch, MakeRecord(Key(0x01), 4, 1));  // the archive's own
  PutRecord(patch, MakeRecord(Key(0x02), 9, 2));  // another length
  RecordShape opaque = MakeRecord(Key(0x03), 8, 3);
  opaque.opaque[0] = 0;                             // other header bytes only
  PutRecord(patch, opaque);
  PutRecord(patch, MakeRecord(Key(0x04), 5, 4));  // new
  ASSERT_TRUE(dir.MakeDir("patch"));
  ASSERT_TRUE(WriteFileBytes(dir.Join("patch/Data.tmp"), patch));
  ASSERT_TRUE(dir.Write("patch/a.txt", "a"));        // the game's bytes
  ASSERT_TRUE(dir.Write("patch/b.txt", "B"));        // other bytes
  ASSERT_TRUE(dir.Write("patch/c.txt", "c"));        // new

  ToolRun run = RunHalvint({"plan", "--json", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")});
  ASSERT_EQ(run.code, 0) << run.err;
  json plan = json::parse(run.out);
  EXPECT_EQ(plan["keptArchiveDiffers"],
            json::array({{{"key", "02000000000000000000000000000000"}, {"patchLength", 9}, {"archiveLength", 6}},
                         {{"key", "03000000000000000000000000000000"}, {"patchLength", 8}, {"archiveLength", 8}}}));
  std::map<std::string, bool> same;
  for (const json& file : plan["looseFiles"])
    same[fs::path(Slashes(file["source"])).filename().string()] = file.value("same", false);
  EXPECT_EQ(same, (std::map<std::string, bool>{{"a.txt", true}, {"b.txt", false}, {"c.txt", false}}));

  ToolRun text = RunHalvint({"plan", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")});
  EXPECT_NE(text.out.find("kept: archive differs  02000000000000000000000000000000"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("a.txt  (same: the destination holds these bytes already)"), std::string::npos)
      << text.out;
}

// A write that fails half-way is told with its reason and leaves no patch;
// every kind of failed call is the core's (tests/patch/make).
TEST(MakeFaults, AFailedWriteIsToldAndLeavesNoPatchBehind) {
  TempDir dir;
  GameShape old = BaseGame(), fresh = BaseGame();
  fresh.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
  fresh.files["New/Sub/n.txt"] = "new";
  WriteGame(dir, "old", old);
  WriteGame(dir, "new", fresh);
  ASSERT_TRUE(dir.MakeDir("out"));
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    FaultyFileSystem faulty;
    faulty.Arm(Call::kFlush, 1);
    ToolRun run;
    {
      std::vector<std::string> args{"make", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out",
                                    dir.Join("out/patch")};
      if (json) args.push_back("--json");
      run = RunHalvint(faulty, args);
    }
    EXPECT_TRUE(faulty.Fired());
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("halvint: cannot write "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Data.tmp to the disk; nothing was written\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("patch written to"), std::string::npos) << run.out;
    if (json) {
      EXPECT_EQ(json::parse(run.out)["written"], false);
    }
    EXPECT_TRUE(fs::is_empty(dir.Join("out"))) << "neither the patch nor a partial folder";
    EXPECT_EQ(faulty.OpenHandles(), 0);
  }
  // And with nothing in the way, the same make succeeds.
  ToolRun run = RunHalvint({"make", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out", dir.Join("out/patch")});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.Join("out/patch/Sub/n.txt")), (Bytes{'n', 'e', 'w'}));
}

TEST(MakeErrors, ClearRefusalsBeforeAnythingIsWritten) {
  TempDir dir;
  GameShape game = BaseGame();
  WriteGame(dir, "old", game);
  WriteGame(dir, "new", game);
  WriteGame(dir, "broken", game);
  Bytes archive = ReadFileBytes(dir.Join("broken/New/Data/Data.zrk"));
  SetU32(archive, 60 + 28, 0);  // the record's length
  ASSERT_TRUE(WriteFileBytes(dir.Join("broken/New/Data/Data.zrk"), archive));
  ASSERT_TRUE(dir.MakeDir("full"));
  ASSERT_TRUE(dir.Write("full/keep.txt", "k"));
  ASSERT_TRUE(dir.Write("file", "f"));
  std::string old = dir.Join("old"), fresh = dir.Join("new");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--from", old, "--to", fresh, "--out", dir.Join("full")}, 2, "is not empty"},
      {{"--from", old, "--to", fresh, "--out", dir.Join("file")}, 2, "is no folder"},
      {{"--from", old, "--to", fresh, "--out", dir.Join("old/New/patch")}, 2, "lies inside the game folder"},
      {{"--from", old, "--to", fresh, "--out", dir.Join("new")}, 2, "lies inside the game folder"},
      {{"--from", old, "--to", fresh, "--out", dir.Join("no/such/patch")}, 2, "does not exist"},
      {{"--from", dir.Join("missing"), "--to", fresh, "--out", dir.Join("p")}, 2, "does not exist"},
      {{"--from", old, "--to", dir.Join("broken"), "--out", dir.Join("p")}, 2, "length is not greater than 0"},
      {{"--from", old, "--to", dir.Join("full"), "--out", dir.Join("p")}, 2, "cannot open the new game's archive"},
      {{"--from", old, "--to", fresh, "--out", dir.Join("p"), "--installer", dir.Join("none.exe")}, 2,
       "is not a file"},
      {{"--from", old, "--to", dir.Join("old") + "/", "--out", dir.Join("p")}, 2, "the same folder"},
      {{"--to", fresh, "--out", dir.Join("p")}, 64, "--from"},
  };
  auto before = FilesBelow(dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> args{"make"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = RunHalvint(args);
    EXPECT_EQ(run.code, c.code) << c.args.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(FilesBelow(dir.path()), before);
  EXPECT_FALSE(fs::exists(dir.Join("p")));
}

}  // namespace
}  // namespace halvint::test
