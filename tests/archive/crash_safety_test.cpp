// A merge into the archive (BeginMerge, AppendRecord..., Finalize) keeps the
// file valid for Open at every instant: it holds the old records and file-info
// data, or all of them, whatever stops it: a failed call, a power loss that
// drops or keeps what was not flushed, or a kill. The next merge then leaves
// exactly the bytes an undisturbed one does.
//
// Every expected file is built here byte by byte: the old file with the new
// records laid down at the old end of the records, the file-info block behind
// them, and the header's fileInfoOffset and the record block's size and count
// set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/crash_file_system.h"
#include "support/crash_sweeps.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::Call;
using test::CrashFileSystem;
using test::Fault;
using test::RecordShape;
using test::Stop;

RecordShape Rec(std::uint8_t key, std::uint32_t length, std::uint8_t data) {
  RecordShape r;
  r.key = test::Key(key, 0x5A);
  r.length = length;
  r.dataByte = data;
  return r;
}

struct Scenario {
  const char* name;
  std::size_t fileInfoSize;
  std::size_t gapBeforeBlock;  // bytes between the last record and the file-info block
  std::size_t slackBehind;     // bytes behind the file-info block
  std::uint8_t stopAtKey;      // the patch side stops the merge at this record (0: none)
  bool patchHasNewKeys;
};

// The archive: 40, 700 and 5 data bytes under keys 10, 30, 50 (records end at 877).
const std::vector<RecordShape>& OldRecords() {
  static const std::vector<RecordShape> records{Rec(0x10, 40, 0x11), Rec(0x30, 700, 0x33), Rec(0x50, 5, 0x55)};
  return records;
}

// The patch, unordered: keys 60, 20, 30 (already in the archive), 40. The
// missing ones go in as 20, 40, 60: 632 + 42 + 1332 = 2006 bytes.
std::vector<RecordShape> PatchRecords(const Scenario& s) {
  if (!s.patchHasNewKeys) return {Rec(0x30, 9, 0x99)};
  return {Rec(0x60, 1300, 0x66), Rec(0x20, 600, 0x22), Rec(0x30, 9, 0x99), Rec(0x40, 10, 0x44)};
}

const Scenario kScenarios[] = {
    {"room behind the records for the block", 700, 0, 0, 0, true},
    {"block larger than the records", 3000, 0, 0, 0, true},
    {"old bytes behind the block", 100, 0, 4000, 0, true},
    {"block apart from the records", 200, 10, 0, 0, true},
    {"patch stops after two records", 700, 0, 0, 0x60, true},
    {"patch stops after one record, block larger", 3000, 0, 0, 0x40, true},
    {"nothing to append", 700, 0, 0, 0, false},
};

constexpr std::uint32_t kOldEnd = 48 + 12 + (32 + 40) + (32 + 700) + (32 + 5);

Bytes FileInfoData(const Scenario& s) {
  Bytes data(s.fileInfoSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

Bytes OldFile(const Scenario& s) {
  test::ArchiveShape shape;
  shape.records = OldRecords();
  shape.fileInfoData = FileInfoData(s);
  Bytes b = test::BuildArchive(shape);
  b.insert(b.begin() + kOldEnd, s.gapBeforeBlock, 0xD7);
  test::SetU32(b, 28, kOldEnd + static_cast<std::uint32_t>(s.gapBeforeBlock));
  for (std::size_t i = 0; i < s.slackBehind; ++i) b.push_back(static_cast<std::uint8_t>(0xC0 ^ i));
  return b;
}

Bytes BlockOf(const Scenario& s) {
  Bytes old = OldFile(s);
  std::size_t at = kOldEnd + s.gapBeforeBlock;
  return Bytes(old.begin() + at, old.begin() + at + 20 + s.fileInfoSize);
}

// The records a merge appends, in key order, before the patch side stops it.
std::vector<RecordShape> Appended(const Scenario& s) {
  std::vector<RecordShape> missing;
  for (const RecordShape& r : PatchRecords(s))
    if (r.key[0] != 0x10 && r.key[0] != 0x30 && r.key[0] != 0x50) missing.push_back(r);
  std::sort(missing.begin(), missing.end(), [](const RecordShape& a, const RecordShape& b) { return a.key < b.key; });
  if (s.stopAtKey != 0)
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [&](const RecordShape& r) { return r.key[0] >= s.stopAtKey; }),
                  missing.end());
  return missing;
}

