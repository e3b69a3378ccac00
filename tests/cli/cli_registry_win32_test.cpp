// Without --game-dir the Windows tool reads the registry value the dialog
// reads. The value is set and removed here through the registry itself.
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
    sample::SampleSpec shape;
    shape.archiveRecords = 20;
    shape.patchRecords = 10;
    MakeSample(s_, shape);
    RemoveInstallPath(0);
    RemoveInstallPath(KEY_WOW64_32KEY);
  }
  void TearDown() override {
    RemoveInstallPath(0);
    RemoveInstallPath(KEY_WOW64_32KEY);
  }
  Sample s_;
};

TEST_F(RegistryTest, TheRegistrysDirectoryIsPatched) {
  SetInstallPath(s_.game(), 0);
  Bytes expected = ExpectedMerge(ReadFileBytes(s_.archive()), ReadFileBytes(s_.patchRecords()));
  ToolRun run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == expected);
}

TEST_F(RegistryTest, AThirtyTwoBitInstallersValueIsFoundToo) {
  SetInstallPath(s_.game(), KEY_WOW64_32KEY);
  ToolRun run = RunHalvint({"plan", "--json", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\"alreadyPresent\""), std::string::npos) << run.out;
}

TEST_F(RegistryTest, WithoutTheValueTheErrorSaysWhatWasTried) {
  ToolRun run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("HKEY_LOCAL_MACHINE\\Software\\Orvalde, value InstallPath: not found"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--game-dir DIR"), std::string::npos) << run.err;

  SetInstallPath(s_.patch(), 0);  // a folder without the archive
  run = RunHalvint({"apply", "--patch-dir", s_.patch()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(s_.patch() + "\\New\\Data\\Data.zrk does not exist"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace halvint::test
