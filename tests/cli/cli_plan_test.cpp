// plan: told before, done after. Each case plans a sample, makes sure the
// plan wrote nothing, applies it, and holds the plan against the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "archive/append_buffer.h"
#include "cli_fixture.h"
#include "platform/file_system.h"
#include "support/faulty_file_system.h"
#include "support/file_marks.h"

namespace fs = std::filesystem;

// Arrays of this many bytes cannot be had (huge_array_refusal.cpp).
extern std::size_t g_refusedArraySize;
extern std::size_t g_alsoRefusedArraySize;

namespace halvint::test {
namespace {

using nlohmann::json;

// A path the tool reports, as the test's file functions take it.
std::string Local(const std::string& reported) {
#ifdef _WIN32
  return reported;
#else
  std::string p = reported;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
#endif
}

enum class Twist {
  kNone,
  kNoPatchRecords,
  kTruncatedPatch,
  kHeldArchive,
  kDamagedArchive,
  kBlockingFolder,
  kArchiveInPatch,
  kReadOnlyDestination,
  kDamagedArchiveInPatch,
  kGarbageBehindRecords,
  kUnreadablePatch,  // Data.tmp is a folder
  kOnlyTheProgram,   // a zip viewer extracted nothing but the program it started
  // What no plan can foresee: the disk fails a write of the merge, or the
  // first record to append cannot be had in memory.
  kArchiveWriteFails,
  kNoMemoryForARecord,
};

struct PlanCase {
  const char* name;
  sample::SampleLayout shape;
  Twist twist;
  const char* outcome;  // the name both plan and apply give the run's end
  // Where apply ends otherwise than foreseen: its name, and its text in UTF-8.
  const char* appliedOutcome = nullptr;
  const char* appliedText = nullptr;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }


// Each shape seeded by its sizes.
sample::SampleLayout Shape(std::uint32_t records, std::uint32_t patchRecords, std::uint32_t overlap,
                        std::uint32_t dataSize, std::uint32_t duplicates, bool looseFiles = true) {
  return SampleShape(records, patchRecords, overlap, dataSize, duplicates, records * 31 + patchRecords, looseFiles);
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, ChangesNothingAndAgreesWithApply) {
  const PlanCase& c = GetParam();
  Sample s;
  MakeSample(s, c.shape);
  switch (c.twist) {
    case Twist::kNone: case Twist::kHeldArchive: case Twist::kArchiveWriteFails: case Twist::kNoMemoryForARecord:
      break;
    case Twist::kNoPatchRecords: fs::remove(s.patchRecords()); break;
    case Twist::kTruncatedPatch: {
      Bytes patch = ReadFileBytes(s.patchRecords());
      patch.resize(patch.size() - 3);  // the data of the last record in the file is cut short
      ASSERT_TRUE(WriteFileBytes(s.patchRecords(), patch));
      break;
    }
    case Twist::kDamagedArchive: {
      Bytes archive = ReadFileBytes(s.archive());
      SetU32(archive, 60 + 32 + GetU32(archive, 60 + 28) + 28, 0);  // the second record's length
      ASSERT_TRUE(WriteFileBytes(s.archive(), archive));
      break;
    }
    case Twist::kBlockingFolder:
      // A folder where the patch's readme.txt would go.
      ASSERT_TRUE(s.dir.MakeDir("sample/game/New/readme.txt"));
      break;
    case Twist::kReadOnlyDestination:
      // The installed config.ini, which the patch's would replace, is read-only.
      ASSERT_TRUE(MarkReadOnlyHidden(s.dir.Join("sample/game/New/config.ini")));
      break;
    case Twist::kDamagedArchiveInPatch:
      // A loose file in the archive's place that is no archive: refused.
      ASSERT_TRUE(WriteFileBytes(s.patch() + "/Data/Data.zrk", Bytes(300, 0x31)));
      break;
    case Twist::kGarbageBehindRecords: {
      Bytes patch = ReadFileBytes(s.patchRecords());
      patch.insert(patch.end(), {0x19, 0x80, 0x10, 0x12, 0, 0, 0, 0, 7});
      ASSERT_TRUE(WriteFileBytes(s.patchRecords(), patch));
      break;
    }
    case Twist::kUnreadablePatch:
      fs::remove(s.patchRecords());
      ASSERT_TRUE(fs::create_directory(s.patchRecords()));
      break;
    case Twist::kOnlyTheProgram:
      for (const auto& entry : fs::directory_iterator(s.patch())) fs::remove_all(entry.path());
      ASSERT_TRUE(WriteFileBytes(s.patch() + "/Halvint.exe", Bytes{'M', 'Z'}));
      break;
    case Twist::kArchiveInPatch: {
      // A loose file that replaces the archive before the merge.
      ArchiveShape other;
      other.records = {{Key(0x01), 7, 1}, {Key(0x02), 9, 2}};
      ASSERT_TRUE(WriteFileBytes(s.patch() + "/Data/Data.zrk", BuildArchive(other)));
      break;
    }
  }
  AgeFiles(s.dir.path());
  const Bytes archiveBefore = ReadFileBytes(s.archive());
  const std::uint32_t countBefore = GetU32(archiveBefore, 48 + 8);
  auto before = Snapshot(s.dir.path());

  // The game holds its archive, where the case asks for it, while the tool runs.
  auto run = [&](const std::vector<std::string>& args) {
    FileHandle held = kInvalidFileHandle;
    if (c.twist == Twist::kHeldArchive) held = NativeFiles().OpenExclusiveReadWrite(s.archive().c_str());
    ToolRun result = RunHalvint(args);
    if (held != kInvalidFileHandle) NativeFiles().Close(held);
    return result;
  };
  ToolRun planRun = run({"plan", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(Snapshot(s.dir.path()), before) << "the plan wrote nothing";
  json plan = json::parse(planRun.out);

  if (c.appliedOutcome != nullptr) {
    // apply through a disk that fails the merge's second write, or with the
    // first record's buffer refused; no receipt, so that the archive's are
    // the first writes.
    FaultyFileSystem faulty;
    if (c.twist == Twist::kArchiveWriteFails) faulty.Arm(Call::kWrite, 2);
    ASSERT_FALSE(plan["append"].empty());
    if (c.twist == Twist::kNoMemoryForARecord) {
      // Neither the merge's buffer, which a record is read into where it can
      // be had, nor a buffer of the record's own.
      g_refusedArraySize = plan["append"][0]["length"].get<std::size_t>();
      g_alsoRefusedArraySize = AppendBuffer::kCapacity;
    }
    ToolRun applyRun;
    {
      applyRun = RunHalvint(faulty, {"apply", "--json", "--no-receipt", "--game-dir", s.game(), "--patch-dir", s.patch()});
    }
    g_refusedArraySize = 0;
    g_alsoRefusedArraySize = 0;
    EXPECT_EQ(plan["outcome"], c.outcome) << planRun.out;
    EXPECT_EQ(planRun.code, 0);
    EXPECT_EQ(plan["exitCode"], 0);
    json applied = json::parse(applyRun.out);
    EXPECT_EQ(applied["outcome"], c.appliedOutcome) << applyRun.out;
    EXPECT_EQ(applied["text"], c.appliedText);
    EXPECT_EQ(applied["status"], 2);
    EXPECT_EQ(applyRun.code, 2);
    EXPECT_EQ(applied["exitCode"], 2);
    if (c.twist == Twist::kArchiveWriteFails) {
      EXPECT_TRUE(faulty.Fired());
    }
    EXPECT_TRUE(ReadFileBytes(s.archive()) == archiveBefore) << "the archive as it was";
    EXPECT_EQ(RunHalvint({"check", s.archive()}).code, 0) << "and valid";
    return;
  }
  ToolRun applyRun = run({"apply", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  json applied = json::parse(applyRun.out);
  EXPECT_EQ(planRun.code, applyRun.code) << applyRun.err;
  EXPECT_EQ(plan["exitCode"], applyRun.code);
  EXPECT_EQ(plan["outcome"], c.outcome) << planRun.out;
  EXPECT_EQ(applied["outcome"], c.outcome) << applyRun.out;
  EXPECT_EQ(plan["text"], applied["text"]);
  EXPECT_EQ(plan["status"], applied["status"]);
  if (plan.contains("refusal")) {
    EXPECT_EQ(plan["refusal"], c.outcome);
    EXPECT_EQ(Snapshot(s.dir.path()), before) << "a run refused before its first write writes nothing";
    return;
  }
  if (c.twist == Twist::kHeldArchive) {
    // apply refused the archive, as foretold. Where the plan could read it
    // beside its holder, what it would append is what a run appends once
    // the game has let go.
    EXPECT_EQ(applyRun.code, 2);
    EXPECT_NE(plan["archiveFailure"].get<std::string>().find("in use by"), std::string::npos) << planRun.out;
    EXPECT_TRUE(ReadFileBytes(s.archive()) == archiveBefore);
    if (plan["archiveValid"] == true) {
      EXPECT_EQ(RunHalvint({"apply", "--game-dir", s.game(), "--patch-dir", s.patch()}).code, 0);
    }
  }

  // The archive: the planned records at the planned offsets, nothing else.
  Bytes archiveAfter = ReadFileBytes(s.archive());
  EXPECT_EQ(plan["archiveSizeBefore"], archiveBefore.size());
  EXPECT_EQ(plan["archiveSizeAfter"], archiveAfter.size());
  EXPECT_EQ(plan["archiveGrowth"], static_cast<long long>(archiveAfter.size()) - static_cast<long long>(archiveBefore.size()));
  const json& append = plan["append"];
  if (!append.empty()) {
    std::size_t first = append[0]["offset"];
    std::vector<RawRecord> appended = ReadRecords(archiveAfter, first, static_cast<long long>(append.size()));
    ASSERT_EQ(appended.size(), append.size());
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < appended.size(); ++i) {
      EXPECT_EQ(append[i]["key"], Hex(appended[i].key)) << i;
      EXPECT_EQ(append[i]["offset"], appended[i].offset) << i;
      EXPECT_EQ(append[i]["length"], appended[i].bytes.size() - 32) << i;
      bytes += static_cast<std::int64_t>(appended[i].bytes.size());
    }
    EXPECT_EQ(plan["appendedBytes"], bytes);
    EXPECT_EQ(GetU32(archiveAfter, 28), first + bytes) << "the file-info block follows the last planned record";
  }
  if (c.twist == Twist::kArchiveInPatch) {
    EXPECT_EQ(fs::path(Local(plan["archiveReplacedBy"])).make_preferred(), fs::path("./Data/Data.zrk").make_preferred());
    EXPECT_EQ(GetU32(archiveAfter, 48 + 8), 2 + append.size()) << "the merge went into the patch's archive";
  } else if (applyRun.code == 0 || c.twist == Twist::kTruncatedPatch) {
    EXPECT_EQ(GetU32(archiveAfter, 48 + 8), countBefore + append.size());
  }
  if (c.twist == Twist::kDamagedArchiveInPatch) {
    EXPECT_FALSE(plan.contains("archiveReplacedBy")) << planRun.out;
    EXPECT_EQ(fs::path(Local(plan["archiveRejected"])).make_preferred(), fs::path("./Data/Data.zrk").make_preferred());
    EXPECT_EQ(applyRun.code, 2);
    EXPECT_EQ(GetU32(archiveAfter, 48 + 8), countBefore + append.size()) << "the game's own archive was merged";
  }
  if (c.twist == Twist::kGarbageBehindRecords) {
    EXPECT_EQ(plan["ignoredPatchBytes"], 9);
    EXPECT_EQ(plan["exitCode"], 0);
  } else if (c.twist != Twist::kNoPatchRecords) {
    EXPECT_EQ(plan["ignoredPatchBytes"], 0) << planRun.out;
  }
  if (c.twist == Twist::kTruncatedPatch) {
    EXPECT_TRUE(plan.contains("mergeStop")) << planRun.out;
  } else if (plan["archiveValid"] == true) {
    EXPECT_EQ(plan["alreadyPresent"].get<std::size_t>() + append.size(), plan["patchRecords"].get<std::size_t>());
  }

  // The files: each planned copy arrived, each planned failure did not.
  for (const json& file : plan["looseFiles"]) {
    std::string from = s.patch() + "/" + Local(file["source"].get<std::string>());
    std::string to = Local(file["destination"]);
    std::string key = fs::path(to).make_preferred().string();
    if (file["action"] == "fail" && fs::path(to).make_preferred() == fs::path(s.archive())) {
      continue;  // a refused archive: the game's own is merged, as checked above
    } else if (file["action"] == "fail" || file["action"] == "skip") {
      if (before.count(key)) {
        EXPECT_TRUE(ReadFileBytes(to) == before.at(key).bytes) << "left as it was: " << to;
      } else {
        EXPECT_TRUE(!fs::exists(to) || fs::is_directory(to)) << to;
      }
    } else if (fs::path(to).make_preferred() != fs::path(s.archive())) {
      EXPECT_TRUE(ReadFileBytes(to) == ReadFileBytes(from)) << to;
      EXPECT_EQ(file["action"] == "replace", before.count(key) == 1) << to;
    }
  }
  for (const json& copy : plan["fixedCopies"]) {
    std::string to = Local(copy["destination"]);
    std::string from = s.patch() + "/" + Local(copy["source"].get<std::string>());
    if (copy["action"] == "copy") {
      EXPECT_TRUE(ReadFileBytes(to) == ReadFileBytes(from)) << to;
    } else if (copy["action"] == "present") {
      EXPECT_TRUE(before.at(fs::path(to).make_preferred().string()).bytes == ReadFileBytes(to)) << to;
    } else {
      EXPECT_FALSE(fs::exists(to)) << to;
    }
  }
  // Every other file of the game is as it was.
  std::set<std::string> planned{fs::path(s.archive()).string()};
  for (const json& file : plan["looseFiles"]) planned.insert(fs::path(Local(file["destination"])).make_preferred().string());
  for (const json& copy : plan["fixedCopies"]) planned.insert(fs::path(Local(copy["destination"])).make_preferred().string());
  for (const auto& [path, state] : Snapshot(s.game())) {
    if (planned.count(path)) continue;
    EXPECT_TRUE(before.count(path) && before.at(path) == state) << "not planned, yet written: " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, PlanTest,
    ::testing::Values(PlanCase{"HalfOverlap", Shape(60, 30, 50, 50, 3), Twist::kNone, "done"},
                      PlanCase{"NothingNew", Shape(60, 30, 100, 50, 0), Twist::kNone, "done"},
                      PlanCase{"AllNewRecordsOnly", Shape(5, 40, 0, 20, 0, false), Twist::kNone, "done"},
                      PlanCase{"ManyRecords", Shape(4000, 3000, 40, 100, 10), Twist::kNone, "done"},
                      PlanCase{"NoPatchRecords", Shape(20, 10, 50, 20, 0), Twist::kNoPatchRecords, "done"},
                      PlanCase{"TruncatedPatch", Shape(20, 30, 0, 40, 0), Twist::kTruncatedPatch, "patch-damaged"},
                      PlanCase{"HeldArchive", Shape(20, 10, 50, 20, 0), Twist::kHeldArchive, "archive-not-opened"},
                      PlanCase{"DamagedArchive", Shape(20, 10, 50, 20, 0), Twist::kDamagedArchive, "archive-invalid"},
                      PlanCase{"FolderInTheWay", Shape(20, 10, 50, 20, 0), Twist::kBlockingFolder, "game-files-failed"},
                      PlanCase{"ArchiveInThePatch", Shape(20, 10, 50, 20, 0), Twist::kArchiveInPatch, "done"},
                      PlanCase{"ReadOnlyDestination", Shape(20, 10, 50, 20, 0), Twist::kReadOnlyDestination,
                               "access-denied"},
                      PlanCase{"DamagedArchiveInThePatch", Shape(20, 10, 50, 20, 0), Twist::kDamagedArchiveInPatch,
                               "patch-damaged"},
                      PlanCase{"GarbageBehindTheRecords", Shape(20, 10, 50, 20, 0), Twist::kGarbageBehindRecords,
                               "done"},
                      PlanCase{"UnreadablePatchRecords", Shape(20, 10, 50, 20, 0), Twist::kUnreadablePatch,
                               "patch-unreadable"},
                      PlanCase{"OnlyTheProgram", Shape(20, 10, 50, 20, 0), Twist::kOnlyTheProgram,
                               "nothing-to-patch"},
                      // 游戏资源文件写入失败，请检查磁盘空间!
                      PlanCase{"ArchiveWriteFails", Shape(20, 10, 50, 20, 0), Twist::kArchiveWriteFails, "done",
                               "archive-write-failed",
                               "\xe6\xb8\xb8\xe6\x88\x8f\xe8\xb5\x84\xe6\xba\x90\xe6\x96\x87\xe4\xbb\xb6\xe5\x86"
                               "\x99\xe5\x85\xa5\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x8c\xe8\xaf\xb7\xe6\xa3\x80\xe6"
                               "\x9f\xa5\xe7\xa3\x81\xe7\x9b\x98\xe7\xa9\xba\xe9\x97\xb4\x21"},
                      // 内存不足，无法完成更新!
                      PlanCase{"NoMemoryForARecord", Shape(20, 10, 50, 20, 0), Twist::kNoMemoryForARecord, "done",
                               "out-of-memory",
                               "\xe5\x86\x85\xe5\xad\x98\xe4\xb8\x8d\xe8\xb6\xb3\xef\xbc\x8c\xe6\x97\xa0\xe6"
                               "\xb3\x95\xe5\xae\x8c\xe6\x88\x90\xe6\x9b\xb4\xe6\x96\xb0\x21"}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(PlanText, SaysWhatWouldHappen) {
  Sample s;
  MakeSample(s, Shape(30, 20, 50, 16, 0));
  ToolRun run = RunHalvint({"plan", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("20 distinct keys, 10 already in the archive, 10 to append"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("grows by " + std::to_string(s.summary.expectedGrowth) + ")"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skip     "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("missing destination directory"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("replace  "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("keep     "), std::string::npos) << "AutoUpdate.bin is already there: " << run.out;
  EXPECT_NE(run.out.find("apply would end with status 100 (exit 0)"), std::string::npos) << run.out;
}

// The receipt apply would keep: where, and the bytes it takes, which the
// receipt apply then writes has; none with --no-receipt.
TEST(PlanText, ShowsTheReceiptApplyWouldKeep) {
  Sample s;
  MakeSample(s, Shape(30, 20, 50, 16, 0));
  const std::vector<std::string> where = {"--game-dir", s.game(), "--patch-dir", s.patch()};
  auto plan = [&](std::vector<std::string> args) {
    args.insert(args.end(), where.begin(), where.end());
    return RunHalvint(args);
  };
  ToolRun text = plan({"plan"});
  EXPECT_NE(text.out.find("receipt:         kept in "), std::string::npos) << text.out;
  ToolRun none = plan({"plan", "--no-receipt"});
  EXPECT_NE(none.out.find("receipt:         none: --no-receipt\n"), std::string::npos) << none.out;
  json without = json::parse(plan({"plan", "--json", "--no-receipt"}).out);
  EXPECT_TRUE(without["receipt"].is_null());
  EXPECT_EQ(without["receiptNotKept"], "--no-receipt");

  json with = json::parse(plan({"plan", "--json"}).out);
  ASSERT_TRUE(with["receipt"].is_object()) << with.dump();
  EXPECT_FALSE(with.contains("receiptNotKept"));
  EXPECT_EQ(fs::path(Local(with["receipt"]["folder"].get<std::string>())), fs::path(s.game()) / ".halvint");
  ASSERT_EQ(RunHalvint({"apply", "--quiet", "--game-dir", s.game(), "--patch-dir", s.patch()}).code, 0);
  const fs::path receipt = fs::path(s.game()) / ".halvint" / "00000001.receipt";
  ASSERT_TRUE(fs::exists(receipt));
  bool copies = false;  // old contents kept by a copy, where the file system has no second names
  for (const auto& entry : fs::directory_iterator(receipt.parent_path()))
    if (entry.path().extension() == ".kept" && fs::hard_link_count(entry.path()) == 1) copies = true;
  if (!copies) {
    EXPECT_EQ(with["receipt"]["bytes"], fs::file_size(receipt));
  }
  EXPECT_GE(with["receipt"]["bytes"].get<std::uint64_t>(), fs::file_size(receipt));
}

TEST(PlanText, APatchRecordFileWithoutAValidRecordIsNamedAndNoFailure) {
  Sample s;
  MakeSample(s, Shape(5, 4, 50, 16, 0));
  ASSERT_TRUE(WriteFileBytes(s.patchRecords(), Bytes(40, 0x55)));
  ToolRun run = RunHalvint({"plan", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  json plan = json::parse(run.out);
  EXPECT_EQ(plan["patchRecordFile"], "no-valid-record");
  EXPECT_EQ(plan["patchRecords"], 0);
  fs::remove(s.patchRecords());
  run = RunHalvint({"plan", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(json::parse(run.out)["patchRecordFile"], "missing");
}

TEST(PlanText, ADamagedArchiveIsExplainedByTheRuleItBreaks) {
  Sample s;
  MakeSample(s, Shape(5, 4, 50, 16, 0));
  Bytes archive = ReadFileBytes(s.archive());
  SetU32(archive, 0, 0);
  ASSERT_TRUE(WriteFileBytes(s.archive(), archive));
  ToolRun run = RunHalvint({"plan", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.out.find("the archive does not validate: header: magic is not ZRK1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("apply would end with status 2 (exit 2)"), std::string::npos) << run.out;
}

TEST(PlanNearTwoGiB, AMergePastTheLimitIsForetoldAndNotCommitted) {
  // 1000 records of 2,100,000 bytes: 47,451,503 bytes short of 2 GiB, room
  // for 22 of the patch's 30 new records.
  Sample s;
  sample::SampleLayout shape = Shape(1000, 30, 0, 2100000, 0, false);
  shape.fixedLength = true;
  shape.sparseData = true;
  shape.pastLimit = true;
  MakeSample(s, shape);

  ToolRun planRun = RunHalvint({"plan", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(planRun.code, 2) << planRun.out;
  json plan = json::parse(planRun.out);
  ASSERT_TRUE(plan.contains("mergeStop")) << planRun.out;
  EXPECT_NE(plan["mergeStop"]["reason"].get<std::string>().find("2 GiB"), std::string::npos);
  EXPECT_TRUE(plan["append"].empty()) << "nothing would become part of the archive";

  ToolRun applyRun = RunHalvint({"apply", "--json", "--game-dir", s.game(), "--patch-dir", s.patch()});
  EXPECT_EQ(applyRun.code, 2) << applyRun.err;
  json applied = json::parse(applyRun.out);
  EXPECT_EQ(plan["outcome"], "archive-too-large");
  EXPECT_EQ(applied["outcome"], "archive-too-large");
  EXPECT_EQ(plan["text"], applied["text"]);
  ToolRun check = RunHalvint({"check", "--json", s.archive()});
  EXPECT_EQ(check.code, 0) << check.err;
  json archive = json::parse(check.out);
  EXPECT_EQ(archive["records"], 1000) << "the archive keeps its records and nothing else";
  EXPECT_EQ(archive["endOfLastRecord"], 60 + 1000LL * (32 + 2100000));
}

}  // namespace
}  // namespace halvint::test
