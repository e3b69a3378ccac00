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

}  // namespace
}  // namespace halvint::test
