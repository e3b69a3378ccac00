// Archives whose record block begins inside the 48-byte header. Open accepts
// them as long as every rule holds, but rewriting the header changes
// fileInfoOffset (bytes 28 to 31): where the record block header or a record
// lies there, the rewrite would change it, and the file would no longer open or
// would hold a record under another key. Such an archive is never written.
// Found by fuzzing a whole merge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "support/bytes.h"
#include "support/overlay_archives.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::PutFileInfoAt;
using test::PutFill;
using test::PutPlainRecordHeader;
using test::PutU32;
using test::SetU32;

const Bytes kArchiveMagic = {0x31, 0x4B, 0x52, 0x5A};
const Bytes kBlockMagic = {0x48, 0x35, 0x44, 0x4D};

void Put(Bytes& b, const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }

// The record every case tries to append: key EE.., 3 data bytes.
RecordHeader NewRecordHeader() {
  RecordHeader header{};
  header.magic = 0x13108019;
  std::memset(header.key.bytes, 0xEE, 16);
  header.sizeBound = header.length = 3;
  return header;
}
const std::uint8_t kNewRecordData[3] = {1, 2, 3};

struct OverlayCase {
  const char* name;
  Bytes (*build)();
  std::size_t keys;
};

class ArchiveOverlayTest : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(ArchiveOverlayTest, OpensButIsNeverWritten) {
  test::TempDir dir;
  std::string path = dir.Join("Data.zrk");
  const Bytes original = GetParam().build();
  ASSERT_TRUE(test::WriteFileBytes(path, original));

  ArchiveFile archive(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(archive.Open(path.c_str(), opened));
  EXPECT_EQ(archive.index.Size(), GetParam().keys);

  const RecordHeader header = NewRecordHeader();
  EXPECT_FALSE(archive.Rewritable());
  EXPECT_FALSE(archive.BeginMerge(32 + 3).Begun());
  {
    ArchiveMerge inPlace = archive.BeginMergeInPlace();
    EXPECT_FALSE(inPlace.AppendRecord(header, kNewRecordData, 3));
    EXPECT_FALSE(inPlace.Finalize());
  }
  archive.Close();

  EXPECT_EQ(test::ReadFileBytes(path), original);
  ArchiveFile again(NativeFiles());
  EXPECT_TRUE(again.Open(path.c_str(), opened));
  EXPECT_EQ(again.index.Size(), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArchiveOverlayTest,
                         ::testing::Values(OverlayCase{"BlockHeaderOverOffsets", test::BlockOverOffsetsArchive, 100},
                                           OverlayCase{"RecordOverOffsets", test::RecordOverOffsetsArchive, 1}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) { return info.param.name; });

// The nearest layout that is written: the record block header at 32, inside
// the header's last 16 uninterpreted bytes, clear of both offsets.
TEST(ArchiveOverlay, BlockInTheHeaderTailIsMerged) {
  test::TempDir dir;
  std::string path = dir.Join("Data.zrk");
  Bytes b;
  Put(b, kArchiveMagic);
  PutFill(b, 20, 0xAA);
  PutU32(b, 32);  // recordBlockOffset
  PutU32(b, 84);  // fileInfoOffset: behind the one record
  Put(b, kBlockMagic);
  PutU32(b, 52);  // size: 32 .. 84
  PutU32(b, 1);
  PutPlainRecordHeader(b, 0x05, 8);  // at 44, its first 4 bytes inside the header
  PutFill(b, 8, 0xD0);
  PutFileInfoAt(b, 84);
  ASSERT_TRUE(test::WriteFileBytes(path, b));

  ArchiveFile archive(NativeFiles());
  bool opened = false;
  ASSERT_TRUE(archive.Open(path.c_str(), opened));
  EXPECT_TRUE(archive.Rewritable());
  const RecordHeader header = NewRecordHeader();
  {
    ArchiveMerge inPlace = archive.BeginMergeInPlace();
    ASSERT_TRUE(inPlace.AppendRecord(header, kNewRecordData, 3));
    ASSERT_TRUE(inPlace.Finalize());
  }
  archive.Close();

  // The new record at 84, the file-info block behind it at 119.
  Bytes after = test::ReadFileBytes(path);
  ASSERT_EQ(after.size(), 143u);
  EXPECT_EQ(test::GetU32(after, 24), 32u);
  EXPECT_EQ(test::GetU32(after, 28), 119u);
  EXPECT_EQ(test::GetU32(after, 36), 87u);  // size: 32 .. 119
  EXPECT_EQ(test::GetU32(after, 40), 2u);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 84), [&] {
    Bytes front(b.begin(), b.begin() + 84);
    SetU32(front, 28, 119);
    SetU32(front, 36, 87);
    SetU32(front, 40, 2);
    return front;
  }());
  ArchiveFile again(NativeFiles());
  ASSERT_TRUE(again.Open(path.c_str(), opened));
  EXPECT_EQ(again.index.Size(), 2u);
}

}  // namespace
}  // namespace halvint
