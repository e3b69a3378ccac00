// verify: a patch folder's files and records against the game, and the
// receipts of earlier runs against what is there now.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "patch/receipt/receipt_store.h"
#include "platform/file_system.h"

namespace halvint::test {
namespace {

using nlohmann::json;

const std::string kKey30 = "30000000000000000000000000000000";

std::string Slash(const std::string& relative) {
#ifdef _WIN32
  std::string p = relative;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return relative;
#endif
}

// A game whose archive holds keys 10 and 20 and whose New folder holds an old
// a.txt; a patch with records 20 and 30, a.txt and b.txt for New, c.txt for a
// folder the game lacks, and the launcher.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveShape archive;
    archive.records = {{Key(0x10), 8, 1}, {Key(0x20), 8, 2}};
    ASSERT_TRUE(root_.MakeDir("game/New/Data"));
    ASSERT_TRUE(WriteFileBytes(root_.Join("game/New/Data/Data.zrk"), BuildArchive(archive)));
    ASSERT_TRUE(root_.Write("game/New/a.txt", "old a"));
    Bytes records;
    PutRecord(records, MakeRecord(Key(0x20), 4, 7));
    PutRecord(records, MakeRecord(Key(0x30), 6, 9));
    ASSERT_TRUE(root_.MakeDir("patch/Sub"));
    ASSERT_TRUE(WriteFileBytes(root_.Join("patch/Data.tmp"), records));
    ASSERT_TRUE(root_.Write("patch/a.txt", "new a"));
    ASSERT_TRUE(root_.Write("patch/b.txt", "bee"));
    ASSERT_TRUE(root_.Write("patch/Sub/c.txt", "sea"));
    ASSERT_TRUE(root_.Write("patch/Zandrel.exe", "launcher"));
  }
  ToolRun Verify(bool json, bool withPatch = true) {
    std::vector<std::string> args = {"verify", "--game-dir", game()};
    if (withPatch) args.insert(args.end(), {"--patch-dir", root_.Join("patch")});
    if (json) args.push_back("--json");
    return RunHalvint(args);
  }
  std::string game() const { return root_.Join("game"); }
  TempDir root_;
};

TEST_F(VerifyTest, NamesEveryDifferenceBeforeTheRun) {
  ToolRun run = Verify(false);
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.out.find(Slash("New/a.txt") + ": differs\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(Slash("New/b.txt") + ": missing\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Zandrel.exe: missing\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("key " + kKey30 + ": record missing from the archive\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("c.txt"), std::string::npos) << "a file no run can deliver is no difference";
  EXPECT_EQ(run.out.find("key 2000"), std::string::npos) << "a key the archive holds is in place";
  EXPECT_NE(run.out.find("4 differences: the patch is not fully in place (3 files and 2 keys checked)"),
            std::string::npos)
      << run.out;

  run = Verify(true);
  EXPECT_EQ(run.code, 2);
  json report = json::parse(run.out);
  EXPECT_EQ(report["inPlace"], false);
  EXPECT_EQ(report["against"], "patch-folder");
  EXPECT_EQ(report["filesChecked"], 3);
  EXPECT_EQ(report["keysChecked"], 2);
  EXPECT_EQ(report["exitCode"], 2);
  ASSERT_EQ(report["differences"].size(), 4u);
  json keyRow = report["differences"][3];
  EXPECT_EQ(keyRow["key"], kKey30);
  EXPECT_EQ(keyRow["reason"], "record missing from the archive");
  EXPECT_FALSE(keyRow.contains("path"));
}

TEST_F(VerifyTest, ApplyPutsThePatchInPlaceAndAnEditShows) {
  ToolRun applied = RunHalvint({"apply", "--quiet", "--game-dir", game(), "--patch-dir", root_.Join("patch")});
  ASSERT_EQ(applied.code, 0) << applied.err;
  ToolRun run = Verify(false);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "the patch is in place (3 files and 2 keys checked)\n");
  json report = json::parse(Verify(true).out);
  EXPECT_EQ(report["inPlace"], true);
  EXPECT_TRUE(report["differences"].empty());

  // One byte more, one file gone: both named, nothing else.
  ASSERT_TRUE(root_.Write("game/New/b.txt", "beee"));
  ASSERT_TRUE(NativeFiles().RemoveFile(root_.Join("game/Zandrel.exe").c_str()));
  run = Verify(false);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.out.find(Slash("New/b.txt") + ": differs\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Zandrel.exe: missing\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 differences"), std::string::npos) << run.out;
}

