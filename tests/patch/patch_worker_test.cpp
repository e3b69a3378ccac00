#include "patch/patch_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/append_buffer.h"
#include "archive/archive_file.h"
#include "patch/temporary_name.h"
#include "patch/game_paths.h"
#include "patch/run_preparation.h"
#include "patch_fixture.h"
#include "support/bytes.h"

namespace halvint::test {
namespace {

using Role = ProbeFiles::Role;
using PatchFault = ProbeFiles::PatchFault;
using WriteFault = ProbeFiles::WriteFault;

// Whether an archive write carries the key of the record with this key.
bool Carries(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t key) {
  Bytes k = Key(key);
  return std::search(bytes, bytes + size, k.begin(), k.end()) != bytes + size;
}

// Keys 1 … n, each with its own data byte.
class PatchWorkerTest : public PatchFolders {
 protected:
  // Whether the archive passes a fresh open.
  bool ArchiveValid() const {
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    bool valid = archive.Open(ArchivePath().c_str(), opened);
    archive.Close();
    return valid;
  }
};

TEST_F(PatchWorkerTest, MergesMissingRecordsInKeyOrderAndFinalizes) {
  ArchiveShape archive;
  archive.records = {{Key(0x10), 5, 0x11}, {Key(0x30), 7, 0x33}, {Key(0x50), 3, 0x55}};
  WriteArchive(archive);

  RecordShape present{Key(0x50), 9, 0xF5};
  RecordShape low{Key(0x05), 4, 0xA5};
  RecordShape middleEarly{Key(0x20), 6, 0xB0};
  RecordShape middleLate{Key(0x20), 2, 0xB2};
  RecordShape high{Key(0x90), 1, 0xC9};
  RecordShape highBit{Key(0x80, 0xFF), 8, 0xD8};
  // Larger than a merge reads into its own buffer: read into one of its own.
  RecordShape large{Key(0x60), 300000, 0xE6};
  for (RecordShape* r : {&low, &middleLate, &high, &highBit}) {
    r->opaque[0] = 0x01;
    r->opaque[3] = r->dataByte;
  }
  high.sizeBound = 100;
  WritePatch({high, middleEarly, present, large, low, highBit, middleLate});

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(Status(), 100);
  EXPECT_EQ(ProgressValue(), 100.0f);
  EXPECT_EQ(Message(), "");

  // The archive as it must read: the old records, then the missing ones in
  // ascending key order (the later of two equal keys), then the file-info block.
  ArchiveShape expected = archive;
  for (const RecordShape& r : {low, middleLate, large, highBit, high}) expected.records.push_back(r);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(expected));
}

TEST_F(PatchWorkerTest, PatchWhoseKeysAreAllPresentStillFinalizes) {
  ArchiveShape archive;
  archive.records = {Numbered(1), Numbered(2)};
  WriteArchive(archive);
  // A record block size that a finalize corrects shows that it ran.
  Bytes before = BuildArchive(archive);
  SetU32(before, 48 + 4, 1);
  ASSERT_TRUE(WriteFileBytes(ArchivePath(), before));
  WritePatch({Numbered(2, 9), Numbered(1, 9)});

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(Status(), 100);
  EXPECT_EQ(ProgressValue(), 100.0f);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(archive));
}

// The progress at each record appended, in key order: one step for every
// entry begun, whether its record is appended or already present.
struct ProgressCase {
  int entries;
  std::vector<float> atAppends;  // odd keys are appended, even keys present
  float beforeFinal;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.entries << " entries"; }

class PatchWorkerProgress : public PatchWorkerTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(PatchWorkerProgress, StepsInSinglePrecisionThenExactlyHundred) {
  const ProgressCase& c = GetParam();
  ArchiveShape archive;
  std::vector<RecordShape> patch;
  for (int k = c.entries; k >= 1; --k) {
    patch.push_back(Numbered(static_cast<std::uint8_t>(k)));
    if (k % 2 == 0) archive.records.push_back(Numbered(static_cast<std::uint8_t>(k)));
  }
  WriteArchive(archive);
  WritePatch(patch);

