// Damaged archives: Open must neither crash nor accept what breaks a rule,
// and what it fills in must be what the bytes say.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "archive/archive_file.h"
#include "archive/exact_io.h"
#include "support/archive_contents.h"
#include "support/bytes.h"
#include "support/mutations.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;

struct Expected {
  bool valid = false;
  std::map<Bytes, std::int32_t> index;
  std::int64_t endOffset = -1;
  std::int32_t recordBlockOffset = 0;
};

// The archive rules applied straight to the bytes; index and endOffset are
// what has been read up to the first broken rule.
Expected Model(const Bytes& f) {
  Expected e;
  const std::int64_t size = static_cast<std::int64_t>(f.size());
  auto i32 = [&](std::int64_t at) { return static_cast<std::int32_t>(test::GetU32(f, static_cast<std::size_t>(at))); };
  if (size < 48 || test::GetU32(f, 0) != 0x5A524B31) return e;
  std::int32_t recordBlock = i32(24), fileInfo = i32(28);
  if (recordBlock <= 0 || fileInfo <= 0) return e;
  e.recordBlockOffset = recordBlock;
  if (recordBlock + 12LL > size || test::GetU32(f, recordBlock) != 0x4D443548) return e;
  std::int32_t recordCount = i32(recordBlock + 8LL);
  if (recordCount <= 0 || i32(recordBlock + 4LL) <= 0) return e;
  std::int64_t offset = recordBlock + 12LL;
  for (std::int32_t i = 0; i < recordCount; ++i) {
    if (offset + 32 > size) return e;
    std::int32_t sizeBound = i32(offset + 24), length = i32(offset + 28);
    if (test::GetU32(f, static_cast<std::size_t>(offset)) != 0x13108019 || length <= 0 || sizeBound < length) return e;
    std::int64_t next = offset + 32 + length;
    if (next > std::numeric_limits<std::int32_t>::max()) return e;
    e.index[Bytes(f.begin() + offset + 4, f.begin() + offset + 20)] = static_cast<std::int32_t>(offset);
    e.endOffset = next;
    offset = next;
  }
  if (fileInfo + 20LL > size || test::GetU32(f, fileInfo) != 0x46494E46) return e;
  std::int32_t dataSize = i32(fileInfo + 4LL);
  if (i32(fileInfo + 16LL) <= 0 || dataSize <= 0 || i32(fileInfo + 12LL) < dataSize) return e;
  e.valid = fileInfo + 20LL + dataSize <= size;
  return e;
}

TEST(ArchiveMutationTest, DamagedArchivesAreReadByTheRules) {
  test::ArchiveShape shape;
  const std::uint32_t lengths[] = {5, 1, 300, 40, 17};
  for (std::uint32_t i = 0; i < 5; ++i) {
    test::RecordShape r;
    r.key = test::Key(static_cast<std::uint8_t>(0x90 - i * 0x10), static_cast<std::uint8_t>(i));
    r.length = lengths[i];
    r.dataByte = static_cast<std::uint8_t>(i);
    shape.records.push_back(r);
  }
  shape.records[4].key = shape.records[1].key;  // a duplicate, to be damaged too
  const Bytes valid = test::BuildArchive(shape);
  std::vector<std::size_t> fields = {0, 24, 28, 48, 52, 56};
  std::size_t at = 60;
  for (const test::RecordShape& r : shape.records) {
    for (std::size_t field : {0, 4, 20, 24, 28}) fields.push_back(at + field);
    at += 32 + r.length;
  }
  for (std::size_t field : {0, 4, 12, 16}) fields.push_back(at + field);

  test::TempDir dir;
  const std::string path = dir.Join("Data.zrk");
  std::mt19937 random(1316);
  int accepted = 0, rejected = 0;
  for (int round = 0; round < 2500; ++round) {
    Bytes file = test::Mutate(valid, fields, random);
    // A new file each round: rewriting one in place makes some file systems
    // flush it on close.
    std::remove(path.c_str());
    ASSERT_TRUE(test::WriteFileBytes(path, file));
    Expected expected = Model(file);
    ArchiveFile archive(NativeFiles());
    bool opened = false;
    bool result = archive.Open(path.c_str(), opened);
    ASSERT_TRUE(opened);
    ASSERT_EQ(result, expected.valid) << "round " << round;
    ASSERT_EQ(test::IndexEntries(archive.index), expected.index) << "round " << round;
    ASSERT_EQ(archive.endOffset, expected.endOffset) << "round " << round;
    (result ? accepted : rejected)++;
    // Rewriting an accepted archive whose records lie within the file and
    // behind its header keeps it acceptable, with the same records.
    if (result && expected.endOffset <= static_cast<std::int64_t>(file.size()) && expected.recordBlockOffset >= 48) {
      SeekExact(NativeFiles(), archive.handle(), archive.endOffset);
      ASSERT_TRUE(archive.BeginMergeInPlace().Finalize()) << "round " << round;
      archive.Close();
      ArchiveFile again(NativeFiles());
      ASSERT_TRUE(again.Open(path.c_str(), opened)) << "round " << round;
      ASSERT_EQ(test::IndexEntries(again.index), expected.index) << "round " << round;
      ASSERT_EQ(again.endOffset, expected.endOffset) << "round " << round;
    }
  }
  // Both outcomes were exercised in earnest.
  EXPECT_GT(accepted, 200);
  EXPECT_GT(rejected, 1000);
}

}  // namespace
}  // namespace halvint
