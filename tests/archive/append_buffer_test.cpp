#include "archive/append_buffer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;

// Every write as it reached the file system: where its bytes came from and how many.
class WriteLog : public FileSystemWrapper {
 public:
  WriteLog() : FileSystemWrapper(NativeFiles()) {}
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    writes.push_back({static_cast<const std::uint8_t*>(b), n});
    return target_.Write(h, b, n, t);
  }
  void StartWriteBack(FileHandle h, std::int64_t offset, std::int64_t length) override {
    sent.push_back({offset, length});
    target_.StartWriteBack(h, offset, length);
  }
  struct Entry {
    const std::uint8_t* from;
    std::uint32_t size;
  };
  std::vector<Entry> writes;
  std::vector<std::pair<std::int64_t, std::int64_t>> sent;  // ranges handed to the disk
};

class AppendBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Join("file.bin");
    ASSERT_TRUE(test::WriteFileBytes(path_, Bytes(kStart, 0xEE)));
    handle_ = NativeFiles().OpenExclusiveReadWrite(path_.c_str());
    ASSERT_NE(handle_, kInvalidFileHandle);
    ASSERT_EQ(NativeFiles().Seek(handle_, kStart), kStart);
  }
  void TearDown() override {
    if (handle_ != kInvalidFileHandle) NativeFiles().Close(handle_);
  }
  Bytes FileTail() {
    NativeFiles().Close(handle_);
    handle_ = kInvalidFileHandle;
    Bytes all = test::ReadFileBytes(path_);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + kStart), Bytes(kStart, 0xEE));
    return Bytes(all.begin() + kStart, all.end());
  }

  static constexpr std::int32_t kStart = 100;  // not on a page boundary
  test::TempDir dir_;
  std::string path_;
  FileHandle handle_ = kInvalidFileHandle;
};

// Pieces as a merge gives them: record headers, small and large data.
std::vector<Bytes> Pieces() {
  std::vector<std::uint32_t> sizes = {32, 5000, 32, (1u << 20) + 7, 32, 3u << 20, 32, 10, 32, 4096};
  std::vector<Bytes> pieces;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Bytes p(sizes[i]);
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = static_cast<std::uint8_t>(i * 31 + j * 7);
    pieces.push_back(p);
  }
  return pieces;
}

TEST_F(AppendBufferTest, WritesEverythingInOrderInPageAlignedChunks) {
  std::vector<Bytes> pieces = Pieces();
  WriteLog log;
  {
    AppendBuffer appends(log);
    appends.Start(kStart);
    for (const Bytes& p : pieces)
      ASSERT_TRUE(appends.Put(handle_, p.data(), static_cast<std::uint32_t>(p.size())));
    EXPECT_GT(appends.Gathered(), 0u);
    ASSERT_TRUE(appends.Drain(handle_));
    EXPECT_EQ(appends.Gathered(), 0u);
  }
  Bytes expected;
  for (const Bytes& p : pieces) expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(FileTail(), expected);

  // Every write but the last ends on a 4096-byte boundary of the file; one
  // gathered in the buffer holds at most its capacity less the room kept.
  ASSERT_GE(log.writes.size(), 2u);
  std::int64_t at = kStart;
  const Bytes& large = pieces[5];
  bool largeWrittenInPlace = false;
  for (std::size_t i = 0; i < log.writes.size(); ++i) {
    const WriteLog::Entry& w = log.writes[i];
    at += w.size;
    if (i + 1 < log.writes.size()) {
      EXPECT_EQ(at % 4096, 0) << "write " << i;
    }
    bool fromLarge = w.from >= large.data() && w.from < large.data() + large.size();
    bool fromCaller = false;
    for (const Bytes& p : pieces) fromCaller = fromCaller || (w.from >= p.data() && w.from < p.data() + p.size());
    largeWrittenInPlace = largeWrittenInPlace || (fromLarge && w.size >= 2u << 20);
    if (!fromCaller) {
      EXPECT_LE(w.size, AppendBuffer::kCapacity - AppendBuffer::kRoom) << "write " << i;
    }
  }
  EXPECT_EQ(at, kStart + static_cast<std::int64_t>(expected.size()));
  // The 3 MiB piece went out mostly from the caller's own bytes, uncopied.
  EXPECT_TRUE(largeWrittenInPlace);

  // What was written is handed on to the disk in steps of at least 2 MiB,
  // each range following the last, none beyond what was written.
  ASSERT_GE(log.sent.size(), 1u);
  std::int64_t from = kStart;
  for (const auto& range : log.sent) {
    EXPECT_EQ(range.first, from);
    EXPECT_GE(range.second, 2 << 20);
    from = range.first + range.second;
  }
  EXPECT_LE(from, at);
  EXPECT_GT(from, at - (2 << 20) - (1 << 20));
}