  // A record, header and data in one read, is read back just before it is
  // appended; the archive gathers appends and writes them later.
  std::vector<float> atRecordData;
  files.onPatchRead = [&](std::uint32_t size) {
    if (size == 32 + 5) atRecordData.push_back(state.progress.load());
  };
  std::vector<float> atCommit;
  files.onArchiveWrite = [&](std::uint32_t size) {
    // The commit: the header with the record block's new size and count.
    if (size == 60) atCommit.push_back(state.progress.load());
    EXPECT_EQ(state.status.load(), 0);
  };
  std::vector<float> atCopies;
  files.onCopy = [&](const char*, const char*) { atCopies.push_back(state.progress.load()); };
  ASSERT_TRUE(WriteFileBytes(PatchPath("loose.txt"), Bytes{1}));

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(atRecordData, c.atAppends);
  ASSERT_EQ(atCommit.size(), 1u);
  EXPECT_EQ(atCommit[0], c.beforeFinal);
  EXPECT_EQ(ProgressValue(), 100.0f);
  EXPECT_EQ(Status(), 100);
  // The fixed copies and the loose files go while the bar stands at 0.
  ASSERT_FALSE(atCopies.empty());
  for (float p : atCopies) EXPECT_EQ(p, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PatchWorkerProgress,
    ::testing::Values(
        // 90/3 = 30: 40, (70), 100.
        ProgressCase{3, {40.0f, 100.0f}, 100.0f},
        // 90/7 rounds to 0x1.9b6db6p+3; the sum ends just below 100.
        ProgressCase{7, {0x1.6db6dcp+4f, 0x1.84924ap+5f, 0x1.292492p+6f, 0x1.8ffffep+6f}, 0x1.8ffffep+6f},
        // 90/13 rounds to 0x1.bb13b2p+2; the sum ends just above 100.
        ProgressCase{13,
                     {0x1.0ec4ecp+4f, 0x1.ec4ec4p+4f, 0x1.64ec4ep+5f, 0x1.d3b13ap+5f, 0x1.213b14p+6f,
                      0x1.589d8cp+6f, 0x1.900004p+6f},
                     0x1.900004p+6f}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::to_string(info.param.entries); });

// The rows of the failure table that end before a merge.
struct OutcomeCase {
  const char* name;
  std::function<void(PatchFolders&)> prepare;  // the game and patch folders are otherwise sound
  bool archiveNamedInMessage;                  // message: the not-opened text with the archive path
  const char* message;                         // otherwise this text
  std::int32_t status;
  OutcomeKind kind;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class PatchWorkerOutcome : public PatchWorkerTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PatchWorkerOutcome, ReportsAndLeavesTheArchiveAlone) {
  const OutcomeCase& c = GetParam();
  ArchiveShape archive;
  archive.records = {Numbered(2)};
  WriteArchive(archive);
  WritePatch({Numbered(1), Numbered(3)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("loose.txt"), Bytes{'n', 'e', 'w'}));
  c.prepare(*this);
  Bytes before = ReadFileBytes(ArchivePath());

  std::uint32_t code = Run();

  EXPECT_EQ(code, static_cast<std::uint32_t>(c.status));
  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(ProgressValue(), 10.0f);
  EXPECT_EQ(Message(), c.archiveNamedInMessage ? NotOpenedText(ArchiveName()) : std::string(c.message));
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(std::string(outcome.path), c.archiveNamedInMessage ? ArchiveName() : "");
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
  // The loose files went before any of this was found.
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(files.OpenHandles(), 0u);
}

// An archive held by another handle, as by the running game, for the run.
void HoldArchive(PatchFolders& f, const std::function<void()>& run) {
  FileHandle held = NativeFiles().OpenExclusiveReadWrite(f.ArchivePath().c_str());
  ASSERT_NE(held, kInvalidFileHandle);
  run();
  NativeFiles().Close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchWorkerOutcome,
    ::testing::Values(
        OutcomeCase{"ArchiveMissing", [](PatchFolders& f) { std::remove(f.ArchivePath().c_str()); }, true,
                    nullptr, 2, OutcomeKind::kArchiveNotOpened},
        OutcomeCase{"ArchiveInvalid",
                    [](PatchFolders& f) {
                      Bytes b = ReadFileBytes(f.ArchivePath());
                      b[3] = 'X';
                      WriteFileBytes(f.ArchivePath(), b);
                    },
                    false, kTextArchiveInvalid, 2, OutcomeKind::kArchiveInvalid},
        OutcomeCase{"ArchiveOfNoRecords",
                    [](PatchFolders& f) {
                      Bytes b = ReadFileBytes(f.ArchivePath());
                      SetU32(b, 48 + 8, 0);
                      WriteFileBytes(f.ArchivePath(), b);
                    },
                    false, kTextArchiveInvalid, 2, OutcomeKind::kArchiveInvalid},
        OutcomeCase{"PatchRecordFileMissing", [](PatchFolders& f) { std::remove(f.PatchPath("Data.tmp").c_str()); },
                    false, "", 100, OutcomeKind::kDone},
        OutcomeCase{"PatchRecordFileEmpty", [](PatchFolders& f) { WriteFileBytes(f.PatchPath("Data.tmp"), {}); }, false,
                    "", 100, OutcomeKind::kDone},
        OutcomeCase{"PatchRecordFileShorterThanAHeader",
                    [](PatchFolders& f) { WriteFileBytes(f.PatchPath("Data.tmp"), Bytes(31, 0x19)); }, false, "", 100,
                    OutcomeKind::kDone},
        OutcomeCase{"PatchFirstMagicWrong",
                    [](PatchFolders& f) {
                      Bytes b = ReadFileBytes(f.PatchPath("Data.tmp"));
                      b[0] = 0x18;
                      WriteFileBytes(f.PatchPath("Data.tmp"), b);
                    },
                    false, "", 100, OutcomeKind::kDone}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(PatchWorkerTest, ArchiveHeldByAnotherHandleNamesTheArchive) {
  ArchiveShape archive;
  archive.records = {Numbered(2)};
  WriteArchive(archive);
  WritePatch({Numbered(1)});
  Bytes before = ReadFileBytes(ArchivePath());

  HoldArchive(*this, [&] { EXPECT_EQ(Run(), 2u); });

  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(ProgressValue(), 10.0f);
  EXPECT_EQ(Message(), NotOpenedText(ArchiveName()));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
}

// A merge that stops: the records before the stop are in a valid archive,
// the rest are not, and the run ends with the reason.
struct StopCase {
  const char* name;
  PatchFault patchFault;
  int patchFaultAt;
  std::function<WriteFault(const std::uint8_t*, std::uint32_t)> archiveWriteFault;
  const char* message;
  // A stop on the patch side commits what came before it; after a failed
  // archive write nothing is committed.
  bool committed = true;
  // Where the bar stands: at key 3's entry (10 + 3 steps of 18) when the
  // patch side stops there; at the end when the gathered records fail to be
  // written at the finish.
  float progress = 64.0f;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class PatchWorkerStop : public PatchWorkerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PatchWorkerStop, KeepsWhatWasAppendedAndFails) {
  const StopCase& c = GetParam();
  ArchiveShape archive;
  archive.records = {Numbered(2), Numbered(4)};
  WriteArchive(archive);
  WritePatch({Numbered(5, 7), Numbered(3, 6), Numbered(4), Numbered(2), Numbered(1, 9)});
  files.patchFault = c.patchFault;
  files.patchFaultAt = c.patchFaultAt;
  files.archiveWriteFault = c.archiveWriteFault;

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Message(), c.message);
  EXPECT_EQ(ProgressValue(), c.progress);
  EXPECT_EQ(outcome.kind, c.message == kTextArchiveWrite ? OutcomeKind::kArchiveWriteFailed : OutcomeKind::kPatchDamaged);
  if (!c.committed) {
    ArchiveFile after(NativeFiles());
    bool opened = false;
    ASSERT_TRUE(after.Open(ArchivePath().c_str(), opened));
    EXPECT_EQ(after.recordBlock.count, 2);
    EXPECT_EQ(after.index.Size(), 2u);
    EXPECT_FALSE(after.index.Contains(RecordKey{{1}}));
    return;
  }
  // Every fault lands on the second record to append (key 3): key 1 is kept.
  // Part of a record that was cut short may lie behind the new end of the
  // archive; the file is not shortened.
  ArchiveShape expected = archive;
  expected.records.push_back(Numbered(1, 9));
  Bytes after = ReadFileBytes(ArchivePath());
  Bytes wanted = BuildArchive(expected);
  ASSERT_GE(after.size(), wanted.size());
  after.resize(wanted.size());
  EXPECT_EQ(after, wanted);
  EXPECT_TRUE(ArchiveValid());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchWorkerStop,
    ::testing::Values(
        // The second record read back: seek 2, and its header and data in read 2.
        StopCase{"PatchSeekFails", PatchFault::kSeekFails, 2, nullptr, kTextPatchDamaged},
        StopCase{"PatchReadFails", PatchFault::kReadFails, 2, nullptr, kTextPatchDamaged},
        StopCase{"PatchRecordShort", PatchFault::kShortRead, 2, nullptr, kTextPatchDamaged},
        StopCase{"PatchHeaderInvalid", PatchFault::kBadMagic, 2, nullptr, kTextPatchDamaged},
        StopCase{"AppendWriteFails", PatchFault::kNone, 1,
                 [](const std::uint8_t* b, std::uint32_t n) {
                   return Carries(b, n, 3) ? WriteFault::kFail : WriteFault::kNone;
                 },
                 kTextArchiveWrite, false, 100.0f},
        StopCase{"AppendWriteShort", PatchFault::kNone, 1,
                 [](const std::uint8_t* b, std::uint32_t n) {
                   return Carries(b, n, 3) ? WriteFault::kShort : WriteFault::kNone;
                 },
                 kTextArchiveWrite, false, 100.0f}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A patch record file larger than the cache can keep for the run: 600
// records of 2 KiB in no key order, with a cache of 256 KiB. The merge reads
// it once more in ascending offset and in pieces, not a read a record, and
// the archive comes out as ever: the old records, then the missing ones in
// ascending key order.
class PatchWorkerPlacement : public PatchWorkerTest {
 protected:
  void SetUp() override {
    PatchWorkerTest::SetUp();
    old_.records = {RecordShape{Key(5, 0), 40, 0x55}, RecordShape{Key(9, 1), 24, 0x99}};
    WriteArchive(old_);
    std::vector<RecordShape> patch;
    for (std::uint32_t i = 0; i < 600; ++i)
      patch.push_back(RecordShape{Key(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 256)), 2048,
                                  static_cast<std::uint8_t>(i)});
    // Two the archive holds already.
    patch.push_back(RecordShape{Key(5, 0), 100, 0x01});
    patch.push_back(RecordShape{Key(9, 1), 100, 0x02});
    std::shuffle(patch.begin(), patch.end(), std::mt19937(11));
    WritePatch(patch);
    for (const RecordShape& r : patch)
      if (r.key != Key(5, 0) && r.key != Key(9, 1)) missing_.push_back(r);
    std::sort(missing_.begin(), missing_.end(), [](const RecordShape& a, const RecordShape& b) { return a.key < b.key; });
    files.cacheRoom = 256 << 10;
  }
  // The old archive with the first n missing records, in key order.
  Bytes WithFirst(std::size_t n) const {
    ArchiveShape shape = old_;
    shape.records.insert(shape.records.end(), missing_.begin(), missing_.begin() + static_cast<std::ptrdiff_t>(n));
    return BuildArchive(shape);
  }
  ArchiveShape old_;
  std::vector<RecordShape> missing_;
};

TEST_F(PatchWorkerPlacement, ReadsThePatchOnceInAscendingOffsetAndInPieces) {
  std::vector<std::int64_t> starts;
  files.onPatchSeek = [&](std::int64_t offset) { starts.push_back(offset); };

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), WithFirst(missing_.size()));
  // 602 records of 2,080 or 132 bytes, 1.2 MiB: pieces of 1 MiB make two reads.
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
  EXPECT_LE(starts.size(), 2u);
}

// The records' bytes go to the archive in whole pages, but for the first and
// last page of the new records: a part of a page would make the system read
// the rest of it back from the disk, a request a record again.
TEST_F(PatchWorkerPlacement, WritesThePlacedRecordsInWholePages) {
  ArchiveFile before(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(before.Open(ArchivePath().c_str(), opened));
  const std::int64_t start = before.endOffset;
  const std::int64_t end = start + static_cast<std::int64_t>(missing_.size()) * (32 + 2048);
  before.Close();
  std::int64_t at = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> partial;  // writes into the records' room not in whole pages
  std::int64_t inRoom = 0;
  files.onArchiveSeek = [&](std::int64_t offset) { at = offset; };
  files.onArchiveWrite = [&](std::uint32_t size) {
    const std::int64_t from = at, to = at + size;
    at = to;
    if (from < start || to > end) return;
    inRoom += size;
    if ((from % 4096 != 0 && from != start) || (to % 4096 != 0 && to != end)) partial.emplace_back(from, to);
  };

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), WithFirst(missing_.size()));
  EXPECT_EQ(inRoom, end - start);
  EXPECT_EQ(partial, (std::vector<std::pair<std::int64_t, std::int64_t>>{}));
}

