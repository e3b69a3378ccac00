// The resources compiled into Halvint.exe, read back from the built file and
// compared with layouts written out here field by field.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvint {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr WORD kChinese = 0x0804;
constexpr WORD kEnglishUs = 0x0409;

// The program under test lies beside this test program.
std::string HalvintPath() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path = self;
  return path.substr(0, path.find_last_of("\\/") + 1) + "Halvint.exe";
}

class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryExA(HalvintPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << HalvintPath(); }

  // The resource's bytes in exactly this language; empty when it is not there.
  static Bytes Load(LPCSTR type, LPCSTR name, WORD language) {
    HRSRC found = FindResourceExA(module_, type, name, language);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    return Bytes(data, data + SizeofResource(module_, found));
  }
  static std::vector<WORD> Languages(LPCSTR type, LPCSTR name) {
    std::vector<WORD> found;
    EnumResourceLanguagesA(
        module_, type, name,
        [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }
  // Numeric names only: every resource of the program has one.
  static std::vector<ULONG_PTR> Names(LPCSTR type) {
    std::vector<ULONG_PTR> found;
    EnumResourceNamesA(
        module_, type,
        [](HMODULE, LPCSTR, LPSTR name, LONG_PTR list) -> BOOL {
          reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
              IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0});
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  static HMODULE module_;
};

HMODULE ResourcesTest::module_ = nullptr;

// Little-endian builders for the expected layouts.
void Word(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Dword(Bytes& b, std::uint32_t v) {
  Word(b, static_cast<std::uint16_t>(v));
  Word(b, static_cast<std::uint16_t>(v >> 16));
}
void Utf16(Bytes& b, const char16_t* text) {
  for (; *text; ++text) Word(b, *text);
  Word(b, 0);
}
void AlignToDword(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// Where two byte strings first differ, for a readable failure.
std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
  std::size_t n = actual.size() < expected.size() ? actual.size() : expected.size();
  for (std::size_t i = 0; i < n; ++i)
    if (actual[i] != expected[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
             std::to_string(expected[i]);
  return actual.size() == expected.size() ? "none" : "sizes " + std::to_string(actual.size()) + " and " +
                                                         std::to_string(expected.size());
}

Bytes ExpectedDialog() {
  Bytes b;
  // DLGTEMPLATEEX
  Word(b, 1);                 // 0: dlgVer
  Word(b, 0xFFFF);            // 2: signature
  Dword(b, 0);                // 4: helpID
  Dword(b, 0x00040000);       // 8: exStyle WS_EX_APPWINDOW
  Dword(b, 0x80000000 | 0x10000000 | 0x00C00000 | 0x80 | 0x40);  // 12: POPUP VISIBLE CAPTION MODALFRAME SETFONT
  Word(b, 3);                 // 16: cDlgItems
  Word(b, 0);                 // 18: x
  Word(b, 0);                 // 20: y
  Word(b, 320);               // 22: cx
  Word(b, 42);                // 24: cy
  Word(b, 0);                 // 26: no menu
  Word(b, 0);                 // 28: no window class
  Utf16(b, u"<<Zandrel>>补丁程序");  // 30: title
  Word(b, 9);                 // pointsize
  Word(b, 0);                 // weight
  b.push_back(0);             // italic
  b.push_back(1);             // charset DEFAULT_CHARSET
  Utf16(b, u"宋体");
  struct Item {
    std::uint32_t style;
    std::uint16_t x, y, cx, cy;
    std::uint32_t id;
    const char16_t* className;  // null: the predefined static class
    const char16_t* text;
  };
  const Item items[] = {
      {0x40000000 | 0x10000000 | 0x00800000, 13, 18, 295, 15, 1000, u"msctls_progress32", u""},
      {0x40000000 | 0x10000000 | 0x00020000 | 0x0, 15, 8, 57, 8, 0xFFFFFFFF, nullptr, u"补丁更新进度："},
      {0x40000000 | 0x10000000 | 0x00020000 | 0x0, 73, 7, 229, 8, 1001, nullptr, u""},
  };
  for (const Item& item : items) {
    AlignToDword(b);
    Dword(b, 0);  // helpID
    Dword(b, 0);  // exStyle
    Dword(b, item.style);
    Word(b, item.x);
    Word(b, item.y);
    Word(b, item.cx);
    Word(b, item.cy);
    Dword(b, item.id);
    if (item.className) {
      Utf16(b, item.className);
    } else {
      Word(b, 0xFFFF);
      Word(b, 0x0082);
    }
    Utf16(b, item.text);
    Word(b, 0);  // no creation data
  }
  return b;
}

TEST_F(ResourcesTest, ProgressDialogTemplateIsExactlyAsDesigned) {
  EXPECT_EQ(Languages(RT_DIALOG, MAKEINTRESOURCEA(102)), std::vector<WORD>{kChinese});
  Bytes actual = Load(RT_DIALOG, MAKEINTRESOURCEA(102), kChinese);
  Bytes expected = ExpectedDialog();
  EXPECT_EQ(actual, expected) << "first difference at " << FirstDifference(actual, expected);
  // The fields most likely to drift, named.
  ASSERT_GE(actual.size(), 30u);
  EXPECT_EQ(U32(actual, 12), 0x90C000C0u) << "dialog style";
  EXPECT_EQ(U32(actual, 8), 0x00040000u) << "extended style";
}

TEST_F(ResourcesTest, ManifestIsTheEightySixBytesInUsEnglish) {
  const char text[] = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n</assembly>";
  ASSERT_EQ(sizeof text - 1, 86u);
  EXPECT_EQ(Names(RT_MANIFEST), std::vector<ULONG_PTR>{1});
  EXPECT_EQ(Languages(RT_MANIFEST, MAKEINTRESOURCEA(1)), std::vector<WORD>{kEnglishUs});
  EXPECT_EQ(Load(RT_MANIFEST, MAKEINTRESOURCEA(1), kEnglishUs), Bytes(text, text + 86));
}

TEST_F(ResourcesTest, IconGroupHoldsThreeImagesAt24BitsAndIsTheOnlyOne) {
  EXPECT_EQ(Names(RT_GROUP_ICON), std::vector<ULONG_PTR>{120});
  EXPECT_EQ(Languages(RT_GROUP_ICON, MAKEINTRESOURCEA(120)), std::vector<WORD>{kChinese});
  Bytes group = Load(RT_GROUP_ICON, MAKEINTRESOURCEA(120), kChinese);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries.
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  EXPECT_EQ(U16(group, 0), 0);
  EXPECT_EQ(U16(group, 2), 1);
  ASSERT_EQ(U16(group, 4), 3);
  const int sizes[] = {48, 32, 16};
  for (int i = 0; i < 3; ++i) {
    std::size_t e = 6 + 14 * i;
    SCOPED_TRACE("image " + std::to_string(sizes[i]));
    EXPECT_EQ(group[e], sizes[i]);      // width
    EXPECT_EQ(group[e + 1], sizes[i]);  // height
    EXPECT_EQ(U16(group, e + 4), 1);    // planes
    EXPECT_EQ(U16(group, e + 6), 24);   // bit count
    std::uint16_t id = U16(group, e + 12);
    Bytes image = Load(RT_ICON, MAKEINTRESOURCEA(id), kChinese);
    // BITMAPINFOHEADER: size 40, width, height of image and mask together, planes, bit count.
    ASSERT_GE(image.size(), 40u);
    EXPECT_EQ(U32(image, 0), 40u);
    EXPECT_EQ(U32(image, 4), static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(U32(image, 8), static_cast<std::uint32_t>(2 * sizes[i]));
    EXPECT_EQ(U16(image, 14), 24);
    std::size_t row = (sizes[i] * 3 + 3) / 4 * 4;
    std::size_t maskRow = (sizes[i] + 31) / 32 * 4;
    EXPECT_EQ(image.size(), 40 + sizes[i] * (row + maskRow));
  }
}

TEST_F(ResourcesTest, VersionInformation) {
  EXPECT_EQ(Languages(RT_VERSION, MAKEINTRESOURCEA(1)), std::vector<WORD>{kChinese});
  std::string path = HalvintPath();
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x4u);
  EXPECT_EQ(fixed->dwFileType, 0x1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 936);

  struct {
    const char* name;
    const char* value;
  } strings[] = {
      {"FileVersion", "1.0.0.1"},      {"ProductVersion", "1.0.0.1"}, {"InternalName", "Halvint.exe"},
      {"OriginalFilename", "Halvint.exe"}, {"CompanyName", ""},        {"FileDescription", ""},
      {"LegalCopyright", ""},           {"ProductName", ""},
  };
  for (const auto& s : strings) {
    char* value = nullptr;
    std::string query = std::string("\\StringFileInfo\\080403a8\\") + s.name;
    ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << s.name;
    EXPECT_EQ(std::string(value), s.value) << s.name;
  }
}

TEST_F(ResourcesTest, NoResourceTypesBesidesTheProgramsOwn) {
  // In particular no string table, so no application title either.
  std::vector<ULONG_PTR> types;
  EnumResourceTypesA(
      module_,
      [](HMODULE, LPSTR type, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
            IS_INTRESOURCE(type) ? reinterpret_cast<ULONG_PTR>(type) : ~ULONG_PTR{0});
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types));
  EXPECT_EQ(types, (std::vector<ULONG_PTR>{3, 5, 14, 16, 24}));  // icon, dialog, icon group, version, manifest
}

TEST(ExecutableTest, RunsInTheGuiSubsystem) {
  std::string path = HalvintPath();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Bytes head(4096);
  DWORD got = 0;
  ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  CloseHandle(file);
  ASSERT_EQ(got, head.size());
  // e_lfanew at 0x3C; behind "PE\0\0" the 20-byte file header, then the
  // optional header with the subsystem at 68.
  std::uint32_t pe = U32(head, 0x3C);
  ASSERT_LT(pe + 24 + 70, head.size());
  EXPECT_EQ(U32(head, pe), 0x00004550u);
  EXPECT_EQ(U16(head, pe + 24 + 68), 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
}

}  // namespace
}  // namespace halvint
