// Offsets past 4 GiB reach the file whole: a backend that dropped the high
// part would read, write and cut at the low offset instead. The file is
// sparse, so that the test costs a few pages of disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halvint {
namespace {

using test::TempDir;

constexpr std::int64_t k4GiB = std::int64_t{1} << 32;

// Makes the file length bytes long, its unwritten part taking no room where
// the system asks for that, without the backend under test; false when that
// cannot be had.
bool MakeSparse(const std::string& path, std::int64_t length) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  LARGE_INTEGER end;
  end.QuadPart = length;
  bool made = DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE &&
              SetFilePointerEx(h, end, nullptr, FILE_BEGIN) != FALSE && SetEndOfFile(h) != FALSE;
  CloseHandle(h);
  return made;
#else
  return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0;
#endif
}

// Whether the file of length bytes takes far less room than that.
bool TakesLittleRoom(const std::string& path, std::int64_t length) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_STANDARD_INFO info;
  bool told = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) != FALSE;
  CloseHandle(h);
  if (!told) return false;
  const std::int64_t allocated = info.AllocationSize.QuadPart;
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::int64_t allocated = static_cast<std::int64_t>(st.st_blocks) * 512;
#endif
  return allocated < length / 16;
}

std::string At(FileSystem& files, FileHandle h, std::int64_t offset, std::uint32_t n) {
  char buffer[16] = {};
  std::uint32_t got = 0;
  if (!files.ReadAt(h, offset, buffer, n, &got)) return "fail";
  return std::string(buffer, got);
}

TEST(LargeOffsets, SeekReadAndFileEndPast4GiBOnASparseFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("big.bin", "0123456789abcdefLOW!"));
  const std::string path = dir.Join("big.bin");
  // Past 4 GiB, and with bit 31 of the low part set, so that a length cut
  // to 32 bits, or to a signed 32-bit one, is a different one.
  const std::int64_t fileEnd = k4GiB + 0x80000000ll + 16;
  if (!MakeSparse(path, fileEnd)) GTEST_SKIP() << "the temporary folder's file system makes no sparse file of 6 GiB";
  if (!TakesLittleRoom(path, fileEnd)) {
    MakeSparse(path, 0);
    GTEST_SKIP() << "the temporary folder's file system fills the unwritten part of a file";
  }
  FileSystem& files = NativeFiles();
  FileHandle h = files.OpenExclusiveReadWrite(path.c_str());
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(files.FileSize(h), fileEnd);

  const std::int64_t high = k4GiB + 16;  // whose low 32 bits are those of "LOW!"
  ASSERT_EQ(files.Seek(h, high), high);
  std::uint32_t put = 0;
  ASSERT_TRUE(files.Write(h, "HIGH", 4, &put));
  ASSERT_EQ(put, 4u);
  ASSERT_EQ(files.Seek(h, fileEnd - 4), fileEnd - 4);
  ASSERT_TRUE(files.Write(h, "END.", 4, &put));
  ASSERT_EQ(put, 4u);
  EXPECT_EQ(files.FileSize(h), fileEnd);

  struct Case {
    std::int64_t offset;
    std::uint32_t n;
    std::string expected;
  } cases[] = {
      {16, 4, "LOW!"},
      {high, 4, "HIGH"},
      {high - 2, 6, std::string("\0\0HIGH", 6)},
      {fileEnd - 4, 4, "END."},
      {fileEnd - 2, 8, "D."},  // short at the end
      {fileEnd + 10, 4, ""},   // past the end: nothing, no failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(At(files, h, c.offset, c.n), c.expected);
  }
  char first[2] = {}, second[4] = {};
  std::uint32_t got = 0;
  ASSERT_TRUE(files.ReadAtInto(h, high - 2, first, 2, second, 4, &got));
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(first, 2) + "|" + std::string(second, 4), std::string("\0\0|HIGH", 7));

  // Cut back to inside "HIGH": the bytes before 4 GiB stay as they were.
  ASSERT_TRUE(files.SetFileEnd(h, high + 2));
  EXPECT_EQ(files.FileSize(h), high + 2);
  EXPECT_EQ(At(files, h, high, 4), "HI");
  EXPECT_EQ(At(files, h, 16, 4), "LOW!");
  // And extended again: the new part reads as zeros.
  ASSERT_TRUE(files.SetFileEnd(h, fileEnd));
  EXPECT_EQ(files.FileSize(h), fileEnd);
  EXPECT_EQ(At(files, h, high, 4), std::string("HI\0\0", 4));
  EXPECT_TRUE(files.SetFileEnd(h, 0));
  files.Close(h);
}

}  // namespace
}  // namespace halvint