// Where the cache can keep the file, the merge reads its records in key
// order as before: a read each, not in file order.
TEST_F(PatchWorkerPlacement, APatchTheCacheKeepsIsReadInKeyOrder) {
  files.cacheRoom = -1;
  std::vector<std::int64_t> starts;
  files.onPatchSeek = [&](std::int64_t offset) { starts.push_back(offset); };

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), WithFirst(missing_.size()));
  EXPECT_EQ(starts.size(), missing_.size());
}

// A read that fails part-way keeps what the merge can take in key order:
// the records before the first one that was not read whole.
TEST_F(PatchWorkerPlacement, AReadThatFailsKeepsTheRecordsBeforeIt) {
  files.patchFault = PatchFault::kReadFails;
  files.patchFaultAt = 2;

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(outcome.kind, OutcomeKind::kPatchDamaged);
  EXPECT_EQ(Message(), kTextPatchDamaged);
  ArchiveFile after(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(after.Open(ArchivePath().c_str(), opened));
  const std::size_t kept = static_cast<std::size_t>(after.recordBlock.count) - old_.records.size();
  after.Close();
  EXPECT_LT(kept, missing_.size());
  EXPECT_EQ(ReadFileBytes(ArchivePath()), WithFirst(kept));
}

// A write that fails while records are placed commits nothing: the archive
// is the old one, byte for byte.
TEST_F(PatchWorkerPlacement, AWriteThatFailsLeavesTheOldArchive) {
  const Bytes before = ReadFileBytes(ArchivePath());
  int writes = 0;
  files.archiveWriteFault = [&](const std::uint8_t*, std::uint32_t) {
    return ++writes == 3 ? ProbeFiles::WriteFault::kFail : ProbeFiles::WriteFault::kNone;
  };

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(outcome.kind, OutcomeKind::kArchiveWriteFailed);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
}

TEST_F(PatchWorkerTest, LastRecordCutShortStopsTheMergeThere) {
  ArchiveShape archive;
  archive.records = {Numbered(0x20)};
  WriteArchive(archive);
  Bytes patch;
  PutRecord(patch, Numbered(0x40));
  PutRecord(patch, Numbered(0x10, 3));
  PutRecord(patch, Numbered(0x20));
  PutRecord(patch, Numbered(0x30, 8));
  patch.resize(patch.size() - 1);  // the last record's data lacks a byte
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), patch));

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Message(), kTextPatchDamaged);
  ArchiveShape expected = archive;
  expected.records.push_back(Numbered(0x10, 3));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(expected));
  EXPECT_TRUE(ArchiveValid());
}

