// A record header that claims far more data than the file holds. This program
// refuses every array of a gigabyte or more asked for without exceptions, the
// way a record's buffer is asked for, so a reader that sizes its buffer by the
// header before looking at the file says "out of memory" where the record is
// merely cut short. Found by fuzzing ReadRecord.
#include <gtest/gtest.h>

#include "patch/patch_stream.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

TEST(PatchStreamLength, RecordClaimingTwoGigabytesOnAShortFileIsDamagedNotTooLarge) {
  TempDir dir;
  CurrentDirectory inside(dir.path());
  // 0: key 01, 4 data bytes. 36: key 02, claiming 0x7FFFFFBB bytes of which
  // 10 follow; its end, 36 + 32 + 0x7FFFFFBB, is the largest offset there is.
  Bytes patch;
  PutRecord(patch, RecordShape{Key(1), 4, 0x11});
  RecordShape cut{Key(2), 10, 0x22};
  cut.sizeBound = 0x7FFFFFBB;
  PutRecord(patch, cut);
  SetU32(patch, 36 + 28, 0x7FFFFFBB);  // length
  ASSERT_TRUE(WriteFileBytes(dir.Join("Data.tmp"), patch));

  PatchStream stream;
  ASSERT_TRUE(stream.Open(NativeFiles()));
  ASSERT_EQ(stream.index.Size(), 2u);

  RecordHeader header;
  std::uint8_t* data = nullptr;
  bool outOfMemory = true;
  EXPECT_FALSE(stream.ReadRecord(36, &header, &data, &outOfMemory));
  EXPECT_FALSE(outOfMemory);
  EXPECT_EQ(data, nullptr);

  // The record before it still reads whole.
  ASSERT_TRUE(stream.ReadRecord(0, &header, &data, &outOfMemory));
  EXPECT_EQ(header.length, 4);
  EXPECT_EQ(Bytes(data, data + 4), Bytes(4, 0x11));
  delete[] data;
  stream.Close();
}

}  // namespace
}  // namespace halvint::test
