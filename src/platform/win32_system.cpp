// The tool's system services on Windows. Paths and texts are in the ANSI
// code page, so the A functions are used throughout; the C++ library's
// std::filesystem would take narrow paths for UTF-8 there.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

std::string Convert(const std::string& text, UINT from, UINT to) {
  if (text.empty()) return text;
  int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return text;
  std::wstring units(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &units[0], wide);
  int bytes = WideCharToMultiByte(to, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(to, 0, units.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

}  // namespace

// The C library gives a standard handle that is missing a stream that takes
// nothing, and Windows ends no process for writing into a closed pipe.
void PrepareConsole() {}

bool LooksUpWinePrefixes() { return false; }

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

int ColumnsOf(DWORD stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(stream), &info) && info.dwSize.X > 0) return info.dwSize.X;
  return 80;
}

}  // namespace

int TerminalWidth() { return ColumnsOf(STD_ERROR_HANDLE); }
int OutputTerminalWidth() { return ColumnsOf(STD_OUTPUT_HANDLE); }

std::string CurrentDirectory(std::string* reason) {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string here(size, '\0');
  DWORD length = size ? GetCurrentDirectoryA(size, &here[0]) : 0;
  if (length == 0 || length >= size) {
    if (reason) *reason = SystemMessage(GetLastError());
    return std::string();
  }
  here.resize(length);
  return here;
}

std::string RunningProgramPath() {
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::string path(size, '\0');
    DWORD length = GetModuleFileNameA(nullptr, &path[0], size);
    if (length == 0) return std::string();
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (size >= 32768) return std::string();
  }
}

bool ChangeDirectory(const std::string& path, std::string* reason) {
  if (SetCurrentDirectoryA(path.c_str())) return true;
  *reason = SystemMessage(GetLastError());
  return false;
}

std::int64_t FileSizeByName(const std::string& path) {
  // Also while the game holds the file, which stops an open.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::vector<FileHolder> FileHolders(const std::string&) { return {}; }

bool OpensShared(const std::string& path, bool writing, std::string* reason) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | (writing ? GENERIC_WRITE : 0),
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  // Held by a program that shares it with nobody: it opens once that program lets go.
  if (GetLastError() == ERROR_SHARING_VIOLATION) return true;
  // The C library's words for the rest, the same words as on Linux.
  int fd = _sopen(path.c_str(), (writing ? _O_RDWR : _O_RDONLY) | _O_BINARY, _SH_DENYNO);
  if (fd >= 0) {
    _close(fd);
    *reason = SystemMessage(ERROR_ACCESS_DENIED);
  } else {
    *reason = std::strerror(errno);
  }
  return false;
}

// On Windows "\" is the separator the user means.
NamedFile::NamedFile(const std::string& path) : forFiles_(path) {}
NamedFile::~NamedFile() = default;

std::string DisplayPath(const std::string& path) { return path; }

// Windows finds a name whatever the case of its letters and takes "/" for "\".
std::string FoldFileNameCase(const std::string& name) { return FoldAsciiLetters(name); }

std::string ComparableFileName(const std::string& name) { return WithSeparators(FoldFileNameCase(name), '\\'); }

std::string TerminalCodeset() { return std::string(); }

std::string FromCodePage936(const std::string& text, const std::string& codeset) {
  if (codeset == "UTF-8") return Convert(text, 936, CP_UTF8);
  return text;
}

std::string PathToUtf8(const std::string& path) { return Convert(path, CP_ACP, CP_UTF8); }
std::string PathFromUtf8(const std::string& path) { return Convert(path, CP_UTF8, CP_ACP); }

std::string SystemDescription() {
  // GetVersionEx answers for the versions the manifest names, and it names none.
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineGetVersionCall = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  std::string text = "Windows";
  if (!ntdll) return text;
  auto getVersion =
      reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion && getVersion(&info) == 0)
    text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
            std::to_string(info.dwBuildNumber);
  auto wineVersion =
      reinterpret_cast<WineGetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  if (wineVersion && wineVersion()) text += std::string(", Wine ") + wineVersion();
  return text;
}

namespace {

std::string Variable(const char* name) {
  char value[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

std::vector<HomeFolder> HomeFolders() {
  std::vector<HomeFolder> homes;
  std::string profile = Variable("USERPROFILE");
  if (profile.size() > 3) homes.push_back(HomeFolder{profile, "%USERPROFILE%"});
  // Wine names the Linux home in its NT form, "\??\Z:\home\p".
  std::string wineHome = Variable("WINEHOMEDIR");
  if (wineHome.compare(0, 4, "\\??\\") == 0) wineHome.erase(0, 4);
  if (wineHome.size() > 3) homes.push_back(HomeFolder{wineHome, "~"});
  if (homes.size() == 2 && homes[0].path.size() < homes[1].path.size()) std::swap(homes[0], homes[1]);
  return homes;
}

std::vector<PrivateName> PrivateNames() {
  std::vector<PrivateName> names;
  char name[256];
  DWORD size = sizeof name;
  if (GetUserNameA(name, &size) && name[0]) names.push_back(PrivateName{name, "<user>"});
  size = sizeof name;
  if (GetComputerNameA(name, &size) && name[0]) names.push_back(PrivateName{name, "<host>"});
  return names;
}

std::string OwnStateFolder() {
  char folder[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return std::string();
  std::string path(folder, length);
  // By character: a Chinese name's second byte may be the separator's.
  while (path.size() > 3 && EndsWithSeparator(path.c_str())) path.pop_back();
  return path;
}

}  // namespace halvint