// Records are written in chunks as they fill; a chunk that fails to be
// written stops the merge at the record that filled it.
TEST_F(PatchWorkerTest, ChunkThatFailsMidMergeStopsThereAndCommitsNothing) {
  ArchiveShape archive;
  archive.records = {Numbered(4)};
  WriteArchive(archive);
  // More than half a chunk each, so that the second fills the first chunk.
  constexpr std::uint32_t kLarge = 200 * 1024;
  static_assert(2 * (kLarge + 32) > AppendBuffer::kCapacity - AppendBuffer::kRoom, "two fill a chunk");
  static_assert(kLarge + 32 < AppendBuffer::kCapacity - AppendBuffer::kRoom, "one does not");
  WritePatch({Numbered(3, kLarge), Numbered(2, kLarge), Numbered(1, kLarge)});
  int chunks = 0;
  files.archiveWriteFault = [&](const std::uint8_t*, std::uint32_t n) {
    return n >= kLarge && ++chunks == 1 ? WriteFault::kFail : WriteFault::kNone;
  };
  int dataRead = 0;
  files.onPatchRead = [&](std::uint32_t size) { dataRead += size == 32 + kLarge; };

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Message(), kTextArchiveWrite);
  // Key 2 filled the first chunk: 10 + 2 steps of 30; key 3 was never read.
  EXPECT_EQ(ProgressValue(), 70.0f);
  EXPECT_EQ(dataRead, 2);
  ArchiveFile after(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(after.Open(ArchivePath().c_str(), opened));
  EXPECT_EQ(after.recordBlock.count, 1);
  EXPECT_EQ(after.index.Size(), 1u);
}

