// A record whose data cannot be had in memory. This program refuses every
// array of a gigabyte or more that is asked for without exceptions, the way a
// record's buffer is asked for; everything else is allocated as usual.
#include <gtest/gtest.h>

#include <filesystem>

#include "patch/patch_worker.h"
#include "patch_fixture.h"
#include "support/bytes.h"

extern std::size_t g_refusedArraySize;

namespace halvint::test {
namespace {

class PatchWorkerMemoryTest : public PatchFolders {};

TEST_F(PatchWorkerMemoryTest, RecordTooLargeForMemoryEndsTheRunAsFailed) {
  ArchiveShape archive;
  archive.records = {RecordShape{Key(2), 5, 2}};
  WriteArchive(archive);
  // Keys 1 and 4 are small; key 3 claims 0x7FFFFF00 bytes, which the file
  // holds (sparse), but which cannot be had in memory.
  Bytes patch;
  PutRecord(patch, RecordShape{Key(4), 4, 4});
  PutRecord(patch, RecordShape{Key(1), 3, 1});
  RecordShape huge{Key(3), 0};
  PutRecord(patch, huge);
  SetU32(patch, patch.size() - 4, 0x7FFFFF00);  // length
  SetU32(patch, patch.size() - 8, 0x7FFFFF00);  // sizeBound
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), patch));
  std::filesystem::resize_file(PatchPath("Data.tmp"), patch.size() + 0x7FFFFF00ull);

  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Message(), kTextOutOfMemory);
  // Key 1 was appended before the stop and key 4 after it was not; the
  // archive was finalized with what it holds.
  ArchiveShape expected = archive;
  expected.records.push_back(RecordShape{Key(1), 3, 1});
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(expected));
  EXPECT_EQ(files.OpenHandles(), 0u);
}

// The buffer that the scan of the patch record file reads through cannot be
// had: nothing of the patch is merged, and the run says why.
TEST_F(PatchWorkerMemoryTest, NoMemoryToScanThePatchLeavesTheArchiveAlone) {
  ArchiveShape archive;
  archive.records = {RecordShape{Key(2), 5, 2}};
  WriteArchive(archive);
  Bytes patch;
  PutRecord(patch, RecordShape{Key(1), 3, 1});
  PutRecord(patch, RecordShape{Key(3), 4, 3});
  ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), patch));
  Bytes before = ReadFileBytes(ArchivePath());

  g_refusedArraySize = patch.size();  // the scan reads the whole of so small a file at once
  std::uint32_t code = Run();
  g_refusedArraySize = 0;

  EXPECT_EQ(code, 2u);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Message(), kTextOutOfMemory);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), before);
  EXPECT_EQ(files.OpenHandles(), 0u);
}

}  // namespace
}  // namespace halvint::test
