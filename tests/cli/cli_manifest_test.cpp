// A patch's manifest through the tool: make's labels and warnings, list of
// a patch folder, and verify --patch-dir naming a patch folder whose files
// differ from its manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/game_shapes.h"

namespace fs = std::filesystem;

namespace halvint::test {
namespace {

using nlohmann::json;

// The separator the tool shows between names.
#ifdef _WIN32
const std::string kShownSeparator = "\\";
#else
const std::string kShownSeparator = "/";
#endif

// An old game and a new one that keeps key 20, drops 21 and adds 30, a
// loose file and the launcher; the patch between them, made with labels.
class ManifestThroughTheTool : public testing::Test {
 protected:
  static GameShape OldGame() {
    GameShape g;
    g.archive.records = {MakeRecord(Key(0x20), 5, 1), MakeRecord(Key(0x21), 4, 2)};
    g.files = {{"New/a.txt", "a"}};
    g.folders = {"New/Sub"};
    return g;
  }
  static GameShape NewGame() {
    GameShape g;
    g.archive.records = {MakeRecord(Key(0x20), 5, 1), MakeRecord(Key(0x30), 3, 7)};
    g.files = {{"New/a.txt", "a, changed"}, {"New/Sub/n.txt", "new"}, {"Zandrel.exe", "launcher"}};
    return g;
  }
  void SetUp() override {
    WriteGame(dir, "old", OldGame());
    WriteGame(dir, "new", NewGame());
    // The player's game: the old one, patched below.
    WriteGame(dir, "game", OldGame());
  }

