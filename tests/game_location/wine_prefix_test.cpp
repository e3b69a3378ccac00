// One prefix's record of the game directory, read from its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_location/wine_prefix.h"
#include "support/temp_dir.h"

namespace halvint::location {
namespace {

using test::TempDir;

// A 64-bit prefix whose 32-bit view holds InstallPath = value (as system.reg
// spells it), with Z: on the root.
std::string PrefixWith(const TempDir& dir, const std::string& value) {
  dir.MakeDir("pfx/dosdevices");
  std::filesystem::create_directory_symlink("/", dir.Join("pfx/dosdevices/z:"));
  dir.Write("pfx/system.reg", "WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\Wow6432Node\\\\Orvalde] 1\n"
                              "\"InstallPath\"=\"" + value + "\"\n");
  return dir.Join("pfx");
}

// The dialog takes 511 bytes of code page 936, where 游 is two bytes; in
// UTF-8 it is three, and 254 of them would be far past 511.
TEST(PrefixRecord, TheLengthRuleCountsCodePage936Bytes) {
  std::string characters, escaped;
  for (int i = 0; i < 254; ++i) characters += "\xe6\xb8\xb8", escaped += "\\x6e38";
  struct Case {
    const char* name;
    std::string value;  // as system.reg spells it: "\\" for one backslash
    bool read;
  };
  const Case cases[] = {
      {"511 bytes", "Z:\\\\" + characters, true},
      {"512 bytes", "Z:\\\\" + characters + "x", false},
      {"511 bytes as Wine escapes them", "Z:\\\\" + escaped, true},
      {"512 bytes as Wine escapes them", "Z:\\\\" + escaped + "\\x6e38", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PrefixRecord record;
    EXPECT_EQ(ReadPrefixRecord(PrefixWith(dir, c.value), "Software\\Orvalde", "InstallPath", &record), c.read)
        << record.problem;
    if (c.read) {
      EXPECT_EQ(record.directory.substr(0, 4), "/\xe6\xb8\xb8") << record.directory;
    } else {
      EXPECT_EQ(record.problem, "longer than 511 bytes in code page 936");
    }
  }
}

TEST(PrefixRecord, SteamsCompatdataFolderMeansItsPfx) {
  TempDir dir;
  std::string prefix = PrefixWith(dir, "Z:\\\\games");
  EXPECT_EQ(PrefixOfFolder(dir.path()), prefix) << "the folder above pfx";
  EXPECT_EQ(PrefixOfFolder(prefix), prefix);
  EXPECT_EQ(PrefixOfFolder(dir.Join("elsewhere")), dir.Join("elsewhere")) << "no prefix: kept for the message";
}

}  // namespace
}  // namespace halvint::location
