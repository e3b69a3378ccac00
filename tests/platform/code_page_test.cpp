// Texts are code page 936 bytes at run time, and under Wine the system agrees.
#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(CodePage, NarrowLiteralsAreGbk) {
  const char text[] = "更新完成!";
  const unsigned char expected[] = {0xB8, 0xFC, 0xD0, 0xC2, 0xCD, 0xEA, 0xB3, 0xC9, 0x21, 0x00};
  ASSERT_EQ(sizeof text, sizeof expected);
  EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
}

#ifdef _WIN32
TEST(CodePage, AnsiCodePageIs936) { EXPECT_EQ(GetACP(), 936u); }
#endif

}  // namespace