TEST_F(PatchWorkerTest, FinalizeThatFailsEndsTheRunAsFailed) {
  ArchiveShape archive;
  archive.records = {Numbered(2)};
  WriteArchive(archive);
  WritePatch({Numbered(1), Numbered(3)});
  files.archiveWriteFault = [](const std::uint8_t*, std::uint32_t n) {
    return n == 20 ? WriteFault::kFail : WriteFault::kNone;  // the file-info header
  };

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Message(), kTextArchiveWrite);
}

TEST_F(PatchWorkerTest, ArchiveClosedBeforePatchStreamAndAfterTheFinalStatus) {
  struct Way {
    const char* name;
    std::function<void(PatchFolders&)> prepare;
    std::vector<std::string> closes;
  };
  const std::vector<Way> ways = {
      {"success", [](PatchFolders&) {}, {"close archive", "close patch"}},
      {"archive invalid",
       [](PatchFolders& t) {
         Bytes b = ReadFileBytes(t.ArchivePath());
         b[0] = 0;
         WriteFileBytes(t.ArchivePath(), b);
       },
       {"close archive", "close patch"}},
      {"archive missing", [](PatchFolders& t) { std::remove(t.ArchivePath().c_str()); }, {"close patch"}},
      {"merge stopped",
       [](PatchFolders& t) {
         t.files.archiveWriteFault = [](const std::uint8_t*, std::uint32_t) { return WriteFault::kFail; };
       },
       {"close archive", "close patch"}},
      {"no records", [](PatchFolders& t) { WriteFileBytes(t.PatchPath("Data.tmp"), {}); }, {"close patch"}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    SpareFolders t;
    t.SetUp();
    ArchiveShape archive;
    archive.records = {Numbered(2)};
    ASSERT_TRUE(WriteFileBytes(t.ArchivePath(), BuildArchive(archive)));
    ASSERT_TRUE(WriteFileBytes(t.PatchPath("Data.tmp"), [] {
      Bytes b;
      PutRecord(b, Numbered(1));
      return b;
    }()));
    way.prepare(t);
    // The plan's look at the archive, before anything is written, closes it
    // again at once; the run's files are closed after its final status.
    std::vector<std::string> closes;
    t.files.onClose = [&](Role role) {
      if (role == Role::kOther) return;
      if (t.state.status.load() != 0)
        closes.push_back(role == Role::kArchive ? "close archive" : "close patch");
      else
        EXPECT_TRUE(role == Role::kArchive && std::none_of(t.files.log.begin(), t.files.log.end(),
                                                            [](const std::string& l) { return l.rfind("copy", 0) == 0; }))
            << "closed before the final status, after a write";
    };
    t.Run();
    EXPECT_EQ(closes, way.closes);
    EXPECT_EQ(t.files.OpenHandles(), 0u);
  }
}

TEST_F(PatchWorkerTest, FixedCopiesGoToTheGameDirectoryOnlyWhenMissingThere) {
  ArchiveShape archive;
  archive.records = {Numbered(1)};
  WriteArchive(archive);
  WritePatch({Numbered(1)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("Zandrel.exe"), Bytes{'p', 'l'}));
  ASSERT_TRUE(WriteFileBytes(PatchPath("AutoUpdate.bin"), Bytes{'p', 'u'}));

  ASSERT_TRUE(WriteFileBytes(GamePath("Zandrel.exe"), Bytes{'g', 'l'}));
  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(ReadFileBytes(GamePath("Zandrel.exe")), (Bytes{'g', 'l'}));
  EXPECT_EQ(ReadFileBytes(GamePath("AutoUpdate.bin")), (Bytes{'p', 'u'}));
  EXPECT_FALSE(root.Exists("game/New/Zandrel.exe"));
  EXPECT_FALSE(root.Exists("game/New/AutoUpdate.bin"));

  ASSERT_TRUE(WriteFileBytes(PatchPath("AutoUpdate.bin"), Bytes{'p', '2'}));
  ASSERT_EQ(std::remove(GamePath("Zandrel.exe").c_str()), 0);
  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(ReadFileBytes(GamePath("Zandrel.exe")), (Bytes{'p', 'l'}));
  EXPECT_EQ(ReadFileBytes(GamePath("AutoUpdate.bin")), (Bytes{'p', 'u'}));

  // Each copied beside its place and renamed into it only where it is
  // missing, never replacing; the launcher first, under the game directory.
  ASSERT_EQ(std::remove(GamePath("Zandrel.exe").c_str()), 0);
  ASSERT_EQ(std::remove(GamePath("AutoUpdate.bin").c_str()), 0);
  files.log.clear();
  EXPECT_EQ(Run(), 100u);
  std::vector<std::string> fixed;
  for (const std::string& line : files.log) {
    if (line.rfind("rename-new ", 0) != 0) continue;
    std::size_t arrow = line.find(" -> ");
    std::string from = line.substr(11, arrow - 11);
    std::string name = from.substr(from.find_last_of('\\') + 1);
    EXPECT_EQ(from, gameDirectory + "\\" + name);
    EXPECT_TRUE(IsTemporaryName(name.c_str())) << name;
    fixed.push_back(line.substr(arrow + 4));
  }
  EXPECT_EQ(fixed, (std::vector<std::string>{gameDirectory + "\\Zandrel.exe", gameDirectory + "\\AutoUpdate.bin"}));
  std::set<std::string> inGame;
  for (const auto& e : std::filesystem::directory_iterator(root.Join("game")))
    if (e.is_regular_file()) inGame.insert(e.path().filename().string());
  EXPECT_EQ(inGame, (std::set<std::string>{"Zandrel.exe", "AutoUpdate.bin"}));
}

TEST_F(PatchWorkerTest, GameDirectoryWithTrailingBackslashIsUsedUnchanged) {
  ArchiveShape archive;
  archive.records = {Numbered(2)};
  WriteArchive(archive);
  WritePatch({Numbered(1)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("loose.txt"), Bytes{'x'}));
  gameDirectory += "\\";

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(Status(), 100);
  ArchiveShape expected = archive;
  expected.records.push_back(Numbered(1));
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(expected));
  EXPECT_EQ(ReadFileBytes(GamePath("New/loose.txt")), Bytes{'x'});
  bool doubled = false;
  for (const std::string& line : files.log)
    if (line == "open archive " + gameDirectory + "\\New\\Data\\Data.zrk") doubled = true;
  EXPECT_TRUE(doubled);

  std::remove(ArchivePath().c_str());
  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Message(), NotOpenedText(gameDirectory + "\\New\\Data\\Data.zrk"));
}