// Records filled in place among pieces gathered with Put: the file gets
// every byte in order, still in page-aligned chunks, none copied from the
// caller's own bytes.
TEST_F(AppendBufferTest, RoomFilledInPlaceJoinsTheChunks) {
  WriteLog log;
  Bytes expected;
  {
    AppendBuffer appends(log);
    appends.Start(kStart);
    EXPECT_EQ(appends.Room(AppendBuffer::kRoom + 1), nullptr) << "too large: gathered with Put";
    for (std::uint32_t i = 0; i < 150; ++i) {
      std::uint32_t n = 32 + 16384 + (i % 7) * 1000;
      if (i % 10 == 9) n = AppendBuffer::kRoom;  // the largest room there is
      std::uint8_t* room = appends.Room(n);
      ASSERT_NE(room, nullptr) << i;
      for (std::uint32_t j = 0; j < n; ++j) room[j] = static_cast<std::uint8_t>(i + j * 13);
      expected.insert(expected.end(), room, room + n);
      ASSERT_TRUE(appends.Take(handle_, n)) << i;
      if (i % 4 == 0) {
        Bytes header(32, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(appends.Put(handle_, header.data(), 32));
        expected.insert(expected.end(), header.begin(), header.end());
      }
    }
    ASSERT_TRUE(appends.Drain(handle_));
  }
  EXPECT_EQ(FileTail(), expected);
  std::int64_t at = kStart;
  for (std::size_t i = 0; i < log.writes.size(); ++i) {
    at += log.writes[i].size;
    EXPECT_LE(log.writes[i].size, AppendBuffer::kCapacity - AppendBuffer::kRoom) << "write " << i;
    if (i + 1 < log.writes.size()) {
      EXPECT_EQ(at % 4096, 0) << "write " << i;
    }
  }
  EXPECT_EQ(at, kStart + static_cast<std::int64_t>(expected.size()));
  EXPECT_GE(log.writes.size(), expected.size() / (AppendBuffer::kCapacity - AppendBuffer::kRoom));
}

TEST_F(AppendBufferTest, NothingReachesTheFileUntilAChunkFillsOrIsDrained) {
  WriteLog log;
  AppendBuffer appends(log);
  appends.Start(kStart);
  Bytes small(1000, 0x5A);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(appends.Put(handle_, small.data(), 1000));
  EXPECT_TRUE(log.writes.empty());
  appends.Discard();
  EXPECT_TRUE(appends.Drain(handle_));
  EXPECT_TRUE(log.writes.empty());
}

TEST_F(AppendBufferTest, FailedOrShortWriteFailsThePutThatCausedIt) {
  for (test::Fault fault : {test::Fault::kFail, test::Fault::kShort}) {
    test::FaultyFileSystem files;
    files.Arm(test::Call::kWrite, 1, fault);
    AppendBuffer appends(files);
    appends.Start(kStart);
    Bytes piece((AppendBuffer::kCapacity - AppendBuffer::kRoom) * 3 / 5, 0x11);
    EXPECT_TRUE(appends.Put(handle_, piece.data(), static_cast<std::uint32_t>(piece.size())));
    // The second piece fills the first chunk, whose write fails.
    EXPECT_FALSE(appends.Put(handle_, piece.data(), static_cast<std::uint32_t>(piece.size())));
    EXPECT_TRUE(files.Fired());
    EXPECT_EQ(appends.Gathered(), 0u);
  }
  // The same for a chunk filled through Room.
  test::FaultyFileSystem files;
  files.Arm(test::Call::kWrite, 1, test::Fault::kFail);
  AppendBuffer appends(files);
  appends.Start(kStart);
  bool failed = false;
  for (int i = 0; i < 8 && !failed; ++i) {
    ASSERT_NE(appends.Room(200 * 1024), nullptr);
    failed = !appends.Take(handle_, 200 * 1024);
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(files.Fired());
  EXPECT_EQ(appends.Gathered(), 0u);
}

}  // namespace
}  // namespace halvint