void Overlay(Bytes& b, std::size_t at, const Bytes& part) {
  if (b.size() < at + part.size()) b.resize(at + part.size());
  std::copy(part.begin(), part.end(), b.begin() + at);
}

Bytes Expected(const Scenario& s, const Bytes& before) {
  Bytes out = before;
  Bytes tail;
  for (const RecordShape& r : Appended(s)) test::PutRecord(tail, r);
  std::uint32_t newEnd = kOldEnd + static_cast<std::uint32_t>(tail.size());
  Bytes block = BlockOf(s);
  tail.insert(tail.end(), block.begin(), block.end());
  Overlay(out, kOldEnd, tail);
  test::SetU32(out, 28, newEnd);
  test::SetU32(out, 52, newEnd - 48);
  test::SetU32(out, 56, static_cast<std::uint32_t>(3 + Appended(s).size()));
  return out;
}

Bytes Expected(const Scenario& s) { return Expected(s, OldFile(s)); }

// A merge as the patch worker runs it. True only if it went through every
// missing record and committed them.
bool Merge(FileSystem& files, const std::string& path, const Scenario& s) {
  ArchiveFile archive(files);
  bool opened = false;
  if (!archive.Open(path.c_str(), opened)) return false;
  SeekExact(files, archive.handle(), archive.endOffset);
  std::vector<RecordShape> patch = PatchRecords(s);
  std::sort(patch.begin(), patch.end(), [](const RecordShape& a, const RecordShape& b) { return a.key < b.key; });
  std::vector<const RecordShape*> missing;
  std::int32_t total = 0;
  for (const RecordShape& r : patch) {
    if (archive.index.Contains(test::RecordKeyOf(r.key))) continue;
    missing.push_back(&r);
    total += 32 + static_cast<std::int32_t>(r.length);
  }
  // A merge that fails before its commit goes back to the old file, as the worker does.
  ArchiveMerge merge = archive.BeginMerge(total);
  if (!merge.Begun()) return false;
  bool stopped = false;
  for (const RecordShape* r : missing) {
    if (r->key[0] == s.stopAtKey) {
      stopped = true;  // as a record of the patch that cannot be read
      break;
    }
    Bytes record;
    test::PutRecord(record, *r);
    RecordHeader header = DecodeRecordHeader(record.data());
    // An archive write that fails ends the merge without a commit.
    if (!merge.AppendRecord(header, record.data() + 32, header.length)) {
      merge.Abandon();
      return false;
    }
  }
  if (!merge.Finalize()) {
    merge.Abandon();
    return false;
  }
  return !stopped;
}

// Fails every write that carries the first record a merge appends (key 20),
// as a full disk fails the records gathered for writing.
class RecordWritesFail : public FileSystemWrapper {
 public:
  explicit RecordWritesFail(FileSystem& target) : FileSystemWrapper(target) {}
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    Bytes key = test::Key(0x20, 0x5A);
    const auto* bytes = static_cast<const std::uint8_t*>(b);
    if (std::search(bytes, bytes + n, key.begin(), key.end()) != bytes + n) {
      *t = 0;
      return false;
    }
    return target_.Write(h, b, n, t);
  }
};

enum class Seen { kOld, kNew, kInvalid, kMixed };

const char* Name(Seen seen) {
  switch (seen) {
    case Seen::kOld: return "old";
    case Seen::kNew: return "new";
    case Seen::kInvalid: return "invalid";
    case Seen::kMixed: return "mixed";
  }
  return "?";
}

// What Open finds in the file: exactly the old records and file-info data,
// exactly all of them, or anything else.
Seen Look(FileSystem& files, const std::string& path, const Scenario& s) {
  Bytes file = test::ReadFileBytes(path);  // before Open holds the file for itself
  ArchiveFile archive(files);
  bool opened = false;
  if (!archive.Open(path.c_str(), opened)) return Seen::kInvalid;
  Bytes block = BlockOf(s);
  Bytes info(archive.fileInfoData, archive.fileInfoData + archive.fileInfoSize);
  std::size_t at = static_cast<std::size_t>(archive.header.fileInfoOffset);
  if (Bytes(block.begin() + 20, block.end()) != info || file.size() < at + 20 ||
      !std::equal(block.begin(), block.begin() + 20, file.begin() + at))
    return Seen::kMixed;
  std::vector<RecordShape> all = OldRecords();
  if (test::HoldsExactly(archive, file, all)) return Seen::kOld;
  for (const RecordShape& r : Appended(s)) all.push_back(r);
  return test::HoldsExactly(archive, file, all) ? Seen::kNew : Seen::kMixed;
}

