// check: the archive's own validation, read-only, naming the rule that failed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "platform/file_system.h"

namespace halvint::test {
namespace {

using nlohmann::json;

// Three records (two with the same key) behind the header, then the file-info
// block: records at 60, 60+32+10=102, 102+32+20=154, end 154+32+5=191.
ArchiveShape ThreeRecords() {
  ArchiveShape shape;
  shape.records = {{Key(0x30), 10, 1}, {Key(0x10), 20, 2}, {Key(0x30), 5, 3}};
  return shape;
}

class CheckTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes) {
    std::string path = dir_.Join("Data.zrk");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    AgeFiles(dir_.path());
    return path;
  }
  TempDir dir_;
};

TEST_F(CheckTest, DescribesAValidArchive) {
  std::string path = Write(BuildArchive(ThreeRecords()));
  ToolRun run = RunHalvint({"check", path});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("records:             3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("distinct keys:       2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("end of last record:  191\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("file-info block:     offset 191, size 25"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("directly behind the last record: yes"), std::string::npos) << run.out;

  run = RunHalvint({"check", "--json", path});
  EXPECT_EQ(run.code, 0);
  json report = json::parse(run.out);
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["records"], 3);
  EXPECT_EQ(report["distinctKeys"], 2);
  EXPECT_EQ(report["recordBlockOffset"], 48);
  EXPECT_EQ(report["recordBlockSize"], 191 - 48);
  EXPECT_EQ(report["endOfLastRecord"], 191);
  EXPECT_EQ(report["fileInfoOffset"], 191);
  EXPECT_EQ(report["fileInfoSize"], 25);
  EXPECT_EQ(report["fileInfoDataSize"], 5);
  EXPECT_EQ(report["fileInfoBehindLastRecord"], true);
}

TEST_F(CheckTest, TellsAFileInfoBlockThatIsNotBehindTheRecords) {
  Bytes bytes = BuildArchive(ThreeRecords());
  // Eight stray bytes between the last record and the file-info block.
  bytes.insert(bytes.begin() + 191, 8, 0xAB);
  SetU32(bytes, 28, 199);
  std::string path = Write(bytes);
  ToolRun run = RunHalvint({"check", path, "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report["endOfLastRecord"], 191);
  EXPECT_EQ(report["fileInfoOffset"], 199);
  EXPECT_EQ(report["fileInfoBehindLastRecord"], false);
}

struct Damage {
  const char* name;
  std::size_t at;  // the 32-bit field that is changed
  std::uint32_t value;
  const char* rule;  // what standard error must name
};
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }


class CheckDamageTest : public CheckTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckDamageTest, NamesTheRuleThatFailedAndChangesNothing) {
  const Damage& d = GetParam();
  Bytes bytes = BuildArchive(ThreeRecords());
  SetU32(bytes, d.at, d.value);
  std::string path = Write(bytes);
  auto before = Snapshot(dir_.path());

  ToolRun run = RunHalvint({"check", path});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(d.rule), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  run = RunHalvint({"check", "--json", path});
  EXPECT_EQ(run.code, 2);
  json report = json::parse(run.out);
  EXPECT_EQ(report["opened"], true);
  EXPECT_EQ(report["valid"], false);
  EXPECT_NE(report["failure"].get<std::string>().find(d.rule), std::string::npos) << run.out;

  EXPECT_EQ(Snapshot(dir_.path()), before) << "bytes and modification time unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckDamageTest,
    ::testing::Values(
        Damage{"HeaderMagic", 0, 0x5A524B32, "header: magic is not ZRK1"},
        Damage{"RecordBlockOffset", 24, 0, "header: recordBlockOffset is not greater than 0"},
        Damage{"FileInfoOffset", 28, 0x80000000u, "header: fileInfoOffset is not greater than 0"},
        Damage{"BlockMagic", 48, 0x4D443549, "record block at offset 48: magic is not MD5H"},
        Damage{"BlockCount", 56, 0, "record block at offset 48: count is not greater than 0"},
        Damage{"BlockSize", 52, 0, "record block at offset 48: size is not greater than 0"},
        Damage{"RecordMagic", 102, 0x13108018, "record 2 at offset 102: magic is not 0x13108019"},
        Damage{"RecordLength", 154 + 28, 0, "record 3 at offset 154: length is not greater than 0"},
        Damage{"RecordSizeBound", 60 + 24, 9, "record 1 at offset 60: sizeBound is less than length"},
        Damage{"FileInfoMagic", 191, 0x46494E47, "file-info block at offset 191: magic is not FINF"},
        Damage{"FileInfoValue16", 191 + 16, 0, "file-info block at offset 191: the value at offset 16"},
        Damage{"FileInfoDataSize", 191 + 4, 0, "file-info block at offset 191: dataSize is not greater than 0"},
        Damage{"FileInfoSizeBound", 191 + 12, 4, "file-info block at offset 191: sizeBound is less than dataSize"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(CheckTest, AValidArchiveIsLeftUntouched) {
  std::string path = Write(BuildArchive(ThreeRecords()));
  auto before = Snapshot(dir_.path());
  EXPECT_EQ(RunHalvint({"check", path}).code, 0);
  EXPECT_EQ(RunHalvint({"check", "--json", path}).code, 0);
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_F(CheckTest, AFileThatCannotBeOpenedGivesTheSystemsReason) {
  ToolRun run = RunHalvint({"check", dir_.Join("missing.zrk")});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;

  run = RunHalvint({"check", dir_.path(), "--json"});
  EXPECT_EQ(run.code, 2);
  json report = json::parse(run.out);
  EXPECT_EQ(report["opened"], false);
  EXPECT_EQ(report["error"], "it is a directory");
}

// A patcher's own hold: on Windows an open without sharing keeps every other
// open out, a reader's too; on Linux it is a lock, which a reader does not
// ask for.
TEST_F(CheckTest, AnArchiveHeldByAnotherPatcherIsReadWhereTheSystemAllows) {
  std::string path = Write(BuildArchive(ThreeRecords()));
  FileHandle held = NativeFiles().OpenExclusiveReadWrite(path.c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  ToolRun run = RunHalvint({"check", path});
  NativeFiles().Close(held);
#ifdef _WIN32
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
#else
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("valid:               yes\n"), std::string::npos) << run.out;
#endif
}

TEST_F(CheckTest, APatchRecordFileIsNamedAsSuchWithTheCommandThatShowsIt) {
  Bytes patch;
  PutRecord(patch, MakeRecord(Key(0x05), 10, 1));
  PutRecord(patch, MakeRecord(Key(0x01), 4, 2));
  std::string path = dir_.Join("Data.tmp");
  ASSERT_TRUE(WriteFileBytes(path, patch));
  ToolRun run = RunHalvint({"check", path});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(" is a patch record file (a patch's Data.tmp), not an archive; 'halvint list --patch "),
            std::string::npos)
      << run.err;

  run = RunHalvint({"check", "--json", path});
  EXPECT_EQ(run.code, 2);
  json report = json::parse(run.out);
  EXPECT_EQ(report["valid"], false);
  EXPECT_EQ(report["patchRecordFile"], true);

  // An archive with a damaged header is still an archive that breaks a rule.
  Bytes archive = BuildArchive(ThreeRecords());
  archive[60 + 3] = 0;  // the first record's magic
  path = Write(archive);
  run = RunHalvint({"check", "--json", path});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(json::parse(run.out)["patchRecordFile"], false);
  EXPECT_EQ(run.err.find("patch record file"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace halvint::test
