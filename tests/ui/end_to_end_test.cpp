// Halvint.exe end to end, driven the way a player would: this program sets
// the registry value, starts Halvint.exe in a patch folder, finds its boxes
// and its dialog among the windows of that process, reads their texts and the
// progress bar, answers them, and checks that the process ends and what the
// archive holds afterwards.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;

constexpr DWORD kPatience = 30000;  // ms for any window or the process's end
constexpr DWORD kPoll = 20;
const std::string kWrongDirectoryText = "<<Zandrel>>游戏目录不正确，请指定游戏目录。";

const std::string kCaption = "<<Zandrel>>补丁程序";

std::string ConfirmText(const std::string& directory) {
  return "请确认游戏目录是否正确:\n\"" + directory + "\"\n选择\"取消\"可以进行手动选择游戏目录!";
}

bool RunsUnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Under Wine, windows need an X display; on Windows there always is one.
bool HaveDisplay() {
  if (!RunsUnderWine()) return true;
  char value[256];
  return GetEnvironmentVariableA("DISPLAY", value, sizeof value) > 0 ||
         GetEnvironmentVariableA("WAYLAND_DISPLAY", value, sizeof value) > 0;
}

std::string HalvintPath() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path = self;
  return path.substr(0, path.find_last_of("\\/") + 1) + "Halvint.exe";
}

// ---- Windows of another process ----

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// WM_GETTEXT is carried across processes; the text comes back in code page 936.
std::string TextOf(HWND window) {
  char text[2048] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  return text;
}