std::vector<std::string> Listing(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  return names;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  test::UnsyncedFileSystem unsynced_;
  void Start(const Scenario& s) { ASSERT_TRUE(test::WriteFileBytes(path_, OldFile(s))); }
  // After a stopped merge: the file is old or new, and a merge run to its
  // end leaves exactly the expected bytes.
  void ExpectRecoverable(const Scenario& s, bool allowNew = true) {
    Seen seen = Look(unsynced_, path_, s);
    EXPECT_TRUE(seen == Seen::kOld || (allowNew && seen == Seen::kNew)) << Name(seen);
    std::int32_t originalLength = 0;
    {
      ArchiveFile archive(unsynced_);
      bool opened = false;
      // A trailer, where one is left, names the length the file had before.
      if (archive.OpenReadOnly(path_.c_str(), opened, nullptr) && FindMergeTrailer(archive, &originalLength)) {
        EXPECT_EQ(originalLength, static_cast<int>(OldFile(s).size()));
      }
    }
    EXPECT_EQ(Merge(unsynced_, path_, s), s.stopAtKey == 0);
    ExpectFinished(s);
  }
  // After a merge that failed before its commit: the old archive at its old
  // length, byte for byte where nothing stood around the old file-info block.
  void ExpectRestored(const Scenario& s) {
    EXPECT_EQ(Look(unsynced_, path_, s), Seen::kOld);
    Bytes got = test::ReadFileBytes(path_);
    EXPECT_EQ(got.size(), OldFile(s).size());
    if (s.gapBeforeBlock == 0 && s.slackBehind == 0) {
      EXPECT_EQ(got, OldFile(s));
    }
  }
  void ExpectFinished(const Scenario& s) {
    Bytes want = Expected(s);
    Bytes got = test::ReadFileBytes(path_);
    if (s.stopAtKey == 0) {
      EXPECT_EQ(got, want);
    } else {
      // A merge that the patch side stops short of its plan may have placed
      // the block copy at the planned end; a later merge cannot tell that copy
      // from bytes the file had, so it stays behind the final end.
      ASSERT_GE(got.size(), want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    }
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"Data.zrk"});
  }

  test::TempDir dir_;
  std::string path_ = dir_.Join("Data.zrk");
};

TEST_F(CrashSafetyTest, MergeLeavesExactlyTheExpectedBytes) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Start(s);
    EXPECT_EQ(Merge(unsynced_, path_, s), s.stopAtKey == 0);
    Bytes want = Expected(s);
    EXPECT_EQ(test::ReadFileBytes(path_), want);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"Data.zrk"});
    EXPECT_EQ(Look(unsynced_, path_, s), s.patchHasNewKeys ? Seen::kNew : Seen::kOld);
    {
      ArchiveFile archive(unsynced_);
      bool opened = false;
      std::int32_t originalLength = 0;
      ASSERT_TRUE(archive.OpenReadOnly(path_.c_str(), opened, nullptr));
      EXPECT_FALSE(FindMergeTrailer(archive, &originalLength));
    }
    // Run again on the merged file: nothing is missing and nothing changes.
    if (s.stopAtKey == 0) {
      EXPECT_TRUE(Merge(unsynced_, path_, s));
      EXPECT_EQ(test::ReadFileBytes(path_), want);
    }
  }
}

