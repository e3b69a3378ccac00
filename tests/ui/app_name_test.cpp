// The application's name from the executable's path.
#include <string>

#include <gtest/gtest.h>

#include "ui/framework/app_name.h"

namespace halvint {
namespace {

TEST(ApplicationNameTest, FileNameWithoutDirectoryAndWithoutTheLastExtension) {
  struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Patch\\Halvint.exe", "Halvint"},
      {"C:\\Patch\\Setup.exe", "Setup"},
      {"C:\\Patch\\a.b.exe", "a.b"},
      {"C:\\Patch.v2\\Setup", "Setup"},
      {"Z:/tmp/patch/Halvint.exe", "Halvint"},
      {"Halvint.exe", "Halvint"},
      {"C:\\补丁\\更新.exe", "更新"},
      // The trail byte 0x5C of a double-byte character is no separator.
      {"C:\\x\\\x81\x5Cy.exe", "\x81\x5Cy"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(ApplicationNameFromPath(c.path, CodePage936CharacterLength).c_str()), c.name) << c.path;
}

}  // namespace
}  // namespace halvint
