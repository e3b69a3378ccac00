// StartWriteBack: a hint that sends written bytes on to the disk while the
// writer goes on. Whatever it starts, every byte written stays as written,
// with or without a flush before the close, and a file that takes over a
// closed file's handle is left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
  return b;
}

// Writes size bytes in pieces of 64 KiB, hinting after each; closes without a
// flush when asked to, the case in which a background flush may still run.
bool WriteHinted(const std::string& path, const Bytes& contents, bool flush) {
  FileHandle h = NativeFiles().OpenExclusiveReadWrite(path.c_str());
  if (h == kInvalidFileHandle) return false;
  const std::uint32_t piece = 64 * 1024;
  bool ok = true;
  for (std::size_t at = 0; ok && at < contents.size(); at += piece) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, contents.size() - at));
    std::uint32_t put = 0;
    ok = NativeFiles().Write(h, contents.data() + at, n, &put) && put == n;
    NativeFiles().StartWriteBack(h, static_cast<std::int64_t>(at), n);
  }
  if (flush) ok = NativeFiles().Flush(h) && ok;
  NativeFiles().Close(h);
  return ok;
}

TEST(WriteBackConcurrent, EveryByteStaysAsWrittenWhateverRunsBehind) {
  test::TempDir dir;
  const std::string a = dir.Join("a.bin"), b = dir.Join("b.bin");
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Bytes first = Pattern(1u << 20, static_cast<std::uint8_t>(round));
    Bytes second = Pattern(300 * 1024 + 7, static_cast<std::uint8_t>(round + 100));
    ASSERT_TRUE(test::WriteFileBytes(a, Bytes(5, 0xEE)));
    ASSERT_TRUE(test::WriteFileBytes(b, Bytes(5, 0xDD)));
    // The second file opens right after the first closes and may get its
    // handle; a flush still asked for the first must not touch it.
    ASSERT_TRUE(WriteHinted(a, first, round % 2 == 0));
    ASSERT_TRUE(WriteHinted(b, second, round % 3 == 0));
    EXPECT_EQ(test::ReadFileBytes(a), first);
    EXPECT_EQ(test::ReadFileBytes(b), second);
  }
}

TEST(WriteBackTest, HintsOutsideTheFileOrEmptyChangeNothing) {
  test::TempDir dir;
  const std::string path = dir.Join("f.bin");
  ASSERT_TRUE(test::WriteFileBytes(path, Bytes{1, 2, 3}));
  FileHandle h = NativeFiles().OpenExclusiveReadWrite(path.c_str());
  ASSERT_NE(h, kInvalidFileHandle);
  NativeFiles().StartWriteBack(h, -1, 10);
  NativeFiles().StartWriteBack(h, 0, 0);
  NativeFiles().StartWriteBack(h, 1000, 4096);
  NativeFiles().Close(h);
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace halvint