// A game directory of a given length below the test's folder; it need not exist.
std::string DirectoryOfLength(const std::string& base, std::size_t length) {
  std::string d = base + "\\";
  d.resize(length, 'd');
  return d;
}

TEST_F(PatchWorkerTest, GameDirectoryTooLongIsRefusedNotCutShort) {
  WritePatch({Numbered(1)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("a.txt"), Bytes{'a'}));
  struct Length {
    std::size_t length;
    bool fits;  // the failure text with the archive path fits 511 bytes
  };
  // The not-opened text is 41 bytes, the path, and ")": 451 is the longest
  // directory whose text fits; 493 the longest whose archive path fits.
  for (Length l : {Length{451, true}, Length{452, false}, Length{493, false}, Length{494, false},
                   Length{506, false}, Length{511, false}}) {
    SCOPED_TRACE(l.length);
    gameDirectory = DirectoryOfLength(root.path(), l.length);
    ASSERT_EQ(gameDirectory.size(), l.length);
    files.log.clear();

    EXPECT_EQ(Run(), 2u);
    EXPECT_EQ(Status(), 2);
    if (l.fits) {
      EXPECT_EQ(Message(), NotOpenedText(ArchiveName()));
      EXPECT_EQ(Message().size(), 511u);
    } else {
      EXPECT_EQ(Message(), kTextArchiveInvalid);
    }
    // Whatever was asked for names the whole game directory, and fits.
    for (const std::string& line : files.log) {
      std::size_t at = line.find(gameDirectory);
      if (line.rfind("copy", 0) == 0 || line.rfind("open archive", 0) == 0) {
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_LE(line.size() - at, 511u) << line;
      }
    }
  }
}