std::vector<HWND> Descendants(HWND window) {
  std::vector<HWND> found;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool HasDescendantOfClass(HWND window, const char* className) {
  for (HWND child : Descendants(window))
    if (lstrcmpiA(ClassOf(child).c_str(), className) == 0) return true;
  return false;
}

enum class Kind { kNone, kMessageBox, kProgressDialog, kBrowser };

Kind Classify(HWND window) {
  if (ClassOf(window) != "#32770") return Kind::kNone;
  if (HasDescendantOfClass(window, PROGRESS_CLASSA)) return Kind::kProgressDialog;
  if (HasDescendantOfClass(window, "SysTreeView32")) return Kind::kBrowser;
  if (GetDlgItem(window, IDOK) != nullptr) return Kind::kMessageBox;
  return Kind::kNone;
}

struct Search {
  DWORD processId;
  Kind kind;
  HWND found;
};

HWND FindVisible(DWORD processId, Kind kind) {
  Search search{processId, kind, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->processId || !IsWindowVisible(window) || Classify(window) != s->kind) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The text of a message box: its one static control that is not an icon.
std::string BoxText(HWND box) {
  for (HWND child : Descendants(box)) {
    if (lstrcmpiA(ClassOf(child).c_str(), "Static") != 0) continue;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    return TextOf(child);
  }
  return "(no text control)";
}

// The box's text once it reads as expected, or what it reads after a while:
// under load Wine can show a box a moment before its text control has its
// text.
std::string SettledBoxText(HWND box, const std::string& expected) {
  std::string text = BoxText(box);
  for (DWORD waited = 0; text != expected && waited < 5000; waited += kPoll) {
    Sleep(kPoll);
    text = BoxText(box);
  }
  return text;
}

bool HasStaticWithText(HWND window, const std::string& text) {
  for (HWND child : Descendants(window))
    if (lstrcmpiA(ClassOf(child).c_str(), "Static") == 0 && TextOf(child) == text) return true;
  return false;
}

int ProgressPosition(HWND dialog) {
  DWORD_PTR position = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, 1000), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
  return static_cast<int>(position);
}

// A button press as the box itself would see it.
void Press(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// ---- Archive contents ----

Bytes KeyOf(std::uint32_t n) {
  Bytes key(16, 0x5A);
  key[0] = static_cast<std::uint8_t>(n >> 24);
  key[1] = static_cast<std::uint8_t>(n >> 16);
  key[2] = static_cast<std::uint8_t>(n >> 8);
  key[3] = static_cast<std::uint8_t>(n);
  return key;
}

test::RecordShape Record(std::uint32_t key, std::uint32_t length, std::uint8_t dataByte) {
  test::RecordShape r;
  r.key = KeyOf(key);
  r.length = length;
  r.dataByte = dataByte;
  return r;
}

using Records = std::vector<test::RecordShape>;

// The archive as the game ships it, and as it must be after a run: the same
// file-info block behind whatever records it holds.
Bytes ArchiveOf(const Records& records) {
  test::ArchiveShape archive;
  archive.records = records;
  return test::BuildArchive(archive);
}

Bytes RecordFile(const Records& records) {
  Bytes b;
  for (const auto& r : records) test::PutRecord(b, r);
  return b;
}

// ---- The fixture: a game directory, a patch folder, one run ----

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display (DISPLAY unset): Halvint.exe cannot show its windows";
    ASSERT_TRUE(temp_.MakeDir("game/New/Data"));
    ASSERT_TRUE(temp_.MakeDir("patch"));
    game_ = temp_.Join("game");
    patch_ = temp_.Join("patch");
    archivePath_ = game_ + "\\New\\Data\\Data.zrk";
  }

  void TearDown() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, kPatience);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    RemoveRegistryValue();
  }

  // An archive with keys 0x10 and 0x30, and a patch with 0x30 (already
  // there), 0x40 and 0x20: the run appends 0x20, then 0x40.
  void WriteSmallPatch() {
    original_ = {Record(0x10, 40, 0xA1), Record(0x30, 24, 0xA3)};
    ASSERT_TRUE(test::WriteFileBytes(archivePath_, ArchiveOf(original_)));
    Records patch = {Record(0x30, 8, 0xB3), Record(0x40, 33, 0xB4), Record(0x20, 17, 0xB2)};
    ASSERT_TRUE(test::WriteFileBytes(patch_ + "\\Data.tmp", RecordFile(patch)));
    ASSERT_TRUE(temp_.Write("patch/readme.txt", "loose file"));
    merged_ = original_;
    merged_.push_back(patch[2]);
    merged_.push_back(patch[1]);
  }

  // The game's installer is a 32-bit program: on 64-bit Windows its value
  // lands in the 32-bit view.
  void SetRegistryValue(const std::string& directory, REGSAM view = KEY_WOW64_32KEY) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvalde", 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    LONG result = RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                                 static_cast<DWORD>(directory.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS);
  }

  void RemoveRegistryValue() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvalde", 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        continue;
      RegDeleteValueA(key, "InstallPath");
      RegCloseKey(key);
    }
  }

  // Halvint.exe, copied into the patch folder under fileName, started there
  // or, as from a shortcut whose "Start in" names another folder, in workingFolder.
  void Start(const std::string& fileName = "Halvint.exe", const std::string& workingFolder = "") {
    std::string exe = patch_ + "\\" + fileName;
    ASSERT_TRUE(CopyFileA(HalvintPath().c_str(), exe.c_str(), FALSE)) << "cannot copy " << HalvintPath();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exe + "\"";
    std::string folder = workingFolder.empty() ? patch_ : workingFolder;
    ASSERT_TRUE(CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &process_));
  }

  // Answers the confirmation of the registry's directory with OK.
  void Confirm() {
    HWND confirm = WaitFor(Kind::kMessageBox);
    ASSERT_NE(confirm, nullptr) << "no confirmation box";
    Answer(confirm, IDOK);
  }

  // Closes the handles of the last run before the next one starts.
  void Finish() {
    if (!process_.hProcess) return;
    WaitForSingleObject(process_.hProcess, kPatience);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }

  bool Ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }

  HWND WaitFor(Kind kind) {
    for (DWORD waited = 0; waited < kPatience; waited += kPoll) {
      if (HWND window = FindVisible(process_.dwProcessId, kind)) return window;
      if (Ended()) return nullptr;
      Sleep(kPoll);
    }
    return nullptr;
  }

  // Waits until the window is gone, so that the next search cannot find it.
  void WaitGone(HWND window) {
    for (DWORD waited = 0; waited < kPatience && IsWindow(window) && IsWindowVisible(window); waited += kPoll)
      Sleep(kPoll);
    ASSERT_FALSE(IsWindow(window) && IsWindowVisible(window)) << "window stayed";
  }

  void Answer(HWND window, int id) {
    Press(window, id);
    WaitGone(window);
  }

  // The box that ends the run: checks it, its dialog's bar, presses OK and
  // waits for the process to end.
  void ExpectFinalBox(const std::string& text, const std::string& caption, std::vector<int> barPositions) {
    HWND box = WaitFor(Kind::kMessageBox);
    ASSERT_NE(box, nullptr) << "no final box";
    EXPECT_EQ(SettledBoxText(box, text), text);
    EXPECT_EQ(TextOf(box), caption);
    HWND dialog = FindVisible(process_.dwProcessId, Kind::kProgressDialog);
    ASSERT_NE(dialog, nullptr) << "the progress dialog is not shown behind the final box";
    EXPECT_EQ(TextOf(dialog), kCaption);
    int position = ProgressPosition(dialog);
    bool expected = false;
    for (int p : barPositions) expected = expected || p == position;
    EXPECT_TRUE(expected) << "progress bar at " << position;
    Press(box, IDOK);
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, kPatience), WAIT_OBJECT_0) << "process did not end";
  }

  void ExpectArchive(const Records& records) {
    Bytes actual = test::ReadFileBytes(archivePath_);
    Bytes expected = ArchiveOf(records);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "archive bytes differ";
  }

  test::TempDir temp_;
  std::string game_;
  std::string patch_;
  std::string archivePath_;
  Records original_;
  Records merged_;
  PROCESS_INFORMATION process_ = {};
  HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(EndToEndTest, ValidRegistryDirectoryAnsweredWithOkPatchesTheArchive) {
  WriteSmallPatch();
  SetRegistryValue(game_);
  Start();

  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr) << "no confirmation box";
  EXPECT_EQ(SettledBoxText(confirm, ConfirmText(game_)), ConfirmText(game_));
  EXPECT_EQ(TextOf(confirm), kCaption);
  EXPECT_NE(GetDlgItem(confirm, IDCANCEL), nullptr) << "OK and Cancel";
  Answer(confirm, IDOK);

  ExpectFinalBox("更新完成!", kCaption, {100});
  ExpectArchive(merged_);
  EXPECT_EQ(temp_.Read("game/New/readme.txt"), "loose file");
  // No settings: the per-user profile key is never created.
  HKEY profile = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\应用程序向导生成的本地应用程序", 0, KEY_READ, &profile),
            ERROR_SUCCESS);
  if (profile) RegCloseKey(profile);
}