TEST_F(VerifyTest, WhatCannotBeComparedIsAFailureNotASuccess) {
  // An archive that does not validate: the keys cannot be looked up.
  ASSERT_TRUE(root_.Write("game/New/Data/Data.zrk", "not an archive at all, just text"));
  ToolRun run = Verify(true);
  EXPECT_EQ(run.code, 2);
  json report = json::parse(run.out);
  EXPECT_EQ(report["inPlace"], false);
  EXPECT_NE(report["failure"].get<std::string>().find("is not valid"), std::string::npos) << run.out;

  // Without Data.tmp there is no key to look up: only the files count.
  ASSERT_TRUE(NativeFiles().RemoveFile(root_.Join("patch/Data.tmp").c_str()));
  run = Verify(true);
  report = json::parse(run.out);
  EXPECT_FALSE(report.contains("failure")) << run.out;
  EXPECT_EQ(report["keysChecked"], 0);
}

TEST_F(VerifyTest, AgainstTheReceipts) {
  ToolRun run = Verify(false, false);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("no receipt is kept"), std::string::npos) << run.err;

  // Two runs: the older wrote a.txt and key 30, the newer wrote a.txt again.
  ASSERT_TRUE(root_.Write("game/New/a.txt", "newest a"));
  ReceiptStore store(game(), NativeFiles());
  Receipt older;
  older.complete = true;
  older.hasArchive = true;
  older.archive.lengthAfter = 1;
  RecordKey key30{};
  key30.bytes[0] = 0x30;
  older.archive.keys = {key30};
  ChangedFile a;
  a.path = "New\\a.txt";
  a.size = 5;
  a.written = Sha256Of("new a", 5);
  older.files = {a};
  ASSERT_TRUE(store.Write(1, older));
  Receipt newer;
  newer.complete = true;
  a.size = 8;
  a.written = Sha256Of("newest a", 8);
  newer.files = {a};
  ASSERT_TRUE(store.Write(2, newer));

  run = Verify(true, false);
  EXPECT_EQ(run.code, 2) << run.out;
  json report = json::parse(run.out);
  EXPECT_EQ(report["against"], "receipts");
  EXPECT_EQ(report["patchFolder"], nullptr);
  EXPECT_EQ(report["filesChecked"], 1);
  ASSERT_EQ(report["differences"].size(), 1u) << run.out;
  EXPECT_EQ(report["differences"][0]["key"], kKey30);

  // The record in place, a later edit of the file shows.
  older.archive.keys[0].bytes[0] = 0x20;
  ASSERT_TRUE(store.Write(1, older));
  run = Verify(false, false);
  EXPECT_EQ(run.code, 0) << run.out;
  ASSERT_TRUE(root_.Write("game/New/a.txt", "edited a"));
  run = Verify(false, false);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.out.find(Slash("New/a.txt") + ": differs\n"), std::string::npos) << run.out;

  // A receipt cut short is named, not trusted.
  Bytes cut = ReadFileBytes(root_.Join("game/.halvint/00000002.receipt"));
  cut.resize(40);
  ASSERT_TRUE(WriteFileBytes(root_.Join("game/.halvint/00000002.receipt"), cut));
  run = Verify(true, false);
  report = json::parse(run.out);
  EXPECT_EQ(report["differences"][0]["reason"], "receipt damaged") << run.out;
}

}  // namespace
}  // namespace halvint::test