TEST_F(CrashSafetyTest, EveryFailedCallLeavesOldOrNewState) {
  const std::vector<test::FaultKind> kinds = {
      {Call::kWrite, Fault::kFail, "write fails"}, {Call::kWrite, Fault::kShort, "write is short"},
      {Call::kFlush, Fault::kFail, "flush fails"}, {Call::kSetFileEnd, Fault::kFail, "end not set"},
      {Call::kSeek, Fault::kFail, "seek fails"},   {Call::kRead, Fault::kFail, "read fails"},
  };
  int covered = 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    bool merged = false;
    auto start = [&] { Start(s); };
    auto run = [&](FileSystem& files) { merged = Merge(files, path_, s); };
    auto after = [&](const test::FaultKind& kind, const test::FaultyFileSystem&) {
      if (merged && kind.call == Call::kSeek) {
        // The positioning before the merge, whose result nobody tests,
        // changes nothing when it fails.
        ExpectFinished(s);
      } else if (merged) {
        // Behind the commit only the cut of the staged tail and its flush
        // remain; the records are in, and the next merge tidies the tail.
        EXPECT_TRUE(kind.call == Call::kFlush || kind.call == Call::kSetFileEnd) << kind.name;
        EXPECT_EQ(Look(unsynced_, path_, s), Seen::kNew);
        ExpectRecoverable(s);
      } else {
        if (s.stopAtKey == 0 && s.patchHasNewKeys) ExpectRestored(s);
        ExpectRecoverable(s);
      }
    };
    if (!test::FailEachCall(unsynced_, kinds, start, run, after, covered)) return;
  }
  std::printf("[ covered  ] %d failed calls\n", covered);
  EXPECT_GT(covered, 0);
}

// A power loss just before the k-th change, or in the middle of the k-th
// write: each file goes back to its last flush, and then none, all, or every
// other one of the later writes are kept, as a disk that reorders may do.
TEST_F(CrashSafetyTest, PowerLossAtEveryChangeLeavesOldOrNewState) {
  const std::vector<test::Survivors> survivors = {test::kNoneKept, test::kAllKept, test::kEvenKept,
                                                  test::kOddKept};
  int covered = 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    if (!test::LosePowerAtEachChange(
            unsynced_, survivors, [&] { Start(s); }, [&](FileSystem& files) { Merge(files, path_, s); }, [&] { ExpectRecoverable(s); },
            covered))
      return;
  }
  std::printf("[ covered  ] %d power losses\n", covered);
  EXPECT_GT(covered, 0);
}

TEST_F(CrashSafetyTest, FailedMergeGoesBackToTheOldFile) {
  for (const Scenario& s : kScenarios) {
    if (!s.patchHasNewKeys) continue;
    SCOPED_TRACE(s.name);
    Start(s);
    RecordWritesFail failing(unsynced_);
    EXPECT_FALSE(Merge(failing, path_, s));
    ExpectRestored(s);
    ExpectRecoverable(s);
  }
}

// The way back after a failed merge, stopped by a power loss at each of its
// changes in turn: each step leaves a valid archive that a later merge finishes.
TEST_F(CrashSafetyTest, PowerLossWhileGoingBackLeavesOldOrNewState) {
  const std::vector<test::Survivors> survivors = {test::kNoneKept, test::kAllKept, test::kEvenKept,
                                                  test::kOddKept};
  RecordWritesFail failing(unsynced_);
  int covered = 0;
  for (const Scenario& s : kScenarios) {
    if (!s.patchHasNewKeys) continue;
    SCOPED_TRACE(s.name);
    if (!test::LosePowerAtEachChange(
            failing, survivors, [&] { Start(s); }, [&](FileSystem& files) { Merge(files, path_, s); }, [&] { ExpectRecoverable(s); },
            covered))
      return;
  }
  std::printf("[ covered  ] %d power losses\n", covered);
  EXPECT_GT(covered, 0);
}