TEST_F(EndToEndTest, TheInstallersThirtyTwoBitViewIsReadNotThe64BitOne) {
  WriteSmallPatch();
  // A decoy game in the view a 64-bit program reads by default.
  ASSERT_TRUE(temp_.MakeDir("decoy/New/Data"));
  const std::string decoy = temp_.Join("decoy");
  const Bytes decoyArchive = ArchiveOf({Record(0x10, 40, 0xC1)});
  ASSERT_TRUE(test::WriteFileBytes(decoy + "\\New\\Data\\Data.zrk", decoyArchive));
  SetRegistryValue(decoy, KEY_WOW64_64KEY);
  SetRegistryValue(game_, KEY_WOW64_32KEY);
  Start();

  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr) << "no confirmation box";
  EXPECT_EQ(SettledBoxText(confirm, ConfirmText(game_)), ConfirmText(game_));
  Answer(confirm, IDOK);

  ExpectFinalBox("更新完成!", kCaption, {100});
  ExpectArchive(merged_);
  EXPECT_TRUE(test::ReadFileBytes(decoy + "\\New\\Data\\Data.zrk") == decoyArchive) << "the decoy was patched";
}

TEST_F(EndToEndTest, ArchiveHeldByAnotherProcessShowsTheFailureUnderTheApplicationName) {
  WriteSmallPatch();
  held_ = CreateFileA(archivePath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  SetRegistryValue(game_);
  Start();

  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr);
  Answer(confirm, IDOK);

  // The bar keeps what the last running tick showed: 0, or 10 if a tick
  // caught the worker between its deployment and the archive.
  ExpectFinalBox("请确认游戏是否关闭，游戏资源文件打开失败(" + archivePath_ + ")", "Halvint", {0, 10});
  CloseHandle(held_);
  held_ = INVALID_HANDLE_VALUE;
  ExpectArchive(original_);
}

