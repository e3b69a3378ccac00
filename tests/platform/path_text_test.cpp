// Paths divided by character: in code page 936 the second byte of a character
// may be 0x5C, the byte of "\", and is then no separator.
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace halvint {
namespace {

// 說明禱 is D5 66 C3 F7 B6 5C; 誠 is D5 5C.
#define SHUO_MING_DAO "\xd5\x66\xc3\xf7\xb6\x5c"
#define CHENG "\xd5\x5c"

TEST(PathText, CodePage936SplitsAtSeparatorsOnly) {
  struct {
    const char* path;
    std::size_t folderLength;  // up to and with the last separator
    bool endsWithSeparator;
  } cases[] = {
      {"C:\\Game\\New\\" SHUO_MING_DAO ".txt", 12, false},
      {"C:\\Game\\New\\" SHUO_MING_DAO, 12, false},
      {"C:\\Game\\" CHENG "\\" SHUO_MING_DAO ".txt", 11, false},
      {"C:\\Game\\" CHENG "\\", 11, true},
      {"C:\\Game\\" CHENG, 8, false},
      {"D:/Games/" CHENG "/a", 12, false},
      {CHENG, 0, false},
      {"\\", 1, true},
      {"", 0, false},
      // A lead byte at the very end stands alone.
      {"a\\\xd5", 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderLength(c.path, CodePage936CharacterLength), c.folderLength) << c.path;
    EXPECT_EQ(EndsWithSeparator(c.path, CodePage936CharacterLength), c.endsWithSeparator) << c.path;
  }
  std::string path = "C:\\Game\\" CHENG "\\" SHUO_MING_DAO ".txt";
  EXPECT_EQ(FolderOf(path, CodePage936CharacterLength), "C:\\Game\\" CHENG);
  EXPECT_EQ(NameOf(path, CodePage936CharacterLength), SHUO_MING_DAO ".txt");
  EXPECT_EQ(FirstSeparator(CHENG "\\x", CodePage936CharacterLength) - CHENG "\\x", 2);
  EXPECT_EQ(FirstSeparator(CHENG CHENG, CodePage936CharacterLength), nullptr);
  EXPECT_EQ(WithSeparators("a/" CHENG "\\b", '/', CodePage936CharacterLength), "a/" CHENG "/b");
  // From byte 3 on, inside 誠 (bytes 3 and 4), the next separator is the one behind it.
  EXPECT_EQ(SeparatorFrom("ab\\" CHENG "\\c", 3, CodePage936CharacterLength) - ("ab\\" CHENG "\\c"), 5);
}

// A join puts one separator between folder and name and takes the folder as
// it stands: a trailing separator doubles, as a game directory's does, and a
// folder ending in 誠 (D5 5C) keeps its byte 0x5C as part of the name.
TEST(PathText, JoinPutsOneSeparatorBetweenFolderAndName) {
  struct {
    const char* folder;
    const char* name;
    char separator;
    const char* joined;
  } cases[] = {
      {"C:\\Game", "New", '\\', "C:\\Game\\New"},
      {"C:\\Game\\", "New", '\\', "C:\\Game\\\\New"},
      {"C:\\Game\\" CHENG, "*", '\\', "C:\\Game\\" CHENG "\\*"},
      {"/home/p", "a/b", '/', "/home/p/a/b"},
      {"", "x", '/', "/x"},
      {"dir", "", '\\', "dir\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name, c.separator), c.joined) << c.folder;
  EXPECT_EQ(JoinPath("a", "b"), "a\\b") << "the core's separator unless another is asked for";
  EXPECT_EQ(JoinPath(std::wstring(L"C:\\windows\\system32"), std::wstring(L"ntdll.dll")),
            L"C:\\windows\\system32\\ntdll.dll");
}

// Only ASCII letters that stand alone are lower-cased: the trail byte of
// 鞢 (ED 43) is the code of "C" and stays.
TEST(PathText, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(FoldAsciiLetters("ABC\xed\x43.TXT", CodePage936CharacterLength), "abc\xed\x43.txt");
}

// UTF-8 as Linux names are: a separator is never inside a character, and a
// broken sequence ends at the first byte that continues nothing.
TEST(PathText, Utf8StepsOverWholeCharactersAndStopsAtBrokenOnes) {
  const char* chinese = "\xe4\xb8\xad/\xe6\x96\x87";  // 中/文
  EXPECT_EQ(FolderLength(chinese, Utf8CharacterLength), 4u);
  EXPECT_EQ(Utf8CharacterLength("\xe4\xb8\xad"), 3u);
  EXPECT_EQ(Utf8CharacterLength("\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(Utf8CharacterLength("\xe4/"), 1u);
  EXPECT_EQ(Utf8CharacterLength("\xb6\x5c"), 1u);
  EXPECT_EQ(Utf8CharacterLength(""), 0u);
  // A code page 936 name read as UTF-8 keeps its 0x5C a separator.
  EXPECT_EQ(FolderLength("a/" SHUO_MING_DAO, Utf8CharacterLength), 8u);
}

#ifdef _WIN32
// The native rule is the ANSI code page's, which the tests run in as 936.
TEST(PathText, NativeRuleIsTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 936u);
  for (int b = 1; b < 256; ++b) {
    char text[3] = {static_cast<char>(b), '\x5c', '\0'};
    EXPECT_EQ(NativeCharacterLength(text), CodePage936CharacterLength(text)) << b;
  }
}
#else
TEST(PathText, NativeRuleIsUtf8) {
  for (const char* text : {"\xe4\xb8\xad", "\xd5\x5c", "a", "\xf0\x9f\x98\x80x"})
    EXPECT_EQ(NativeCharacterLength(text), Utf8CharacterLength(text)) << text;
}
#endif

// The length rule counts what the Windows program's 512-byte buffers hold:
// code page 936, where a Chinese character is two bytes.
#ifdef _WIN32
TEST(PathText, CodePage936LengthOfAnAnsiTextIsItsBytes) {
  EXPECT_EQ(CodePage936Length(SHUO_MING_DAO "\\a"), 8u);
  EXPECT_EQ(CodePage936Length(""), 0u);
}
#else
TEST(PathText, CodePage936LengthOfUtf8Text) {
  EXPECT_EQ(CodePage936Length("C:\\Games"), 8u);
  EXPECT_EQ(CodePage936Length("\xe6\xb8\xb8\xe6\x88\x8f"), 4u);  // 游戏
  EXPECT_EQ(CodePage936Length("\xe2\x82\xac"), 1u) << "the euro sign is one byte there";
  EXPECT_EQ(CodePage936Length("\xf0\x9f\x98\x80"), 1u) << "a character it lacks becomes one ?";
  EXPECT_EQ(CodePage936Length("a\xff" "b"), 3u) << "a byte that is no character becomes one ?";
  std::string longPath = "C:\\";
  while (longPath.size() < 3 + 254 * 3) longPath += "\xe6\xb8\xb8";
  EXPECT_EQ(CodePage936Length(longPath.c_str()), 3u + 254 * 2);
}
#endif

// The same limit on every build: 511 bytes of code page 936, whatever the
// path takes as this system spells it.
TEST(PathText, PathFitsCountsCodePage936Bytes) {
#ifdef _WIN32
  const std::string wide = "\xd3\xce";  // 游
#else
  const std::string wide = "\xe6\xb8\xb8";
#endif
  std::string chinese;
  for (int i = 0; i < 255; ++i) chinese += wide;
  struct Row {
    const char* what;
    std::string path;
    bool fits;
  } rows[] = {
      {"511 ASCII bytes", std::string(511, 'a'), true},
      {"512 ASCII bytes", std::string(512, 'a'), false},
      {"255 Chinese characters and one byte: 511", "/" + chinese, true},
      {"255 Chinese characters and two bytes: 512", "/" + chinese + "a", false},
      {"empty", "", true},
  };
  for (const Row& row : rows) EXPECT_EQ(PathFits(row.path.c_str()), row.fits) << row.what;
#ifndef _WIN32
  EXPECT_GT(std::strlen(rows[2].path.c_str()), 511u) << "over 511 bytes as Linux spells it";
  // Characters the code page lacks count one each, but the buffer still bounds them.
  std::string faces;
  for (int i = 0; i < 200; ++i) faces += "\xf0\x9f\x98\x80";
  EXPECT_FALSE(PathFits(faces.c_str()));
#endif
}

}  // namespace
}  // namespace halvint