// Bytes behind a valid archive that end like a merge trailer, with a
// consistent length and check, but that no merge of this archive left: a
// merge keeps them, whether it appends records or nothing.
TEST_F(CrashSafetyTest, TailThatLooksLikeATrailerIsKept) {
  struct Tail {
    const char* name;
    bool lengthOnly;  // the form that records the length alone
  };
  const Tail kTails[] = {{"length-only form", true}, {"form with offsets", false}};
  for (const Scenario& s : {kScenarios[0], kScenarios[6]}) {
    for (const Tail& t : kTails) {
      SCOPED_TRACE(std::string(s.name) + ", " + t.name);
      Bytes before = OldFile(s);
      const std::uint32_t archiveEnd = static_cast<std::uint32_t>(before.size());
      const std::size_t tailSize = 5000;
      for (std::size_t i = 0; i < tailSize; ++i) before.push_back(static_cast<std::uint8_t>(i * 13 + 1));
      const std::uint32_t size = static_cast<std::uint32_t>(before.size());
      const char* magic = t.lengthOnly ? "HVMERGE1" : "HVMERGE2";
      std::size_t at = size - (t.lengthOnly ? 16 : 24);
      std::copy(magic, magic + 8, before.begin() + at);
      test::SetU32(before, at + 8, archiveEnd);
      if (t.lengthOnly) {
        test::SetU32(before, at + 12, ~archiveEnd);
      } else {
        // Where a copy of the 20 + fileInfoSize byte block would lie, as if
        // made while the header named offset 100.
        std::uint32_t staged = static_cast<std::uint32_t>(at - 20 - s.fileInfoSize);
        test::SetU32(before, at + 12, 100);
        test::SetU32(before, at + 16, staged);
        test::SetU32(before, at + 20, ~(archiveEnd ^ 100u ^ staged));
      }
      ASSERT_TRUE(test::WriteFileBytes(path_, before));
      EXPECT_TRUE(Merge(unsynced_, path_, s));
      Bytes got = test::ReadFileBytes(path_);
      EXPECT_EQ(got.size(), before.size());
      EXPECT_EQ(got, s.patchHasNewKeys ? Expected(s, before) : before);
      EXPECT_EQ(Look(unsynced_, path_, s), s.patchHasNewKeys ? Seen::kNew : Seen::kOld);
    }
  }
}

// What an earlier version left when it was stopped: a copy of the block
// behind the old end and a trailer of length alone behind it. Where the copy
// is complete and the header names it, the next merge finishes and cuts the
// file back; where it was stopped before the copy was written, the trailer
// cannot be told from bytes that only look like one, so all of it stays.
TEST_F(CrashSafetyTest, LengthOnlyTrailerOfAnEarlierVersion) {
  const Scenario& s = kScenarios[1];  // the block is larger than the records
  for (bool headerOnCopy : {true, false}) {
    SCOPED_TRACE(headerOnCopy ? "header names the copy" : "copy not written");
    Bytes old = OldFile(s);
    const std::uint32_t oldSize = static_cast<std::uint32_t>(old.size());
    const std::uint32_t copyAt = oldSize + 300;
    Bytes before = old;
    before.resize(copyAt, 0);
    Bytes block = BlockOf(s);
    if (!headerOnCopy) std::fill(block.begin(), block.end(), 0);
    before.insert(before.end(), block.begin(), block.end());
    const char* magic = "HVMERGE1";
    before.insert(before.end(), magic, magic + 8);
    test::PutU32(before, oldSize);
    test::PutU32(before, ~oldSize);
    if (headerOnCopy) test::SetU32(before, 28, copyAt);
    ASSERT_TRUE(test::WriteFileBytes(path_, before));
    EXPECT_TRUE(Merge(unsynced_, path_, s));
    EXPECT_EQ(test::ReadFileBytes(path_), Expected(s, headerOnCopy ? old : before));
  }
}

// The kill test's scenarios: the block copied to its final place, and the
// block staged behind the end.
const int kKillScenarios[] = {0, 1};

// In the child: the merge, ended at once at the chosen change.
int RunKilledMerge(int scenario, int at, bool torn, const std::string& path) {
  test::UnsyncedFileSystem unsynced;
  CrashFileSystem files(Stop::kKill, at, torn, unsynced);
  Merge(files, path, kScenarios[scenario]);
  return 0;  // the merge ran to its end before the chosen change
}

TEST_F(CrashSafetyTest, KillAtEveryChangeLeavesOldOrNewState) {
  int covered = 0;
  for (int index : kKillScenarios) {
    const Scenario& s = kScenarios[index];
    SCOPED_TRACE(s.name);
    auto childArgs = [&](int k, bool torn) -> std::vector<std::string> {
      return {"--killed-merge", std::to_string(index), std::to_string(k), torn ? "1" : "0", path_};
    };
    if (!test::KillAtEachChange([&] { Start(s); }, childArgs, [&] { ExpectRecoverable(s); }, covered)) return;
  }
  std::printf("[ covered  ] %d kills\n", covered);
  EXPECT_GT(covered, 0);
}

}  // namespace
}  // namespace halvint

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--killed-merge") == 0)
    return halvint::RunKilledMerge(std::atoi(argv[2]), std::atoi(argv[3]), argv[4][0] == '1', argv[5]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