TEST_F(EndToEndTest, NoRegistryValueLeadsToTheErrorBoxTheBrowserAndTheEmptyBox) {
  WriteSmallPatch();
  RemoveRegistryValue();
  Start();

  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(SettledBoxText(confirm, ConfirmText("")), ConfirmText(""));
  Answer(confirm, IDOK);

  HWND error = WaitFor(Kind::kMessageBox);
  ASSERT_NE(error, nullptr) << "no error box";
  EXPECT_EQ(SettledBoxText(error, kWrongDirectoryText), kWrongDirectoryText);
  EXPECT_EQ(TextOf(error), kCaption);
  EXPECT_EQ(GetDlgItem(error, IDCANCEL), nullptr) << "OK only";
  Answer(error, IDOK);

  HWND browser = WaitFor(Kind::kBrowser);
  ASSERT_NE(browser, nullptr) << "no folder browser";
  EXPECT_TRUE(HasStaticWithText(browser, "请指定<<Zandrel>>游戏目录!!!"));
  Answer(browser, IDCANCEL);

  ExpectFinalBox("", "Halvint", {0});
  ExpectArchive(original_);
}

TEST_F(EndToEndTest, RenamedExecutableNamesTheBoxAfterItself) {
  WriteSmallPatch();
  SetRegistryValue(game_);
  Start("Setup.exe");

  // Cancel drops even a valid directory; the browser, cancelled, leaves none.
  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(SettledBoxText(confirm, ConfirmText(game_)), ConfirmText(game_));
  Answer(confirm, IDCANCEL);
  HWND error = WaitFor(Kind::kMessageBox);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(SettledBoxText(error, kWrongDirectoryText), kWrongDirectoryText);
  Answer(error, IDOK);
  HWND browser = WaitFor(Kind::kBrowser);
  ASSERT_NE(browser, nullptr);
  Answer(browser, IDCANCEL);

  ExpectFinalBox("", "Setup", {0});
  ExpectArchive(original_);
}

TEST_F(EndToEndTest, EscapeEnterAndCloseRequestsWhileTheWorkerRunsChangeNothing) {
  // Enough small records to keep the merge going for seconds: the cost is per record.
  constexpr std::uint32_t kRecords = 200000;
  original_ = {Record(0x10, 40, 0xA1)};
  ASSERT_TRUE(test::WriteFileBytes(archivePath_, ArchiveOf(original_)));
  Records patch;
  for (std::uint32_t i = 0; i < kRecords; ++i)
    patch.push_back(Record(0x01000000 + i, 16, static_cast<std::uint8_t>(i)));
  ASSERT_TRUE(test::WriteFileBytes(patch_ + "\\Data.tmp", RecordFile(patch)));
  merged_ = original_;
  merged_.insert(merged_.end(), patch.begin(), patch.end());
  SetRegistryValue(game_);
  Start();

  HWND confirm = WaitFor(Kind::kMessageBox);
  ASSERT_NE(confirm, nullptr);
  Answer(confirm, IDOK);
  HWND dialog = WaitFor(Kind::kProgressDialog);
  ASSERT_NE(dialog, nullptr);
  int before = ProgressPosition(dialog);
  ASSERT_LT(before, 100) << "the patch ran out before the keys could be sent";

  // What the player sees while it runs: no close box, its own taskbar
  // button, the label and an empty status line.
  EXPECT_EQ(GetWindowLongA(dialog, GWL_STYLE) & WS_SYSMENU, 0);
  EXPECT_NE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_TRUE(HasStaticWithText(dialog, "补丁更新进度："));
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1001)), "");
  ASSERT_EQ(FindVisible(process_.dwProcessId, Kind::kMessageBox), nullptr) << "the run ended too soon";

  PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageA(dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(dialog, WM_KEYUP, VK_RETURN, 0xC01C0001);
  PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);  // what Alt+F4 becomes
  PostMessageA(dialog, WM_CLOSE, 0, 0);

  // Posted messages are taken before any timer tick. A running tick that
  // moves the bar after a position read after the posts proves that the
  // dialog has handled them while the worker was still at work.
  int seen = ProgressPosition(dialog);
  bool moved = false;
  for (DWORD waited = 0; waited < kPatience && !moved; waited += kPoll) {
    Sleep(kPoll);
    ASSERT_TRUE(IsWindow(dialog)) << "the dialog ended";
    if (FindVisible(process_.dwProcessId, Kind::kMessageBox) != nullptr) break;
    int position = ProgressPosition(dialog);
    moved = position != seen && position < 100;
  }
  ASSERT_TRUE(moved) << "the worker finished before the requests were seen to be handled";
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(Ended());

  ExpectFinalBox("更新完成!", kCaption, {100});
  ExpectArchive(merged_);
}

