// A read window hands out the file's own bytes whatever the order of the
// views, reads a file walked in order about once, and reads little for a
// record visited out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "patch/read_window.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

// The bytes every Read asks for, and how many Reads there were.
class CountingFiles : public FileSystemWrapper {
 public:
  CountingFiles() : FileSystemWrapper(NativeFiles()) {}
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    asked += n;
    ++reads;
    return FileSystemWrapper::Read(h, b, n, t);
  }
  std::uint64_t asked = 0;
  int reads = 0;
};

constexpr std::uint32_t kRecord = 16 * 1024 + 32;  // a header and 16 KiB of data
constexpr std::uint32_t kRecords = 200;

class ReadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_.resize(std::size_t{kRecords} * kRecord + 123);
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    ASSERT_TRUE(WriteFileBytes(dir_.Join("file.bin"), bytes_));
    handle_ = files_.OpenExclusiveRead(dir_.Join("file.bin").c_str());
    ASSERT_NE(handle_, kInvalidFileHandle);
  }
  void TearDown() override {
    if (handle_ != kInvalidFileHandle) files_.Close(handle_);
  }
  // Views each record, its header and then its data, in the order given,
  // and checks every byte handed out.
  void Visit(ReadWindow& window, const std::vector<std::uint32_t>& order) {
    for (std::uint32_t record : order) {
      std::int64_t at = std::int64_t{record} * kRecord;
      for (auto [offset, n] : {std::pair<std::int64_t, std::uint32_t>{at, 32}, {at + 32, kRecord - 32}}) {
        const std::uint8_t* view = window.View(offset, n);
        ASSERT_NE(view, nullptr) << offset;
        ASSERT_EQ(std::memcmp(view, bytes_.data() + offset, n), 0) << offset;
      }
    }
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }

  TempDir dir_;
  Bytes bytes_;
  CountingFiles files_;
  FileHandle handle_ = kInvalidFileHandle;
};

TEST_F(ReadWindowTest, AFileWalkedInOrderIsReadAboutOnce) {
  std::vector<std::uint32_t> order(kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) order[i] = i;
  ReadWindow window(files_, handle_, Size());
  Visit(window, order);
  EXPECT_LE(files_.asked, static_cast<std::uint64_t>(Size()) + (1u << 20));
  EXPECT_LE(files_.reads, 6);
}

TEST_F(ReadWindowTest, RecordsVisitedOutOfOrderCostLittleMoreThanThemselves) {
  std::vector<std::uint32_t> order(kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  ReadWindow window(files_, handle_, Size());
  Visit(window, order);
  // A few pieces for each record, not a window of a mebibyte.
  EXPECT_LE(files_.asked, std::uint64_t{kRecords} * 3 * kRecord);

  // Backwards, each record a jump of its own: a header's small read, then
  // its data.
  std::sort(order.rbegin(), order.rend());
  files_.asked = 0;
  Visit(window, order);
  EXPECT_LE(files_.asked, std::uint64_t{kRecords} * (kRecord + 4 * 1024));
}

TEST_F(ReadWindowTest, ViewsAtTheEndAndBeyondIt) {
  ReadWindow window(files_, handle_, Size());
  struct Case {
    std::int64_t offset;
    std::uint32_t n;
    bool there;
  };
  const Case cases[] = {
      {Size() - 1, 1, true},
      {Size() - ReadWindow::kMaxView, ReadWindow::kMaxView, true},
      {0, ReadWindow::kMaxView, true},
      {Size() - 10, 11, false},
      {Size(), 1, false},
      {5, ReadWindow::kMaxView + 1, false},
      {-1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::uint8_t* view = window.View(c.offset, c.n);
    ASSERT_EQ(view != nullptr, c.there);
    if (view) {
      EXPECT_EQ(std::memcmp(view, bytes_.data() + c.offset, c.n), 0);
    }
  }
}

}  // namespace
}  // namespace halvint::test
