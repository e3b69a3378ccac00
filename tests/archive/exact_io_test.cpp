#include "archive/exact_io.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::Call;
using test::Fault;

class ExactIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Join("file.bin");
    ASSERT_TRUE(test::WriteFileBytes(path_, Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    handle_ = NativeFiles().OpenExclusiveReadWrite(path_.c_str());
    ASSERT_NE(handle_, kInvalidFileHandle);
  }
  void TearDown() override {
    if (handle_ != kInvalidFileHandle) NativeFiles().Close(handle_);
  }
  test::TempDir dir_;
  std::string path_;
  FileHandle handle_ = kInvalidFileHandle;
};

TEST_F(ExactIoTest, InvalidHandleFailsWithoutReachingTheFileSystem) {
  test::FaultyFileSystem files;
  std::uint8_t buffer[4] = {};
  EXPECT_FALSE(SeekExact(files, kInvalidFileHandle, 0));
  EXPECT_FALSE(ReadExact(files, kInvalidFileHandle, buffer, 4));
  EXPECT_FALSE(WriteExact(files, kInvalidFileHandle, buffer, 4));
  EXPECT_EQ(files.Count(Call::kSeek) + files.Count(Call::kRead) + files.Count(Call::kWrite), 0);
}

TEST_F(ExactIoTest, WholeTransfersOnly) {
  std::uint8_t buffer[16] = {};
  EXPECT_FALSE(SeekExact(NativeFiles(), handle_, -1));
  EXPECT_FALSE(SeekExact(NativeFiles(), handle_, INT32_MIN));

  ASSERT_TRUE(SeekExact(NativeFiles(), handle_, 6));
  ASSERT_TRUE(ReadExact(NativeFiles(), handle_, buffer, 3));
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{'g', 'h', 'i'}));
  EXPECT_FALSE(ReadExact(NativeFiles(), handle_, buffer, 2)) << "only one byte was left";

  // Behind the end: the position is reached, nothing can be read there.
  EXPECT_TRUE(SeekExact(NativeFiles(), handle_, 100));
  EXPECT_FALSE(ReadExact(NativeFiles(), handle_, buffer, 1));

  ASSERT_TRUE(SeekExact(NativeFiles(), handle_, 2));
  ASSERT_TRUE(WriteExact(NativeFiles(), handle_, "XY", 2));
  NativeFiles().Close(handle_);
  handle_ = kInvalidFileHandle;
  EXPECT_EQ(test::ReadFileBytes(path_), (Bytes{'a', 'b', 'X', 'Y', 'e', 'f', 'g', 'h', 'i', 'j'}));
}

TEST_F(ExactIoTest, ShortOrFailedCallsFail) {
  std::uint8_t buffer[8] = {};
  struct Row {
    Call call;
    Fault fault;
  } rows[] = {{Call::kSeek, Fault::kFail},
              {Call::kRead, Fault::kFail},
              {Call::kRead, Fault::kShort},
              {Call::kWrite, Fault::kFail},
              {Call::kWrite, Fault::kShort}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.call) * 10 + static_cast<int>(row.fault));
    test::FaultyFileSystem files;
    files.Arm(row.call, 1, row.fault);
    bool result = row.call == Call::kSeek   ? SeekExact(files, handle_, 0)
                  : row.call == Call::kRead ? ReadExact(files, handle_, buffer, 8)
                                            : WriteExact(files, handle_, "12345678", 8);
    EXPECT_TRUE(files.Fired());
    EXPECT_FALSE(result);
    ASSERT_TRUE(SeekExact(files, handle_, 0));
  }
}

}  // namespace
}  // namespace halvint
