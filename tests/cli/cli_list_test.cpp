// list: records of archives and patch record files built here, with every
// offset written out by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace halvint::test {
namespace {

using nlohmann::json;

std::string HexKey(std::uint8_t first, std::uint8_t fill = 0) {
  Bytes key = Key(first, fill);
  KeyBytes bytes;
  std::copy(key.begin(), key.end(), bytes.begin());
  return Hex(bytes);
}

json Record(const std::string& key, long long offset, long long length, bool hidden) {
  return json{{"key", key}, {"offset", offset}, {"length", length}, {"hidden", hidden}};
}

json Records(const json& report) {
  json plain = json::array();
  for (json r : report.at("records")) {
    r.erase("cutShort");
    plain.push_back(r);
  }
  return plain;
}

TEST(ListArchive, RecordsInFileOrderWithTheHiddenOnesMarked) {
  TempDir dir;
  ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x10), 5, 1), MakeRecord(Key(0x80, 0xFF), 3, 2), MakeRecord(Key(0x10), 7, 3),
                   MakeRecord(Key(0x00), 1, 4)};
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.zrk"), BuildArchive(shape)));

  ToolRun run = RunHalvint({"list", "--json", dir.Join("Data.zrk")});
  ASSERT_EQ(run.code, 0) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report.at("kind"), "archive");
  // Records behind the 48-byte header and the 12-byte record block header.
  json expected = json::array({Record(HexKey(0x10), 60, 5, true), Record(HexKey(0x80, 0xFF), 97, 3, false),
                               Record(HexKey(0x10), 132, 7, false), Record(HexKey(0x00), 171, 1, false)});
  EXPECT_EQ(Records(report), expected);
  EXPECT_EQ(report.at("distinctKeys"), 3);
  EXPECT_EQ(report.at("endOfLastRecord"), 204);

  ToolRun text = RunHalvint({"list", dir.Join("Data.zrk")});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("        60           5  " + HexKey(0x10) + "  hidden by a later record of the same key\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("       132           7  " + HexKey(0x10) + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("records:        4 (3 distinct keys)"), std::string::npos) << text.out;
}

struct PatchCase {
  const char* name;
  Bytes tail;            // bytes behind the three records
  long long stopOffset;  // where the scan ends
  bool endOfFile;
  const char* reason;
};
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class ListPatch : public testing::TestWithParam<PatchCase> {};

Bytes BadMagicHeader() {
  Bytes b;
  RecordShape r = MakeRecord(Key(0x44), 4, 9);
  r.magic = 0x13108018;
  PutRecord(b, r);
  return b;
}

Bytes CutShortRecord() {
  Bytes b;
  PutRecord(b, MakeRecord(Key(0x02), 50, 7));
  b.resize(b.size() - 20);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ListPatch,
    testing::Values(PatchCase{"Clean", {}, 130, true, "end of the file"},
                    PatchCase{"Garbage", Bytes(7, 0xAB), 130, false, "fewer than 32 bytes left for a record header"},
                    PatchCase{"BadMagic", BadMagicHeader(), 130, false, "magic is not 0x13108019"},
                    PatchCase{"CutShort", CutShortRecord(), 130 + 82, false,
                              "the last record's data runs past the end of the file"}),
    [](const testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

// Records 0x05 (10 bytes) at 0, 0x05 again (20 bytes) at 42, 0x01 (4 bytes)
// at 94, the tail at 130.
TEST_P(ListPatch, ListsWhatTheScanIndexesAndWhereItStopped) {
  const PatchCase& c = GetParam();
  TempDir dir;
  Bytes file;
  PutRecord(file, MakeRecord(Key(0x05), 10, 1));
  PutRecord(file, MakeRecord(Key(0x05), 20, 2));
  PutRecord(file, MakeRecord(Key(0x01), 4, 3));
  file.insert(file.end(), c.tail.begin(), c.tail.end());
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.tmp"), file));

  // Recognised without --patch: no archive, but a valid first record.
  for (bool flag : {false, true}) {
    std::vector<std::string> args{"list", "--json", dir.Join("Data.tmp")};
    if (flag) args.insert(args.begin() + 1, "--patch");
    ToolRun run = RunHalvint(args);
    ASSERT_EQ(run.code, 0) << run.err;
    json report = json::parse(run.out);
    EXPECT_EQ(report.at("kind"), "patch");
    json expected = json::array({Record(HexKey(0x05), 0, 10, true), Record(HexKey(0x05), 42, 20, false),
                                 Record(HexKey(0x01), 94, 4, false)});
    if (std::string(c.name) == "CutShort") expected.push_back(Record(HexKey(0x02), 130, 50, false));
    EXPECT_EQ(Records(report), expected);
    if (std::string(c.name) == "CutShort") {
      EXPECT_EQ(report["records"][3].value("cutShort", false), true);
    }
    EXPECT_EQ(report.at("scanStop"),
              (json{{"offset", c.stopOffset}, {"endOfFile", c.endOfFile}, {"reason", c.reason}}));
  }
  ToolRun text = RunHalvint({"list", dir.Join("Data.tmp")});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find(c.endOfFile ? "scan ended at the end of the file, offset 130"
                                      : std::string("scan stopped at offset ") + std::to_string(c.stopOffset) +
                                            ": " + c.reason),
            std::string::npos)
      << text.out;
}

TEST(ListRefusal, FilesThatDoNotOpenEndWithStatusTwo) {
  TempDir dir;
  ArchiveShape shape;
  shape.records = {MakeRecord(Key(0x10), 5, 1)};
  Bytes archive = BuildArchive(shape);
  SetU32(archive, 48 + 8, 0);  // record block count 0
  ASSERT_TRUE(WriteFileBytes(dir.Join("empty.zrk"), archive));
  Bytes noRecord;
  PutRecord(noRecord, MakeRecord(Key(0x10), 5, 1, 4));  // sizeBound below length
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.tmp"), noRecord));

  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"list", dir.Join("empty.zrk")}, "count is not greater than 0"},
      {{"list", dir.Join("missing.zrk")}, "cannot open"},
      {{"list", dir.Join("Data.tmp")}, "is not a valid archive"},
      {{"list", "--patch", dir.Join("Data.tmp")}, "sizeBound is less than length"},
      {{"list", "--patch", dir.Join("empty.zrk")}, "magic is not 0x13108019"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunHalvint(c.args);
    EXPECT_EQ(run.code, 2) << c.args.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_EQ(RunHalvint({"list"}).code, 64);
}

}  // namespace
}  // namespace halvint::test
