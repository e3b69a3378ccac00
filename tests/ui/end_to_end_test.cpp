// Halvint.exe end to end, driven the way a player would: this program sets
// the registry value, starts Halvint.exe in a patch folder, finds its boxes
// and its dialog among the windows of that process, reads their texts and the
// progress bar, answers them, and checks that the process ends and what the
// archive holds afterwards.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/child_process.h"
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

// A program built beside this one: Halvint.exe, or its variant whose token
// query reports a standard user's limited token.
std::string HalvintPath(const char* built = "Halvint.exe") {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path = self;
  return path.substr(0, path.find_last_of("\\/") + 1) + built;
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
  bool others;
  HWND found;
};

// A window of the process, or with others set of any process but it and this one.
HWND FindVisible(DWORD processId, Kind kind, bool others = false) {
  Search search{processId, kind, others, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        bool wanted = s->others ? owner != s->processId && owner != GetCurrentProcessId() : owner == s->processId;
        if (!wanted || !IsWindowVisible(window) || Classify(window) != s->kind) return TRUE;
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

// ---- Threads of another process ----

std::vector<DWORD> ThreadsOf(DWORD processId) {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == processId) threads.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return threads;
}

// Suspends the first thread of the process that is not among those known,
// as soon as it appears; the open handle to resume it, or null.
HANDLE HoldNewThread(DWORD processId, const std::vector<DWORD>& known, HANDLE process) {
  for (DWORD waited = 0; waited < kPatience; ++waited) {
    for (DWORD id : ThreadsOf(processId)) {
      if (std::find(known.begin(), known.end(), id) != known.end()) continue;
      HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
      if (thread == nullptr) continue;
      if (SuspendThread(thread) != static_cast<DWORD>(-1)) return thread;
      CloseHandle(thread);
    }
    if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

// ---- A file that refuses writing to everyone ----

// Whether the file can be opened for writing right now.
bool Writable(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Sets or clears the immutable flag of the file's Unix side (chattr, which
// Wine starts like any program); true once the file answers accordingly.
// Under Wine every process is elevated, so only such a file refuses the
// elevated copy as well.
bool SetImmutable(const std::string& path, bool on) {
  using UnixName = char*(CDECL*)(const WCHAR*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  WCHAR wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return false;
  char* unix = unixName(wide);
  if (unix == nullptr) return false;
  std::string commandLine = std::string("chattr ") + (on ? "+i " : "-i ") + unix;
  HeapFree(GetProcessHeap(), 0, unix);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA("Z:\\usr\\bin\\chattr", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  WaitForSingleObject(process.hProcess, kPatience);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // A Unix process tells Wine nothing of its end: the file itself says when it is done.
  for (DWORD waited = 0; waited < 5000; waited += kPoll) {
    if (Writable(path) != on) return true;
    Sleep(kPoll);
  }
  return false;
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
    // However the test ended, the game's files can be removed again.
    if (!immutable_.empty()) SetImmutable(immutable_, false);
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
  void Start(const std::string& fileName = "Halvint.exe", const std::string& workingFolder = "",
             const char* built = "Halvint.exe", const std::string& arguments = "") {
    std::string exe = patch_ + "\\" + fileName;
    ASSERT_TRUE(CopyFileA(HalvintPath(built).c_str(), exe.c_str(), FALSE)) << "cannot copy " << HalvintPath(built);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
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
  std::string immutable_;  // a file made immutable by the test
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

// The log of runs without a game directory: the user's temporary folder's.
std::string TemporaryLogText() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const Bytes bytes = test::ReadFileBytes(std::string(folder) + "halvint.log");
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(EndToEndTest, NoRegistryValueLeadsToTheErrorBoxTheBrowserAndTheEmptyBox) {
  WriteSmallPatch();
  RemoveRegistryValue();
  const std::string logBefore = TemporaryLogText();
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
  // The run is logged where the folders the player turned down take nothing.
  // Other programs' runs share that log, and it may have dropped old runs
  // meanwhile: the entries of such runs are counted.
  const std::string log = TemporaryLogText();
  const std::string entry = " dialog\nprogram: Halvint.exe ";
  const std::string lines = "\ngame directory: none (the folder browser was cancelled)\n";
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find(lines); at != std::string::npos; at = text.find(lines, at + 1)) ++n;
    return n;
  };
  const bool kept = log.compare(0, logBefore.size(), logBefore) == 0;
  EXPECT_GT(count(log), kept ? count(logBefore) : 0) << log;
  EXPECT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_NE(log.find("\noutcome: no-game-directory\n"), std::string::npos) << log;
  EXPECT_EQ(GetFileAttributesA((game_ + "\\.halvint").c_str()), INVALID_FILE_ATTRIBUTES);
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
  // Enough small records to keep the merge going for a good number of ticks
  // once it is let go: the cost is per record.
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
  // The worker starts before the dialog is shown, and a whole merge may take
  // less than Wine needs to map a window: the thread that the confirmation
  // starts, the worker, is held until the requests have been sent.
  std::vector<DWORD> known = ThreadsOf(process_.dwProcessId);
  ASSERT_FALSE(known.empty());
  Press(confirm, IDOK);
  HANDLE worker = HoldNewThread(process_.dwProcessId, known, process_.hProcess);
  ASSERT_NE(worker, nullptr) << "no worker thread was seen to start";
  // Let go whatever ends the test.
  struct Held {
    HANDLE thread;
    bool held = true;
    bool Release() {
      if (!held) return true;
      held = false;
      return ResumeThread(thread) != static_cast<DWORD>(-1);
    }
    ~Held() {
      Release();
      CloseHandle(thread);
    }
  } held{worker};
  WaitGone(confirm);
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
  ASSERT_TRUE(held.Release());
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
// characters long, past MAX_PATH, and copied straight over; short.txt's, of
// 250, goes through a temporary name shorter than the usual one, which would
// pass MAX_PATH. Three runs each end in success and leave no temporary copy
// behind.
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

// A zip viewer extracts only the program it starts: nothing to deliver, and
// nothing is written.
TEST_F(EndToEndTest, ProgramAloneInItsFolderFindsNothingToPatch) {
  original_ = {Record(0x10, 40, 0xA1)};
  ASSERT_TRUE(test::WriteFileBytes(archivePath_, ArchiveOf(original_)));
  SetRegistryValue(game_);
  Start();
  Confirm();

  ExpectFinalBox("未找到补丁文件，请将补丁完整解压后再运行!", "Halvint", {0});
  ExpectArchive(original_);
  EXPECT_EQ(FilesIn(game_ + "\\New"), std::vector<std::string>());
}

// A standard user's limited token (the variant's token query says so) and an
// immutable archive, which refuses writing to everyone: the program starts itself again
// through the elevation prompt with the game directory. That copy asks
// nothing, is refused too, and says why, once; the first shows nothing and
// ends with its exit code. Nothing is written.
TEST_F(EndToEndTest, LimitedTokenRefusedHandsTheRunToAnElevatedCopyThatSaysWhyOnce) {
  WriteSmallPatch();
  immutable_ = archivePath_;
  ASSERT_TRUE(SetImmutable(archivePath_, true)) << "chattr +i did not take (needs root and a file system with the flag)";
  SetRegistryValue(game_);
  Start("Halvint.exe", "", "HalvintLimitedToken.exe");
  Confirm();

  HWND box = nullptr;
  for (DWORD waited = 0; waited < kPatience && box == nullptr; waited += kPoll) {
    box = FindVisible(process_.dwProcessId, Kind::kMessageBox, true);
    if (box == nullptr) Sleep(kPoll);
  }
  ASSERT_NE(box, nullptr) << "no elevated copy showed a box";
  DWORD elevatedId = 0;
  GetWindowThreadProcessId(box, &elevatedId);
  HANDLE elevated = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, elevatedId);
  ASSERT_NE(elevated, nullptr);
  const std::string text = "没有权限写入游戏目录(" + archivePath_ + ")，请以管理员身份运行补丁程序!";
  EXPECT_EQ(SettledBoxText(box, text), text);
  EXPECT_EQ(TextOf(box), "Halvint");
  // No confirmation in the elevated copy, and no window of the first.
  EXPECT_NE(FindVisible(elevatedId, Kind::kProgressDialog), nullptr);
  EXPECT_EQ(FindVisible(process_.dwProcessId, Kind::kMessageBox), nullptr);
  EXPECT_EQ(FindVisible(process_.dwProcessId, Kind::kProgressDialog), nullptr);
  EXPECT_FALSE(Ended()) << "the first copy did not wait for the elevated one";
  Press(box, IDOK);

  EXPECT_EQ(WaitForSingleObject(elevated, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, kPatience), WAIT_OBJECT_0);
  DWORD elevatedCode = 0, firstCode = 0;
  GetExitCodeProcess(elevated, &elevatedCode);
  GetExitCodeProcess(process_.hProcess, &firstCode);
  CloseHandle(elevated);
  EXPECT_EQ(firstCode, elevatedCode);
  // The text once: no third copy, no second box.
  Sleep(500);
  EXPECT_EQ(FindVisible(process_.dwProcessId, Kind::kMessageBox, true), nullptr);
  ExpectArchive(original_);
  EXPECT_EQ(FilesIn(game_ + "\\New"), std::vector<std::string>());
}

// Every file below folder, by its path below it, with its bytes.
void CollectTree(const std::string& folder, const std::string& below, std::map<std::string, Bytes>& tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + below + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CollectTree(folder, below + "\\" + name, tree);
    else
      tree[below + "\\" + name] = test::ReadFileBytes(folder + below + "\\" + name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::map<std::string, Bytes> TreeOf(const std::string& folder) {
  std::map<std::string, Bytes> tree;
  CollectTree(folder, "", tree);
  return tree;
}

// The Windows command-line build, which this program reaches under Wine
// through the drive that shows the Linux root.
std::string CommandLineTool() {
  std::string path = HALVINT_TOOL;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// What the dialog did, the command-line build takes back from the receipt
// the dialog kept: the archive grown by records, a loose file replaced and
// one added, and then the game directory as it was, byte for byte.
TEST_F(EndToEndTest, TheDialogsRunIsTakenBackByTheCommandLineTool) {
  WriteSmallPatch();
  ASSERT_TRUE(temp_.Write("game/New/readme.txt", "the game's own readme"));
  ASSERT_TRUE(temp_.Write("game/New/Maps.txt", "untouched"));
  ASSERT_TRUE(temp_.Write("patch/added.txt", "a file the game lacks"));
  const std::map<std::string, Bytes> before = TreeOf(game_);
  SetRegistryValue(game_);
  Start();
  Confirm();
  ExpectFinalBox("更新完成!", kCaption, {100});
  Finish();
  ExpectArchive(merged_);
  EXPECT_EQ(temp_.Read("game/New/readme.txt"), "loose file");
  EXPECT_EQ(temp_.Read("game/New/added.txt"), "a file the game lacks");
  const DWORD receiptFolder = GetFileAttributesA((game_ + "\\.halvint").c_str());
  ASSERT_NE(receiptFolder, INVALID_FILE_ATTRIBUTES) << "the dialog kept no receipt";
  EXPECT_TRUE(receiptFolder & FILE_ATTRIBUTE_HIDDEN) << "the receipt folder is not hidden";

  // The run's entry in the log a player can post.
  const std::string logPath = game_ + "\\.halvint\\halvint.log";
  const Bytes logBytes = test::ReadFileBytes(logPath);
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_EQ(log.rfind("--- run ", 0), 0u) << log;
  EXPECT_NE(log.find(" dialog\nprogram: Halvint.exe 1."), std::string::npos) << log;
  EXPECT_NE(log.find("\nsystem: Windows "), std::string::npos) << log;
  EXPECT_NE(log.find(", Wine "), std::string::npos) << "Wine's version where Wine runs it: " << log;
  EXPECT_NE(log.find(" (registry, confirmed)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nelevation: "), std::string::npos) << log;
  EXPECT_NE(log.find("\nbefore the first write: passed"), std::string::npos) << log;
  EXPECT_NE(log.find("\noutcome: done\ntext: \xe6\x9b\xb4\xe6\x96\xb0\xe5\xae\x8c\xe6\x88\x90!\n"), std::string::npos)
      << log;
  char profile[MAX_PATH] = {};
  if (GetEnvironmentVariableA("USERPROFILE", profile, sizeof profile) > 0) {
    EXPECT_EQ(log.find(profile), std::string::npos) << "the home folder is written %USERPROFILE%: " << log;
  }

  const std::string tool = CommandLineTool();
  EXPECT_EQ(test::RunProgram(tool, {"verify", "--game-dir", game_, "--patch-dir", patch_}), 0);
  EXPECT_EQ(test::RunProgram(tool, {"verify", "--game-dir", game_}), 0);

  ASSERT_EQ(test::RunProgram(tool, {"undo", "--game-dir", game_}), 0);
  ExpectArchive(original_);
  std::map<std::string, Bytes> after = TreeOf(game_);
  // The log stays, the undo's entry behind the dialog's: it is no part of what the run wrote.
  const Bytes logAfter = after["\\.halvint\\halvint.log"];
  EXPECT_TRUE(logAfter.size() > logBytes.size() && std::equal(logBytes.begin(), logBytes.end(), logAfter.begin()));
  after.erase("\\.halvint\\halvint.log");
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, bytes] : before) {
    auto found = after.find(path);
    if (found == after.end())
      ADD_FAILURE() << path << " is missing after the take-back";
    else
      EXPECT_TRUE(found->second == bytes) << path << " differs after the take-back";
  }
  for (const auto& entry : after)
    EXPECT_TRUE(before.count(entry.first)) << entry.first << " is left after the take-back";

  // The patch is no longer in place, and there is no run left to take back.
  EXPECT_EQ(test::RunProgram(tool, {"verify", "--game-dir", game_, "--patch-dir", patch_}), 2);
  EXPECT_EQ(test::RunProgram(tool, {"undo", "--game-dir", game_}), 2);
  after = TreeOf(game_);
  after.erase("\\.halvint\\halvint.log");
  EXPECT_TRUE(after == before) << "a second undo changed the game";
}


// A player who skipped a patch: 2.2's patch, made by the command-line build
// from 2.1 to 2.2, started on a 2.0 game. The dialog refuses it before its
// first write, naming the version to install first, and the game is as it was.
TEST_F(EndToEndTest, APatchForALaterVersionIsRefusedBeforeItsFirstWrite) {
  original_ = {Record(0x10, 40, 0xA1)};
  ASSERT_TRUE(test::WriteFileBytes(archivePath_, ArchiveOf(original_)));
  for (const char* version : {"v21", "v22"}) ASSERT_TRUE(temp_.MakeDir(std::string(version) + "/New/Data"));
  Records v21 = {Record(0x10, 40, 0xA1), Record(0x20, 17, 0xB2)};
  Records v22 = {Record(0x10, 40, 0xA1), Record(0x20, 17, 0xB2), Record(0x30, 24, 0xC3)};
  ASSERT_TRUE(test::WriteFileBytes(temp_.Join("v21") + "\\New\\Data\\Data.zrk", ArchiveOf(v21)));
  ASSERT_TRUE(test::WriteFileBytes(temp_.Join("v22") + "\\New\\Data\\Data.zrk", ArchiveOf(v22)));
  ASSERT_EQ(test::RunProgram(CommandLineTool(), {"make", "--from", temp_.Join("v21"), "--to", temp_.Join("v22"),
                                                 "--out", patch_, "--from-version", "2.1", "--to-version", "2.2"}),
            0);
  const std::map<std::string, Bytes> before = TreeOf(game_);
  SetRegistryValue(game_);
  Start();
  Confirm();

  ExpectFinalBox("此补丁不适用于当前游戏版本，请先安装版本2.1的补丁!", "Halvint", {0});
  Finish();
  ExpectArchive(original_);
  std::map<std::string, Bytes> after = TreeOf(game_);
  // Only the run's log is new.
  const Bytes log = after["\\.halvint\\halvint.log"];
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("wrong-base"), std::string::npos) << text;
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("\\.halvint", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_TRUE(after == before) << "the refused run changed the game";
}

// ---- Libraries planted beside the program ----

// Names a browser might save into a downloads folder beside the program, each
// one a library that Windows looks for in the program's folder first unless
// the program says otherwise.
const char* const kPlantedLibraries[] = {
    "comctl32",  "version",  "uxtheme",  "dwmapi",   "cryptbase", "winmm",   "propsys",
    "profapi",   "userenv",  "secur32",  "dbghelp",  "msvcr80",   "msvcp80", "riched20",
    "textinputframework",    "wtsapi32", "netapi32", "cryptsp",   "sspicli", "ntmarta",
    "windowscodecs",         "dwrite"};

class PlantedLibrariesTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Wine takes its own copy of a system library unless told otherwise:
    // each planted name gets Windows' order, the program's folder first, for
    // the programs started here. Wine reads that from the registry only: an
    // override in the environment does not reach a program started from here.
    if (RunsUnderWine()) {
      for (const char* program : kProgramsStartedAmongThem) {
        HKEY key = nullptr;
        const std::string path = std::string(kWineAppDefaults) + program + "\\DllOverrides";
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* name : kPlantedLibraries)
          RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
        RegCloseKey(key);
      }
    }

    // What is loaded before a program's first instruction is no doing of the
    // program: a program with Halvint.exe's imports that does nothing tells
    // it. On Windows that is nothing planted here. Wine's own user32 imports
    // version.dll, which Windows' does not, and so loads a planted copy of it
    // into every program with windows; that name is left unplanted below.
    Plant(kPlantedLibraries);
    const std::string probe = patch_ + "\\StaticImportsProbe.exe";
    ASSERT_TRUE(CopyFileA(HalvintPath("StaticImportsProbe.exe").c_str(), probe.c_str(), FALSE));
    ASSERT_EQ(test::RunProgram(probe, {}), 0);
    ASSERT_TRUE(DeleteFileA(probe.c_str()));
    loadedBeforeTheProgram_ = Loaded();
    for (const std::string& name : loadedBeforeTheProgram_) {
      DeleteFileA((patch_ + "\\" + name + ".dll").c_str());
      DeleteFileA((patch_ + "\\" + name + ".dll.loaded").c_str());
    }
    // Were the one library Halvint.exe used to import among them, nothing below would show.
    ASSERT_EQ(std::count(loadedBeforeTheProgram_.begin(), loadedBeforeTheProgram_.end(), "comctl32"), 0);
    if (!loadedBeforeTheProgram_.empty()) {
      std::string names;
      for (const std::string& name : loadedBeforeTheProgram_) names += " " + name;
      std::printf("loaded by the system before any program's first instruction, left unplanted:%s\n", names.c_str());
    }
    ASSERT_EQ(Loaded(), std::vector<std::string>());
  }

  void TearDown() override {
    if (RunsUnderWine())
      for (const char* program : kProgramsStartedAmongThem)
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(kWineAppDefaults) + program).c_str());
    EndToEndTest::TearDown();
  }

  template <std::size_t N>
  void Plant(const char* const (&names)[N]) {
    for (const char* name : names) {
      const std::string planted = patch_ + "\\" + name + ".dll";
      ASSERT_TRUE(CopyFileA(HalvintPath("PlantedLibrary.dll").c_str(), planted.c_str(), FALSE)) << planted;
    }
  }

  // The planted libraries that were loaded, by name, sorted.
  std::vector<std::string> Loaded() const {
    std::vector<std::string> loaded;
    for (const std::string& file : FilesIn(patch_)) {
      const std::string suffix = ".dll.loaded";
      if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        loaded.push_back(file.substr(0, file.size() - suffix.size()));
    }
    for (std::string& name : loaded) CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    std::sort(loaded.begin(), loaded.end());
    return loaded;
  }

  static constexpr const char* kProgramsStartedAmongThem[] = {"StaticImportsProbe.exe", "Halvint.exe",
                                                               "halvint-cli.exe"};
  static constexpr char kWineAppDefaults[] = "Software\\Wine\\AppDefaults\\";
  std::vector<std::string> loadedBeforeTheProgram_;
};

// The player's start, through the registry and the confirmation, then the
// start of the elevated copy, which is handed the game directory, then the
// command-line build: each runs the patch, and none loads what lies beside it.
TEST_F(PlantedLibrariesTest, NoneIsLoadedByThePlayersStartTheElevatedCopysOrTheCommandLineTool) {
  WriteSmallPatch();
  SetRegistryValue(game_);
  Start();
  Confirm();
  ExpectFinalBox("更新完成!", kCaption, {100});
  Finish();
  ExpectArchive(merged_);
  EXPECT_EQ(Loaded(), std::vector<std::string>()) << "the player's start";

  Start("Halvint.exe", "", "Halvint.exe", "--game-dir \"" + game_ + "\"");
  ExpectFinalBox("更新完成!", kCaption, {100});
  Finish();
  ExpectArchive(merged_);
  EXPECT_EQ(Loaded(), std::vector<std::string>()) << "the elevated copy's start";

  const std::string tool = patch_ + "\\halvint-cli.exe";
  ASSERT_TRUE(CopyFileA(CommandLineTool().c_str(), tool.c_str(), FALSE));
  // Each start above kept a receipt: two runs to take back.
  EXPECT_EQ(test::RunProgram(tool, {"undo", "--game-dir", game_}), 0);
  EXPECT_EQ(test::RunProgram(tool, {"undo", "--game-dir", game_}), 0);
  ExpectArchive(original_);
  EXPECT_EQ(test::RunProgram(tool, {"apply", "--quiet", "--game-dir", game_, "--patch-dir", patch_}), 0);
  ExpectArchive(merged_);
  EXPECT_EQ(Loaded(), std::vector<std::string>()) << "the command-line build";
}

// No game found: the error box and the shell's folder browser, which pulls in
// more of the shell's libraries.
TEST_F(PlantedLibrariesTest, NoneIsLoadedOnTheWayThroughTheFolderBrowser) {
  WriteSmallPatch();
  RemoveRegistryValue();
  Start();
  Confirm();
  HWND error = WaitFor(Kind::kMessageBox);
  ASSERT_NE(error, nullptr) << "no error box";
  EXPECT_EQ(SettledBoxText(error, kWrongDirectoryText), kWrongDirectoryText);
  Answer(error, IDOK);
  HWND browser = WaitFor(Kind::kBrowser);
  ASSERT_NE(browser, nullptr) << "no folder browser";
  Answer(browser, IDCANCEL);
  ExpectFinalBox("", "Halvint", {0});
  ExpectArchive(original_);
  EXPECT_EQ(Loaded(), std::vector<std::string>());
}

// A system folder without the common controls: the program says it cannot
// start, ends with a failure, asks nothing and writes nothing.
TEST_F(EndToEndTest, CommonControlsMissingFromTheSystemFolderEndTheStartWithItsFailure) {
  WriteSmallPatch();
  SetRegistryValue(game_);
  Start("Halvint.exe", "", "HalvintWithoutCommonControls.exe");
  HWND box = WaitFor(Kind::kMessageBox);
  ASSERT_NE(box, nullptr) << "no box";
  EXPECT_EQ(SettledBoxText(box, "补丁程序启动失败!"), "补丁程序启动失败!");
  EXPECT_EQ(TextOf(box), "Halvint");
  EXPECT_EQ(FindVisible(process_.dwProcessId, Kind::kProgressDialog), nullptr);
  Press(box, IDOK);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, kPatience), WAIT_OBJECT_0) << "process did not end";
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 2u);
  ExpectArchive(original_);
  EXPECT_EQ(FilesIn(game_ + "\\New"), std::vector<std::string>());
}

}  // namespace
}  // namespace halvint
