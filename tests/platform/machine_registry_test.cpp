// Reading the game directory's registry value: from the 32-bit view, where the
// game's 32-bit installer writes; whatever the value holds, the 512-byte
// buffer ends up NUL-terminated, and only a string that fits is taken.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine_registry.h"

namespace halvint {
namespace {

constexpr DWORD kSize = 512;

// A key of this test's own under HKEY_LOCAL_MACHINE\Software in the 32-bit
// view, as a 32-bit installer makes it, removed afterwards; the 64-bit view
// holds a decoy of the same name wherever the two views differ.
class RegistryTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subKey_ = "Software\\HalvintTest\\RegistryText" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &decoy_, nullptr),
              ERROR_SUCCESS);
    std::memset(out_, 'x', sizeof out_);
    std::strcpy(out_, "before");
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegCloseKey(decoy_);
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), view, 0);
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\HalvintTest", view, 0);  // only once empty
    }
  }
  void StoreDecoy(const std::string& text) {
    ASSERT_EQ(RegSetValueExA(decoy_, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  void Store(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key_, "InstallPath", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  void StoreText(const std::string& text) { Store(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1)); }
  std::string Read() {
    ReadMachineRegistryText(subKey_.c_str(), "InstallPath", out_, kSize);
    EXPECT_NE(std::memchr(out_, '\0', kSize), nullptr) << "not terminated within 512 bytes";
    return std::string(out_, strnlen(out_, kSize));
  }

  std::string subKey_;
  HKEY key_ = nullptr;
  HKEY decoy_ = nullptr;
  char out_[kSize];
};

TEST_F(RegistryTextTest, StringThatFitsIsTaken) {
  StoreText("C:\\Games\\Zandrel\\");
  EXPECT_EQ(Read(), "C:\\Games\\Zandrel\\");
  EXPECT_EQ(ReadMachineRegistryText(subKey_.c_str(), "InstallPath", out_, kSize), RegistryText::kTaken);
}

TEST_F(RegistryTextTest, TheThirtyTwoBitViewIsReadAndNotThe64BitOne) {
  StoreDecoy("D:\\Decoy");
  StoreText("C:\\Games\\Zandrel");
  EXPECT_EQ(Read(), "C:\\Games\\Zandrel");
}

TEST_F(RegistryTextTest, AValueOnlyInThe64BitViewIsNotFound) {
  StoreDecoy("D:\\Decoy");
  EXPECT_EQ(ReadMachineRegistryText(subKey_.c_str(), "InstallPath", out_, kSize), RegistryText::kMissing);
  EXPECT_EQ(std::string(out_), "before");
}

TEST_F(RegistryTextTest, StringOfFiveHundredElevenCharactersJustFits) {
  std::string text(511, 'd');
  StoreText(text);
  EXPECT_EQ(Read(), text);
}

TEST_F(RegistryTextTest, StringTooLongForTheBufferLeavesItEmpty) {
  StoreText(std::string(512, 'd'));
  EXPECT_EQ(Read(), "");
  EXPECT_EQ(ReadMachineRegistryText(subKey_.c_str(), "InstallPath", out_, kSize), RegistryText::kRefused);
  StoreText(std::string(3000, 'e'));
  EXPECT_EQ(Read(), "");
}

TEST_F(RegistryTextTest, StringStoredWithoutTerminatorEndsAtItsLength) {
  Store(REG_SZ, "D:\\Game", 7);
  EXPECT_EQ(Read(), "D:\\Game");
}

TEST_F(RegistryTextTest, ValueThatIsNoStringLeavesItEmpty) {
  DWORD number = 0x41414141;  // "AAAA" without a terminator
  Store(REG_DWORD, &number, sizeof number);
  EXPECT_EQ(Read(), "");
  std::vector<char> binary(kSize, 'b');
  Store(REG_BINARY, binary.data(), kSize);
  EXPECT_EQ(Read(), "");
}

TEST_F(RegistryTextTest, MissingValueOrKeyLeavesTheBufferAsItWas) {
  EXPECT_EQ(Read(), "before");
  EXPECT_EQ(ReadMachineRegistryText("Software\\HalvintTest\\NoSuchKey", "InstallPath", out_, kSize),
            RegistryText::kMissing);
  EXPECT_EQ(std::string(out_), "before");
}

}  // namespace
}  // namespace halvint