TEST_F(PatchWorkerTest, PathsThatFitAreAllBuiltWhole) {
  WritePatch({Numbered(1)});
  ASSERT_TRUE(WriteFileBytes(PatchPath("a.txt"), Bytes{'a'}));
  // 500 characters: the launcher's path (512) and the updater's (515) do
  // not fit and are left out; the update directory (505) and a.txt below it
  // (510) do.
  // The folder is not there, so the run plans a.txt as skipped, whole.
  gameDirectory = DirectoryOfLength(root.path(), 500);
  EXPECT_EQ(Run(), 2u);
  CurrentDirectory here(root.Join("patch"));
  RunRequest request;
  request.gameDirectory = gameDirectory;
  std::unique_ptr<const RunPlan> prepared = PrepareRun(request, files);
  const RunPlan& plan = *prepared;
  ASSERT_EQ(plan.looseFiles.size(), 1u);
  EXPECT_EQ(plan.looseFiles[0].to, gameDirectory + "\\New\\a.txt");
  EXPECT_EQ(plan.looseFiles[0].reason, CopyReason::kFolderMissing);
  for (const PlannedCopy& copy : plan.fixedCopies) EXPECT_EQ(copy.reason, CopyReason::kNoSource);
  EXPECT_FALSE(GamePaths::Has(plan.paths.fixedTargets[0]));
  EXPECT_FALSE(GamePaths::Has(plan.paths.fixedTargets[1]));
  for (const std::string& line : files.log) EXPECT_NE(line.rfind("copy", 0), 0u) << line;
  plan.patch->Close();
}

}  // namespace
}  // namespace halvint::test
