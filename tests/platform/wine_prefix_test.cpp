// Reading a Wine prefix's registry file as Wine writes it, and which key a
// 32-bit program's view of it names.
#include <gtest/gtest.h>

#include <string>

#include "platform/wine_prefix.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::TempDir;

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

std::string WriteReg(const TempDir& dir, const std::string& text) {
  dir.Write("system.reg", text);
  return dir.Join("system.reg");
}

TEST(WineRegistry, ReadsTheValueOfTheRightKey) {
  TempDir dir;
  std::string file = WriteReg(dir, kSystemReg), text, problem;
  ASSERT_TRUE(ReadWineRegistryString(file, "Software\\Orvalde", "InstallPath", &text, &problem)) << problem;
  EXPECT_EQ(text, "C:\\Games\\Zandrel") << "escaped backslashes become single ones";
}

TEST(WineRegistry, KeyAndValueNamesIgnoreCaseAndEscapesAreUndone) {
  TempDir dir;
  std::string file = WriteReg(dir, kSystemReg), text, problem;
  ASSERT_TRUE(ReadWineRegistryString(file, "SOFTWARE\\wow6432node\\orvalde", "InstallPath", &text, &problem))
      << problem;
  // D:\游戏\Zandrel "Gold"\ with the two characters as UTF-8.
  EXPECT_EQ(text, "D:\\\xe6\xb8\xb8\xe6\x88\x8f\\Zandrel \"Gold\"\\");
}

TEST(WineRegistry, SaysWhatIsMissing) {
  TempDir dir;
  std::string file = WriteReg(dir, kSystemReg), text = "unchanged", problem;
  EXPECT_FALSE(ReadWineRegistryString(file, "Software\\Zandrel", "InstallPath", &text, &problem));
  EXPECT_EQ(problem, "key [Software\\Zandrel] not found");
  EXPECT_FALSE(ReadWineRegistryString(file, "Software\\Orvalde", "Path", &text, &problem));
  EXPECT_EQ(problem, "no value \"Path\" in key [Software\\Orvalde]");
  EXPECT_FALSE(ReadWineRegistryString(file, "Software\\Orvalde", "Count", &text, &problem));
  EXPECT_NE(problem.find("not a string"), std::string::npos) << problem;
  EXPECT_FALSE(ReadWineRegistryString(dir.Join("user.reg"), "Software\\Orvalde", "InstallPath", &text, &problem));
  EXPECT_NE(problem.find("no file"), std::string::npos) << problem;
  EXPECT_EQ(text, "unchanged");
}

TEST(WineRegistry, AcceptsWindowsLineEnds) {
  TempDir dir;
  std::string file = WriteReg(dir, "[Software\\\\Orvalde]\r\n\"InstallPath\"=\"C:\\\\G\"\r\n"), text, problem;
  ASSERT_TRUE(ReadWineRegistryString(file, "Software\\Orvalde", "InstallPath", &text, &problem)) << problem;
  EXPECT_EQ(text, "C:\\G");
}

TEST(WineRegistry, ThePrefixsArchitectureIsReadFromItsOptions) {
  struct Case {
    const char* text;
    bool win64;
  };
  const Case cases[] = {
      {kSystemReg, true},
      {"WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n[Software] 1\n", false},
      {"WINE REGISTRY Version 2\r\n#arch=win64\r\n[Software] 1\r\n", true},
      // The option counts only in front of the keys, not as a value's text.
      {"WINE REGISTRY Version 2\n\n[Software] 1\n#arch=win64\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(IsWin64Registry(WriteReg(dir, c.text)), c.win64) << c.text;
  }
  TempDir empty;
  EXPECT_FALSE(IsWin64Registry(empty.Join("system.reg"))) << "no file";
}

TEST(WineRegistry, ThirtyTwoBitViewOfSoftwareIsWow6432NodeOnlyInA64BitPrefix) {
  EXPECT_EQ(ThirtyTwoBitViewOf("Software\\Orvalde", true), "Software\\Wow6432Node\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("SOFTWARE\\Orvalde", true), "Software\\Wow6432Node\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("Software\\Orvalde", false), "Software\\Orvalde");
  EXPECT_EQ(ThirtyTwoBitViewOf("System\\Setup", true), "System\\Setup") << "only Software is split";
}

}  // namespace
}  // namespace halvint