  ToolRun Make(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"make", "--from", dir.Join("old"), "--to", dir.Join("new"), "--out",
                                  dir.Join("patch"), "--name", "Autumn", "--from-version", "2.0", "--to-version",
                                  "2.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHalvint(args);
  }
  ToolRun Verify(bool asJson) {
    std::vector<std::string> args{"verify", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")};
    if (asJson) args.push_back("--json");
    return RunHalvint(args);
  }

  TempDir dir;
};

TEST_F(ManifestThroughTheTool, MakeWarnsOfAnUncleanBaseAndStillWrites) {
  ASSERT_TRUE(dir.MakeDir("old/.halvint"));
  ASSERT_TRUE(dir.Write("old/.halvint/00000001.receipt", "r"));
  ToolRun run = Make({"--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report["written"], true);
  ASSERT_EQ(report["warnings"].size(), 2u) << run.out;
  EXPECT_EQ(report["warnings"][0]["warning"], "old-keys-removed");
  EXPECT_EQ(report["warnings"][0]["count"], 1);
  EXPECT_EQ(report["warnings"][1]["warning"], "old-game-has-receipts");
  EXPECT_EQ(report["warnings"][1]["count"], 1);
  EXPECT_NE(run.err.find("halvint: warning: the old game's archive holds 1 key that the new one lacks"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("halvint: warning: the old game holds 1 receipt of patch runs in its .halvint folder"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(dir.Join("patch/.halvint-patch/manifest")));
}

TEST_F(ManifestThroughTheTool, ListOfAPatchFolderShowsItsManifest) {
  ASSERT_EQ(Make().code, 0);
  ToolRun text = RunHalvint({"list", dir.Join("patch")});
  ASSERT_EQ(text.code, 0) << text.err;
  // a.txt, Sub/n.txt, Zandrel.exe and Data.tmp; key 20 is taken for granted.
  EXPECT_EQ(text.out, "patch folder:   " + dir.Join("patch") +
                          "\npatch name:     Autumn\nversions:       2.0 to 2.1\n"
                          "manifest:       4 files, 1 key needed in the game's archive\n");
  ToolRun run = RunHalvint({"list", "--json", dir.Join("patch")});
  ASSERT_EQ(run.code, 0) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report["kind"], "patch-folder");
  EXPECT_EQ(report["manifest"],
            (json{{"state", "read"}, {"name", "Autumn"}, {"fromVersion", "2.0"}, {"toVersion", "2.1"}, {"files", 4},
                  {"neededKeys", 1}, {"filesChecked", 4}, {"unlisted", json::array()}}));

  // A folder without one, as every patch made before.
  fs::remove_all(dir.Join("patch/.halvint-patch"));
  text = RunHalvint({"list", dir.Join("patch")});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "patch folder:   " + dir.Join("patch") + "\nmanifest:       none\n");
}

TEST_F(ManifestThroughTheTool, VerifyShowsTheManifestOfAPatchInPlace) {
  ASSERT_EQ(Make().code, 0);
  ASSERT_EQ(RunHalvint({"apply", "--quiet", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")}).code, 0);
  ToolRun text = Verify(false);
  EXPECT_EQ(text.code, 0) << text.out << text.err;
  EXPECT_EQ(text.out.rfind("patch name:     Autumn\nversions:       2.0 to 2.1\n"
                           "manifest:       4 files, 1 key needed in the game's archive\n", 0),
            0u)
      << text.out;
  EXPECT_NE(text.out.find("the patch is in place"), std::string::npos) << text.out;
  json report = json::parse(Verify(true).out);
  EXPECT_EQ(report["inPlace"], true);
  EXPECT_EQ(report["manifest"]["name"], "Autumn");
  EXPECT_EQ(report["manifest"]["filesChecked"], 4);
}

TEST_F(ManifestThroughTheTool, VerifyNamesAShortAMissingAndAChangedPatchFile) {
  ASSERT_EQ(Make().code, 0);
  ASSERT_EQ(RunHalvint({"apply", "--quiet", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")}).code, 0);
  ASSERT_TRUE(dir.Write("patch/a.txt", "a, chang"));    // cut short
  fs::remove(dir.Join("patch/Zandrel.exe"));             // missing
  ASSERT_TRUE(dir.Write("patch/Sub/n.txt", "NEW"));      // changed
  ToolRun text = Verify(false);
  EXPECT_EQ(text.code, 2) << text.out;
  EXPECT_NE(text.out.find("a.txt: in the patch folder shorter than its manifest lists it\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Sub" + kShownSeparator + "n.txt: in the patch folder differs from its manifest\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Zandrel.exe: missing from the patch folder\n"), std::string::npos) << text.out;

  json report = json::parse(Verify(true).out);
  EXPECT_EQ(report["inPlace"], false);
  EXPECT_EQ(report["exitCode"], 2);
  std::map<std::string, std::string> reasons;
  for (const json& d : report["differences"])
    if (d.contains("path")) reasons[Slashes(d["path"])] += d["reason"].get<std::string>() + ";";
  EXPECT_EQ(reasons["a.txt"], "in the patch folder shorter than its manifest lists it;") << report.dump();
  EXPECT_EQ(reasons["Sub/n.txt"], "in the patch folder differs from its manifest;") << report.dump();
  EXPECT_EQ(reasons["Zandrel.exe"], "missing from the patch folder;") << report.dump();
}

TEST_F(ManifestThroughTheTool, VerifyNamesADamagedManifest) {
  ASSERT_EQ(Make().code, 0);
  ASSERT_EQ(RunHalvint({"apply", "--quiet", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")}).code, 0);
  Bytes manifest = ReadFileBytes(dir.Join("patch/.halvint-patch/manifest"));
  manifest[3] = 'X';
  ASSERT_TRUE(WriteFileBytes(dir.Join("patch/.halvint-patch/manifest"), manifest));
  ToolRun text = Verify(false);
  EXPECT_EQ(text.code, 2) << text.out;
  EXPECT_NE(text.out.find("manifest:       damaged: its magic is not HVPMANIF (at offset 0)\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(".halvint-patch" + kShownSeparator +
                          "manifest: patch manifest damaged (its magic is not HVPMANIF (at offset 0))\n"),
            std::string::npos)
      << text.out;
  json report = json::parse(Verify(true).out);
  EXPECT_EQ(report["manifest"]["state"], "damaged");
  EXPECT_EQ(report["exitCode"], 2);
  ToolRun list = RunHalvint({"list", dir.Join("patch")});
  EXPECT_EQ(list.code, 2) << "a damaged manifest is no listing";
}

// A real run of the tool: the patch refused on a game it was not made from,
// with its text and status, the game untouched; then run on the right one.
TEST_F(ManifestThroughTheTool, ApplyRefusesAWrongBaseAndRunsOnTheRightOne) {
  ASSERT_EQ(Make().code, 0);
  GameShape other;  // lacks key 20, which the patch needs
  other.archive.records = {MakeRecord(Key(0x21), 4, 2)};
  other.files = {{"New/a.txt", "a"}};
  WriteGame(dir, "other", other);
  const auto before = FilesBelow(dir.Join("other"));
  ToolRun wrong = RunHalvint({"apply", "--game-dir", dir.Join("other"), "--patch-dir", dir.Join("patch")});
  EXPECT_EQ(wrong.code, 2);
  // "此补丁不适用于当前游戏版本，请先安装版本2.0的补丁!" in code page 936, as the tests' terminal takes it.
  const std::string text =
      "\xb4\xcb\xb2\xb9\xb6\xa1\xb2\xbb\xca\xca\xd3\xc3\xd3\xda\xb5\xb1\xc7\xb0\xd3\xce\xcf\xb7\xb0\xe6\xb1\xbe\xa3\xac"
      "\xc7\xeb\xcf\xc8\xb0\xb2\xd7\xb0\xb0\xe6\xb1\xbe" "2.0" "\xb5\xc4\xb2\xb9\xb6\xa1!";
  EXPECT_NE(wrong.err.find(text + "\n"), std::string::npos) << wrong.err;
  EXPECT_EQ(FilesBelow(dir.Join("other")), before);
  // The log names the manifest and the check that refused.
  ToolRun log = RunHalvint({"log", "--game-dir", dir.Join("other")});
  EXPECT_NE(log.out.find("\nmanifest: Autumn, from version 2.0 to 2.1\n"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("\nbefore the first write: refused: wrong-base (2.0)\n"), std::string::npos) << log.out;
  // A file the manifest does not list is named, and is no failure.
  ASSERT_TRUE(dir.Write("patch/notes.txt", "n"));
  ToolRun shown = RunHalvint({"plan", "--json", "--game-dir", dir.Join("other"), "--patch-dir", dir.Join("patch")});
  EXPECT_EQ(json::parse(shown.out)["refusal"], "wrong-base") << shown.out;
  EXPECT_EQ(json::parse(shown.out)["unlisted"], json::array({"notes.txt"})) << shown.out;

  ToolRun ignored = RunHalvint({"plan", "--ignore-base", "--game-dir", dir.Join("other"), "--patch-dir", dir.Join("patch")});
  EXPECT_NE(ignored.err.find("--ignore-base"), std::string::npos) << ignored.err;

  ToolRun right = RunHalvint({"apply", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")});
  EXPECT_EQ(right.code, 0) << right.err;
  EXPECT_EQ(FilesBelow(dir.Join("game"))["New/a.txt"], FilesBelow(dir.Join("new"))["New/a.txt"]);

  // Once more, with a.txt changed by the player since: the game has the
  // patch, and the file is left alone and named.
  ASSERT_TRUE(dir.Write("game/New/a.txt", "mine"));
  ToolRun again = RunHalvint({"plan", "--json", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")});
  const json planned = json::parse(again.out);
  EXPECT_EQ(planned["alreadyApplied"], true) << again.out;
  bool leftAlone = false;
  for (const json& file : planned["looseFiles"])
    if (file["destination"].get<std::string>().size() >= 5 &&
        file["destination"].get<std::string>().compare(file["destination"].get<std::string>().size() - 5, 5, "a.txt") == 0)
      leftAlone = file["action"] == "skip" &&
                  file["reason"] == "the patch is in the game already, and this file was changed since: left alone";
  EXPECT_TRUE(leftAlone) << again.out;
  ASSERT_EQ(RunHalvint({"apply", "--game-dir", dir.Join("game"), "--patch-dir", dir.Join("patch")}).code, 0);
  EXPECT_EQ(FilesBelow(dir.Join("game"))["New/a.txt"], Bytes({'m', 'i', 'n', 'e'}));
}


// A series of two patches made by make, applied in one run: each receipt
// names its patch, and undo --list, verify and each undo say which.
class ReceiptsNameTheirPatch : public testing::Test {
 protected:
  static GameShape Game(int version) {
    GameShape g;
    g.archive.records = {MakeRecord(Key(0x20), 5, 1), MakeRecord(Key(0x21), 4, 2)};
    if (version >= 1) g.archive.records.push_back(MakeRecord(Key(0x30), 3, 7));
    if (version >= 2) g.archive.records.push_back(MakeRecord(Key(0x40), 6, 9));
    g.files = {{"New/a.txt", "a" + std::to_string(version)}};
    return g;
  }
  void SetUp() override {
    for (int version = 0; version < 3; ++version) WriteGame(dir, "v" + std::to_string(version), Game(version));
    WriteGame(dir, "game", Game(0));
    ASSERT_EQ(Make("v0", "v1", "autumn", "Autumn", "2.0", "2.1").code, 0);
    ASSERT_EQ(Make("v1", "v2", "winter", "Winter", "2.1", "2.2").code, 0);
  }
  ToolRun Make(const std::string& from, const std::string& to, const std::string& out, const char* name,
               const char* fromVersion, const char* toVersion) {
    return RunHalvint({"make", "--from", dir.Join(from), "--to", dir.Join(to), "--out", dir.Join(out), "--name", name,
                       "--from-version", fromVersion, "--to-version", toVersion});
  }
  ToolRun Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--game-dir", dir.Join("game")});
    return RunHalvint(args);
  }
  TempDir dir;
};

TEST_F(ReceiptsNameTheirPatch, ListVerifyAndEachUndoNameThePatch) {
  ToolRun applied = Run({"apply", "--patch-dir", dir.Join("autumn"), "--patch-dir", dir.Join("winter")});
  ASSERT_EQ(applied.code, 0) << applied.err;
  ASSERT_EQ(FilesBelow(dir.Join("game"))["New/a.txt"], FilesBelow(dir.Join("v2"))["New/a.txt"]);

  ToolRun list = Run({"undo", "--list"});
  ASSERT_EQ(list.code, 0) << list.err;
  const std::size_t second = list.out.find("run 2 (Winter, 2.1 -> 2.2): ");
  const std::size_t first = list.out.find("\nrun 1 (Autumn, 2.0 -> 2.1): ");
  EXPECT_EQ(second, 0u) << list.out;
  EXPECT_NE(first, std::string::npos) << list.out;
  json listed = json::parse(Run({"undo", "--list", "--json"}).out);
  ASSERT_EQ(listed["receipts"].size(), 2u);
  EXPECT_EQ(listed["receipts"][0]["patch"], json({{"name", "Winter"}, {"fromVersion", "2.1"}, {"toVersion", "2.2"}}));
  EXPECT_EQ(listed["receipts"][1]["patch"], json({{"name", "Autumn"}, {"fromVersion", "2.0"}, {"toVersion", "2.1"}}));

  ToolRun verify = Run({"verify"});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out.find("run 2 (Winter, 2.1 -> 2.2): in place\nrun 1 (Autumn, 2.0 -> 2.1): in place\n"), 0u)
      << verify.out;
  // The newer run wrote a.txt again: a change to it is the second's difference.
  ASSERT_TRUE(dir.Write("game/New/a.txt", "mine"));
  verify = Run({"verify"});
  EXPECT_EQ(verify.code, 2);
  EXPECT_EQ(verify.out.find("run 2 (Winter, 2.1 -> 2.2): 1 difference\nrun 1 (Autumn, 2.0 -> 2.1): in place\n"), 0u)
      << verify.out;
  json verified = json::parse(Run({"verify", "--json"}).out);
  ASSERT_EQ(verified["receipts"].size(), 2u) << verified;
  EXPECT_EQ(verified["receipts"][0]["number"], 2);
  EXPECT_EQ(verified["receipts"][0]["patch"]["name"], "Winter");
  EXPECT_EQ(verified["receipts"][0]["differences"], 1);
  EXPECT_EQ(verified["receipts"][1]["patch"]["toVersion"], "2.1");
  EXPECT_EQ(verified["receipts"][1]["differences"], 0);
  EXPECT_EQ(verified["receipts"][1]["complete"], true);
  ASSERT_TRUE(dir.Write("game/New/a.txt", "a2"));

  ToolRun undo = Run({"undo"});
  ASSERT_EQ(undo.code, 0) << undo.err;
  EXPECT_EQ(undo.out, "run 2 (Winter, 2.1 -> 2.2) taken back: the archive and 1 file put back\n");
  // The log's entry of that undo names the patch it took back.
  const Bytes logBytes = ReadFileBytes(dir.Join("game/.halvint/halvint.log"));
  const std::string log(logBytes.begin(), logBytes.end());
  const std::string lastEntry = log.substr(log.rfind("--- run "));
  EXPECT_NE(lastEntry.find(" undo\n"), std::string::npos) << lastEntry;
  EXPECT_NE(lastEntry.find("\nmanifest: Winter, from version 2.1 to 2.2\n"), std::string::npos) << lastEntry;
  json undone = json::parse(Run({"undo", "--json"}).out);
  EXPECT_EQ(undone["outcome"], "undone") << undone;
  EXPECT_EQ(undone["receipt"], 1);
  EXPECT_EQ(undone["patch"], json({{"name", "Autumn"}, {"fromVersion", "2.0"}, {"toVersion", "2.1"}}));
  EXPECT_EQ(FilesBelow(dir.Join("game")), FilesBelow(dir.Join("v0")));
}

// A patch without a manifest names no patch: the receipt's labels are
// empty, and the tool's lines read as they did.
TEST_F(ReceiptsNameTheirPatch, APatchWithoutAManifestIsNamedByItsNumberAlone) {
  std::filesystem::remove_all(dir.Join("autumn/.halvint-patch"));
  ASSERT_EQ(Run({"apply", "--patch-dir", dir.Join("autumn")}).code, 0);
  ToolRun list = Run({"undo", "--list"});
  EXPECT_EQ(list.out.find("run 1: "), 0u) << list.out;
  json listed = json::parse(Run({"undo", "--list", "--json"}).out);
  EXPECT_TRUE(listed["receipts"][0]["patch"].is_null()) << listed;
  EXPECT_EQ(Run({"verify"}).out.find("run 1: in place\n"), 0u);
  ToolRun undo = Run({"undo"});
  EXPECT_EQ(undo.out, "run 1 taken back: the archive and 1 file put back\n");
}

}  // namespace
}  // namespace halvint::test
