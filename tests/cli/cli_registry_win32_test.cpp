// Without --game-dir the Windows tool reads the registry value the dialog
// reads, in the 32-bit view where the game's 32-bit installer writes it. The
// value is set and removed here through the registry itself.
#include <windows.h>

#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace halvint::test {
namespace {

void SetInstallPath(const std::string& directory, REGSAM view) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvalde", 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  LONG result = RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                               static_cast<DWORD>(directory.size() + 1));
  RegCloseKey(key);
  ASSERT_EQ(result, ERROR_SUCCESS);
}

void RemoveInstallPath(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvalde", 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, "InstallPath");
  RegCloseKey(key);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::SampleLayout shape;
    shape.archiveRecords = 20;
    shape.patchRecords = 10;
    MakeSample(s_, shape);
    RemoveInstallPath(KEY_WOW64_64KEY);
    RemoveInstallPath(KEY_WOW64_32KEY);
  }
  void TearDown() override {
    RemoveInstallPath(KEY_WOW64_64KEY);
    RemoveInstallPath(KEY_WOW64_32KEY);
  }
  Sample s_;
};

TEST_F(RegistryTest, TheRegistrysDirectoryIsPatched) {
  SetInstallPath(s_.game(), KEY_WOW64_32KEY);
  Bytes expected = ExpectedMerge(ReadFileBytes(s_.archive()), ReadFileBytes(s_.patchRecords()));
  ToolRun run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected);
}

TEST_F(RegistryTest, TheThirtyTwoBitViewIsReadAndThe64BitOneIsNot) {
  // A decoy that is a game directory too, in the view a 64-bit program sees by default.
  TempDir decoy;
  ASSERT_TRUE(decoy.MakeDir("New/Data"));
  ASSERT_TRUE(decoy.Write("New/Data/Data.zrk", "x"));
  SetInstallPath(decoy.path(), KEY_WOW64_64KEY);
  ToolRun run = RunHalvint({"plan", "--json", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2) << "the decoy alone is not found: " << run.out << run.err;
  EXPECT_NE(run.err.find("(32-bit view), value InstallPath: not found"), std::string::npos) << run.err;

  SetInstallPath(s_.game(), KEY_WOW64_32KEY);
  run = RunHalvint({"plan", "--json", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  std::string game = s_.game();
  for (std::string::size_type at = 0; (at = game.find('\\', at)) != std::string::npos; at += 2) game.insert(at, 1, '\\');
  EXPECT_NE(run.out.find("\"gameDirectory\":\"" + game + "\""), std::string::npos) << run.out;
}

TEST_F(RegistryTest, WithoutTheValueTheErrorSaysWhatWasTried) {
  ToolRun run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("HKEY_LOCAL_MACHINE\\Software\\Orvalde (32-bit view), value InstallPath: not found"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--game-dir DIR"), std::string::npos) << run.err;

  SetInstallPath(s_.patch(), KEY_WOW64_32KEY);  // a folder without the archive
  run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(s_.patch() + "\\New\\Data\\Data.zrk does not exist"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace halvint::test
