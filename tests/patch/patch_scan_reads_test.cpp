// A walk over a run of records reads the file in file order and in large
// pieces, so that a file that is not in the page cache costs what reading it
// whole costs, not a disk request a record. Only a record too large to share
// a piece with the next header is stepped over, its data never read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_scan.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

// Every Read, with the bytes it brought and where it started.
class CountingFiles : public FileSystemWrapper {
 public:
  explicit CountingFiles(FileSystem& target = NativeFiles()) : FileSystemWrapper(target) {}
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    std::int64_t reached = FileSystemWrapper::Seek(h, offset);
    position = reached;
    return reached;
  }
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    starts.push_back(position);
    bool read = FileSystemWrapper::Read(h, b, n, t);
    lengths.push_back(read ? *t : 0);
    if (read) {
      position += *t;
      brought += *t;
    }
    return read;
  }
  // Whether each read began where the one before it ended.
  bool Unbroken() const {
    for (std::size_t i = 1; i < starts.size(); ++i)
      if (starts[i] != starts[i - 1] + lengths[i - 1]) return false;
    return true;
  }
  std::int64_t position = 0;
  std::vector<std::int64_t> starts;
  std::vector<std::uint32_t> lengths;
  std::uint64_t brought = 0;
};

struct ScanReadsCase {
  const char* name;
  std::uint32_t length;   // data bytes of every record
  std::uint32_t records;
  bool readThrough;       // whether the data between headers is read
};

class ScanReads : public ::testing::TestWithParam<ScanReadsCase> {};

TEST_P(ScanReads, InFileOrderInPiecesNotARequestARecord) {
  const ScanReadsCase& c = GetParam();
  Bytes file;
  for (std::uint32_t i = 0; i < c.records; ++i)
    PutRecord(file, MakeRecord(Key(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)), c.length,
                               static_cast<std::uint8_t>(i)));
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.tmp"), file));
  CountingFiles files;
  FileHandle handle = files.OpenExclusiveRead(dir.Join("Data.tmp").c_str());
  ASSERT_NE(handle, kInvalidFileHandle);
  const std::int64_t size = static_cast<std::int64_t>(file.size());
  std::vector<std::int32_t> visited;
  ScanEnd end = ScanRecordRun(files, handle, size, [&](std::int32_t offset, const RecordHeader& header) {
    visited.push_back(offset);
    EXPECT_EQ(header.length, c.length);
  });
  files.Close(handle);

  EXPECT_EQ(end.why, ScanStop::kEndOfFile);
  ASSERT_EQ(visited.size(), c.records);
  const std::int64_t stride = 32 + std::int64_t{c.length};
  for (std::uint32_t i = 0; i < c.records; ++i) EXPECT_EQ(visited[i], static_cast<std::int32_t>(i * stride));
  // Never backwards past where the last read began: readahead takes the
  // reads for one sequence.
  for (std::size_t i = 1; i < files.starts.size(); ++i) EXPECT_GE(files.starts[i], files.starts[i - 1]) << i;
  if (c.readThrough) {
    // A first page, then pieces of 256 KiB, each starting at the first
    // header it did not yet hold: at most a record read twice a read.
    const std::int64_t piece = 256 * 1024;
    const std::int64_t reads = static_cast<std::int64_t>(files.starts.size());
    EXPECT_LE(reads, size / (piece - stride) + 3);
    EXPECT_LE(files.brought, static_cast<std::uint64_t>(size + reads * stride));
    // Each piece goes on where the last one ended: one unbroken sequence,
    // every byte read once, nothing skipped and fetched again later.
    EXPECT_TRUE(files.Unbroken());
    EXPECT_EQ(files.brought, static_cast<std::uint64_t>(size));
  } else {
    // The first page, then each header alone.
    EXPECT_LE(files.brought, 4096u + std::uint64_t{c.records} * 32);
  }
}

INSTANTIATE_TEST_SUITE_P(Strides, ScanReads,
                         ::testing::Values(ScanReadsCase{"SmallRecords", 200, 20000, true},
                                           ScanReadsCase{"SixteenKiB", 16 * 1024, 400, true},
                                           ScanReadsCase{"JustUnderAPiece", 256 * 1024 - 33, 12, true},
                                           ScanReadsCase{"APieceAndMore", 256 * 1024, 12, false},
                                           ScanReadsCase{"OneMiB", 1024 * 1024, 6, false}),
                         [](const ::testing::TestParamInfo<ScanReadsCase>& info) { return info.param.name; });

// A read that brings less than asked, before the end, is no end of the run:
// the walk goes on from where that read ended, still in one sequence, and
// finds every record.
struct ShortReadCase {
  const char* name;
  std::uint32_t length;  // data bytes of every record
  std::uint32_t records;
  int shortRead;         // the read, counted from 1, that brings half of what it asked
};

class ScanShortReads : public ::testing::TestWithParam<ShortReadCase> {};

TEST_P(ScanShortReads, GoOnFromWhereTheyEnded) {
  const ShortReadCase& c = GetParam();
  Bytes file;
  for (std::uint32_t i = 0; i < c.records; ++i)
    PutRecord(file, MakeRecord(Key(static_cast<std::uint8_t>(i), 7), c.length, static_cast<std::uint8_t>(i)));
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.tmp"), file));
  FaultyFileSystem faulty(NativeFiles());
  CountingFiles files(faulty);
  FileHandle handle = files.OpenExclusiveRead(dir.Join("Data.tmp").c_str());
  ASSERT_NE(handle, kInvalidFileHandle);
  faulty.Arm(Call::kRead, c.shortRead, Fault::kShort);
  std::uint32_t visited = 0;
  ScanEnd end = ScanRecordRun(files, handle, static_cast<std::int64_t>(file.size()),
                              [&](std::int32_t offset, const RecordHeader& header) {
                                EXPECT_EQ(offset, static_cast<std::int32_t>(visited * (32 + std::int64_t{c.length})));
                                EXPECT_EQ(header.length, c.length);
                                ++visited;
                              });
  files.Close(handle);
  EXPECT_TRUE(faulty.Fired());
  EXPECT_EQ(end.why, ScanStop::kEndOfFile);
  EXPECT_EQ(visited, c.records);
  EXPECT_TRUE(files.Unbroken());
  EXPECT_EQ(files.brought, file.size());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanShortReads,
    ::testing::Values(
        // 4 KiB, then half of 256 KiB: the next header lies inside the half.
        ShortReadCase{"SixteenKiBHeaderInTheHalf", 16 * 1024, 60, 2},
        // Records of almost a piece: the half stops short of the next header,
        // which the piece behind it brings.
        ShortReadCase{"HeaderPastTheHalf", 256 * 1024 - 33, 8, 3},
        // The second header begins 10 bytes before the half ends: those 10
        // bytes are kept, and the rest of it comes with the piece behind.
        ShortReadCase{"HeaderCutByTheHalf", 4096 + 128 * 1024 - 10 - 32, 6, 2}),
    [](const ::testing::TestParamInfo<ShortReadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvint::test
