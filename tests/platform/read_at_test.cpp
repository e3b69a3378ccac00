// ReadAt and ReadAtInto: reads at an absolute offset, one call where the
// backend has one. Wrappers see them as the Seek and the Reads they stand
// for, so faults set on either still reach the scans and record reads that
// use them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Call;
using test::Fault;
using test::TempDir;

class ReadAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Write("f.bin", "0123456789"));
    handle_ = NativeFiles().OpenExclusiveRead(dir_.Join("f.bin").c_str());
    ASSERT_NE(handle_, kInvalidFileHandle);
  }
  void TearDown() override {
    if (handle_ != kInvalidFileHandle) NativeFiles().Close(handle_);
  }
  // What ReadAt through files delivers at offset, n bytes asked; "fail" when it fails.
  std::string At(FileSystem& files, std::int32_t offset, std::uint32_t n) {
    char buffer[16] = {};
    std::uint32_t got = 99;
    if (!files.ReadAt(handle_, offset, buffer, n, &got)) return got == 0 ? "fail" : "fail, yet transferred";
    return std::string(buffer, got);
  }

  // What ReadAtInto delivers into a first part of firstSize bytes and a
  // second of secondSize, as "first|second"; "fail" when it fails.
  std::string Into(FileSystem& files, std::int32_t offset, std::uint32_t firstSize, std::uint32_t secondSize) {
    char first[16] = {}, second[16] = {};
    std::uint32_t got = 99;
    if (!files.ReadAtInto(handle_, offset, first, firstSize, second, secondSize, &got))
      return got == 0 ? "fail" : "fail, yet transferred";
    std::uint32_t inFirst = got < firstSize ? got : firstSize;
    return std::string(first, inFirst) + "|" + std::string(second, got - inFirst);
  }

  TempDir dir_;
  FileHandle handle_ = kInvalidFileHandle;
};

TEST_F(ReadAtTest, ReadsAtTheOffsetWhateverThePositionAndStopsAtTheEnd) {
  test::FaultyFileSystem wrapped;
  for (FileSystem* files : {&NativeFiles(), static_cast<FileSystem*>(&wrapped)}) {
    SCOPED_TRACE(files == &wrapped ? "through a wrapper" : "native");
    EXPECT_EQ(At(*files, 4, 3), "456");
    EXPECT_EQ(At(*files, 0, 2), "01");  // backwards, from wherever the last read left off
    EXPECT_EQ(At(*files, 8, 5), "89");  // short at the end of the file
    EXPECT_EQ(At(*files, 10, 4), "");
    EXPECT_EQ(At(*files, 20, 4), "");   // past the end: nothing, no failure
    EXPECT_EQ(At(*files, -1, 1), "fail");
    EXPECT_EQ(At(*files, 6, 4), "6789");
  }
}

TEST_F(ReadAtTest, WrapperSeesASeekAndARead) {
  struct Case {
    Call call;
    Fault fault;
    const char* expected;
  } cases[] = {{Call::kSeek, Fault::kFail, "fail"}, {Call::kRead, Fault::kFail, "fail"},
               {Call::kRead, Fault::kShort, "45"}};
  for (const Case& c : cases) {
    test::FaultyFileSystem files;
    EXPECT_EQ(At(files, 4, 4), "4567");
    EXPECT_EQ(files.Count(Call::kSeek), 1);
    EXPECT_EQ(files.Count(Call::kRead), 1);
    files.Arm(c.call, 2, c.fault);
    EXPECT_EQ(At(files, 4, 4), c.expected);
    EXPECT_TRUE(files.Fired());
  }
}

TEST_F(ReadAtTest, ReadIntoTwoPartsFillsTheFirstThenTheSecond) {
  test::FaultyFileSystem wrapped;
  for (FileSystem* files : {&NativeFiles(), static_cast<FileSystem*>(&wrapped)}) {
    SCOPED_TRACE(files == &wrapped ? "through a wrapper" : "native");
    EXPECT_EQ(Into(*files, 2, 3, 4), "234|5678");
    EXPECT_EQ(Into(*files, 0, 1, 2), "0|12");  // backwards
    EXPECT_EQ(Into(*files, 6, 2, 5), "67|89");  // the second part cut short by the end
    EXPECT_EQ(Into(*files, 8, 4, 4), "89|");    // the first part cut short: nothing in the second
    EXPECT_EQ(Into(*files, 10, 2, 2), "|");
    EXPECT_EQ(Into(*files, -1, 1, 1), "fail");
  }
}

TEST_F(ReadAtTest, WrapperSeesTheReadIntoTwoPartsAsASeekAndTwoReads) {
  struct Case {
    Call call;
    int n;
    Fault fault;
    const char* expected;
  } cases[] = {{Call::kSeek, 2, Fault::kFail, "fail"},
               {Call::kRead, 3, Fault::kFail, "fail"},
               {Call::kRead, 3, Fault::kShort, "1|"},   // the first part short: the second is not read
               {Call::kRead, 4, Fault::kShort, "12|3"}};
  for (const Case& c : cases) {
    test::FaultyFileSystem files;
    EXPECT_EQ(Into(files, 1, 2, 3), "12|345");
    EXPECT_EQ(files.Count(Call::kSeek), 1);
    EXPECT_EQ(files.Count(Call::kRead), 2);
    files.Arm(c.call, c.n, c.fault);
    EXPECT_EQ(Into(files, 1, 2, 3), c.expected);
    EXPECT_TRUE(files.Fired());
  }
}

}  // namespace
}  // namespace halvint
