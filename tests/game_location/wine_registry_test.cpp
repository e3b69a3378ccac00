// Reading a Wine prefix's registry as Wine writes it, and which key a 32-bit
// program's view of it names.
#include <gtest/gtest.h>

#include <string>

#include "game_location/wine_registry.h"

namespace halvint::location {
namespace {

// --- the Wine prefix's registry ---------------------------------------------

const char kSystemReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Orvalde Tools] 1700000000\n"
    "#time=1da0000000000000\n"
    "\"InstallPath\"=\"C:\\\\Wrong\"\n"
    "\n"
    "[Software\\\\Orvalde] 1700000001\n"
    "#time=1da0000000000001\n"
    "\"Count\"=dword:00000003\n"
    "\"InstallPath\"=\"C:\\\\Games\\\\Zandrel\"\n"
    "\"Version\"=hex:01,02,03,\\\n"
    "  04,05\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Orvalde] 1700000002\n"
    "\"installpath\"=str(2):\"D:\\\\\\x6e38\\x620f\\\\Zandrel \\\"Gold\\\"\\\\\"\n";


TEST(WineRegistry, ReadsTheValueOfTheRightKey) {
  std::string text, problem;
  ASSERT_TRUE(ReadRegistryString(kSystemReg, "Software\\Orvalde", "InstallPath", &text, &problem)) << problem;
  EXPECT_EQ(text, "C:\\Games\\Zandrel") << "escaped backslashes become single ones";
}

TEST(WineRegistry, KeyAndValueNamesIgnoreCaseAndEscapesAreUndone) {
  std::string text, problem;
  ASSERT_TRUE(ReadRegistryString(kSystemReg, "SOFTWARE\\wow6432node\\orvalde", "InstallPath", &text, &problem))
      << problem;
  // D:\游戏\Zandrel "Gold"\ with the two characters as UTF-8.
  EXPECT_EQ(text, "D:\\\xe6\xb8\xb8\xe6\x88\x8f\\Zandrel \"Gold\"\\");
}

TEST(WineRegistry, SaysWhatIsMissing) {
  std::string text = "unchanged", problem;
  EXPECT_FALSE(ReadRegistryString(kSystemReg, "Software\\Zandrel", "InstallPath", &text, &problem));
  EXPECT_EQ(problem, "key [Software\\Zandrel] not found");
  EXPECT_FALSE(ReadRegistryString(kSystemReg, "Software\\Orvalde", "Path", &text, &problem));
  EXPECT_EQ(problem, "no value \"Path\" in key [Software\\Orvalde]");
  EXPECT_FALSE(ReadRegistryString(kSystemReg, "Software\\Orvalde", "Count", &text, &problem));
  EXPECT_NE(problem.find("not a string"), std::string::npos) << problem;
  EXPECT_EQ(text, "unchanged");
}

TEST(WineRegistry, AcceptsWindowsLineEnds) {
  std::string text, problem;
  ASSERT_TRUE(ReadRegistryString("[Software\\\\Orvalde]\r\n\"InstallPath\"=\"C:\\\\G\"\r\n", "Software\\Orvalde",
                                 "InstallPath", &text, &problem))
      << problem;
  EXPECT_EQ(text, "C:\\G");
}

TEST(WineRegistry, ThePrefixsArchitectureIsReadFromItsOptions) {
  struct Case {
    const char* text;
    RegistryArch arch;
  };
  const Case cases[] = {
      {kSystemReg, RegistryArch::kWin64},
      {"WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n[Software] 1\n", RegistryArch::kWin32},
      {"WINE REGISTRY Version 2\r\n#arch=win64\r\n[Software] 1\r\n", RegistryArch::kWin64},
      // The option counts only in front of the keys, not as a value's text.
      {"WINE REGISTRY Version 2\n\n[Software] 1\n#arch=win64\n", RegistryArch::kUnstated},
      {"", RegistryArch::kUnstated},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchOfRegistry(c.text), c.arch) << c.text;
}

TEST(WineRegistry, ThirtyTwoBitViewOfSoftwareIsWow6432NodeOnlyInA64BitPrefix) {
  EXPECT_EQ(ThirtyTwoBitViewOf("Software\\Orvalde", true), "Software\\Wow6432Node\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("SOFTWARE\\Orvalde", true), "Software\\Wow6432Node\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("Software\\Orvalde", false), "Software\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("System\\Setup", true), "System\\Setup") << "only Software is split";
}

// Wine writes a string it cannot keep as text, such as one saved without its
// terminator, as UTF-16 bytes, over several lines when long.
TEST(WineRegistry, StringsSavedAsBytesAreReadAsStrings) {
  struct Case {
    const char* name;
    const char* data;  // after "InstallPath"=
    bool read;
    const char* text;
  };
  const Case cases[] = {
      // "C:\G" without a terminator.
      {"hex(1) without NUL", "hex(1):43,00,3a,00,5c,00,47,00", true, "C:\\G"},
      {"hex(1) with NUL", "hex(1):43,00,3a,00,5c,00,47,00,00,00", true, "C:\\G"},
      // "C:\游戏" over two lines, as Wine breaks long values.
      {"hex(1) continued", "hex(1):43,00,3a,00,5c,00,\\\n  38,6e,0f,62,00,00", true, "C:\\\xe6\xb8\xb8\xe6\x88\x8f"},
      {"hex(2)", "hex(2):43,00,3a,00,00,00", true, "C:"},
      {"odd byte count", "hex(1):43,00,3a", false, ""},
      {"binary", "hex:43,00,3a,00", false, ""},
      {"dword", "dword:00000001", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reg = std::string("[Software\\\\Orvalde] 1\n\"InstallPath\"=") + c.data + "\n\"Next\"=\"x\"\n";
    std::string text, problem;
    EXPECT_EQ(ReadRegistryString(reg, "Software\\Orvalde", "InstallPath", &text, &problem), c.read) << problem;
    if (c.read) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_NE(problem.find("is not a string"), std::string::npos) << problem;
    }
  }
}

// A hand-edited file may hold bytes that are no UTF-8: a message shows them
// escaped, so that the terminal gets valid text.
TEST(WineRegistry, BytesThatAreNoTextAreShownEscaped) {
  std::string text, problem;
  ASSERT_TRUE(ReadRegistryString("[Software\\\\Orvalde] 1\n\"InstallPath\"=\"C:\\\\\xd3\xce\xcf\xb7\"\n",
                                 "Software\\Orvalde", "InstallPath", &text, &problem));
  EXPECT_EQ(text, "C:\\\xd3\xce\xcf\xb7") << "the value itself keeps its bytes";
  // D3 CE CF B7 is the code page 936 form of two characters; CF B7 is valid UTF-8 too.
  EXPECT_EQ(ShownText(text), "C:\\\\xD3\\xCE\xcf\xb7");
  EXPECT_EQ(ShownText("C:\\\xe6\xb8\xb8\t"), "C:\\\xe6\xb8\xb8\t") << "valid UTF-8 stays as it is";
  EXPECT_EQ(ShownText("a\x1b[31m\xed\xa0\x80\xc0\xafz"), "a\\x1B[31m\\xED\\xA0\\x80\\xC0\\xAFz")
      << "controls, surrogates and overlong forms";
}

}  // namespace
}  // namespace halvint::location