// Names of the files (not folders) in a folder, as FindFirstFileA lists them.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// A shortcut whose "Start in" is the desktop: the patch still comes from the
// program's own folder, and nothing of the desktop reaches the game.
TEST_F(EndToEndTest, StartedInAnotherFolderPatchesFromItsOwn) {
  WriteSmallPatch();
  ASSERT_TRUE(temp_.MakeDir("Desktop"));
  ASSERT_TRUE(temp_.Write("Desktop/My notes.txt", "the player's notes"));
  ASSERT_TRUE(temp_.Write("Desktop/Zandrel.lnk", "a shortcut"));
  ASSERT_TRUE(temp_.Write("Desktop/Data.tmp", "no records"));
  SetRegistryValue(game_);
  Start("Halvint.exe", temp_.Join("Desktop"));
  Confirm();

  ExpectFinalBox("更新完成!", kCaption, {100});
  ExpectArchive(merged_);
  EXPECT_EQ(FilesIn(game_ + "\\New"), std::vector<std::string>{"readme.txt"});
}

// Renamed, the program still keeps itself out of the game.
TEST_F(EndToEndTest, RenamedSetupIsNotCopiedIntoTheGame) {
  WriteSmallPatch();
  SetRegistryValue(game_);
  Start("Setup.exe");
  Confirm();

  ExpectFinalBox("更新完成!", kCaption, {100});
  ExpectArchive(merged_);
  EXPECT_EQ(FilesIn(game_ + "\\New"), std::vector<std::string>{"readme.txt"});
}

// A game directory of 236 characters: a loose file's destination is 274
// characters long, past MAX_PATH. Three runs each end in success and leave
// no temporary copy behind.
TEST_F(EndToEndTest, LongGamePathRerunThreeTimesLeavesNoTemporary) {
  std::string base = temp_.Join("g");
  ASSERT_LT(base.size() + 1, 236u);
  std::string game = base + "\\" + std::string(236 - base.size() - 1, 'd');
  ASSERT_EQ(game.size(), 236u);
  ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
  for (const char* below : {"", "\\New", "\\New\\Data"})
    ASSERT_TRUE(CreateDirectoryA((game + below).c_str(), nullptr)) << below;
  original_ = {Record(0x10, 40, 0xA1)};
  ASSERT_TRUE(test::WriteFileBytes(game + "\\New\\Data\\Data.zrk", ArchiveOf(original_)));
  Records patch = {Record(0x20, 17, 0xB2)};
  ASSERT_TRUE(test::WriteFileBytes(patch_ + "\\Data.tmp", RecordFile(patch)));
  const std::string longName = std::string(29, 'l') + ".txt";  // "\New\" + 33 = a destination of 274
  ASSERT_TRUE(temp_.Write("patch/" + longName, "long"));
  ASSERT_TRUE(temp_.Write("patch/short.txt", "short"));
  ASSERT_EQ((game + "\\New\\" + longName).size(), 274u);
  merged_ = original_;
  merged_.push_back(patch[0]);
  SetRegistryValue(game);

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    Start();
    Confirm();
    ExpectFinalBox("更新完成!", kCaption, {100});
    Finish();
    std::vector<std::string> names = FilesIn(game + "\\New");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{longName, "short.txt"}));
    EXPECT_TRUE(test::ReadFileBytes(game + "\\New\\Data\\Data.zrk") == ArchiveOf(merged_));
  }
}

}  // namespace
}  // namespace halvint
