// The Linux tool against a game under Wine: this test is a Windows program
// that holds the archive with sharing mode 0, as the game does. Wine keeps
// that mode inside its own server and takes no Unix lock, so only the tool's
// look at the open files of the user's processes can see it. The Linux tool
// is started through Wine as a Unix program; Wine gives no handle for such a
// process, so it leaves its exit status in a file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace halvint::test {
namespace {

using UnixFileName = char*(CDECL*)(const WCHAR*);

// The Unix path Wine gives a Windows path; empty outside Wine.
std::string UnixPath(const std::string& windowsPath) {
  auto toUnix = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return std::string();
  wchar_t wide[MAX_PATH * 2];
  if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return std::string();
  char* unix = toUnix(wide);
  if (!unix) return std::string();
  std::string path = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return path;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class WineHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = HALVINT_NATIVE_TOOL;
    if (UnixPath("C:\\").empty()) GTEST_SKIP() << "not under Wine";
    if (GetFileAttributesA(("Z:" + tool_).c_str()) == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "the Linux build's tool is not at " << tool_;
    sample::SampleLayout shape;
    shape.archiveRecords = 20;
    shape.patchRecords = 10;
    MakeSample(s_, shape);
  }

  // Runs the Linux tool with arguments; its exit status, or -1 when it did
  // not end within the limit.
  int RunLinuxTool(const std::string& arguments) {
    std::string out = UnixPath(s_.dir.Join("linux-out.txt")), err = UnixPath(s_.dir.Join("linux-err.txt"));
    std::string status = UnixPath(s_.dir.Join("linux-status"));
    std::string script = "LC_ALL=C.UTF-8 " + Quoted(tool_) + " " + arguments + " >" + Quoted(out) + " 2>" +
                         Quoted(err) + "; echo $? >" + Quoted(status + ".part") + "; mv " + Quoted(status + ".part") +
                         " " + Quoted(status);
    std::string line = "/bin/sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("Z:\\bin\\sh", &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return -2;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    for (int waited = 0; waited < 120000; waited += 50) {
      if (s_.dir.Exists("linux-status")) return std::stoi(s_.dir.Read("linux-status"));
      Sleep(50);
    }
    return -1;
  }

  std::string tool_;
  Sample s_;
};

TEST_F(WineHolderTest, AnArchiveAWindowsProgramHoldsIsLeftAlone) {
  const Bytes before = ReadFileBytes(s_.archive());
  HANDLE held = CreateFileA(s_.archive().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string arguments =
      "apply --game-dir " + Quoted(UnixPath(s_.game())) + " --patch-dir " + Quoted(UnixPath(s_.patch()));
  int code = RunLinuxTool(arguments);
  EXPECT_EQ(code, 2) << s_.dir.Read("linux-err.txt");
  std::string err = s_.dir.Read("linux-err.txt");
  EXPECT_NE(err.find(kNotOpenedPrefixUtf8), std::string::npos) << err;
  // Named as the player knows it: the Windows program, not the Wine server
  // that keeps its files (beside whatever else runs in the prefix now).
  std::size_t refusal = err.find(": it is in use by ");
  ASSERT_NE(refusal, std::string::npos) << err;
  EXPECT_NE(err.find("cli_wine_holder_test.exe (pid ", refusal), std::string::npos) << err;
  EXPECT_EQ(err.find("wineserver"), std::string::npos) << err;

  // Whoever only reads goes on beside the game, and says who holds the archive.
  DeleteFileA(s_.dir.Join("linux-status").c_str());
  EXPECT_EQ(RunLinuxTool("check " + Quoted(UnixPath(s_.archive()))), 0) << s_.dir.Read("linux-err.txt");
  err = s_.dir.Read("linux-err.txt");
  EXPECT_EQ(err.rfind("halvint: note: " + UnixPath(s_.archive()) + " is open in ", 0), 0u) << err;
  EXPECT_NE(err.find("cli_wine_holder_test.exe (pid "), std::string::npos) << err;
  EXPECT_NE(s_.dir.Read("linux-out.txt").find("valid:               yes\n"), std::string::npos);
  CloseHandle(held);
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == before) << "the archive was written under the game";

  // Once the game lets go, the same run goes through.
  DeleteFileA(s_.dir.Join("linux-status").c_str());
  EXPECT_EQ(RunLinuxTool(arguments), 0) << s_.dir.Read("linux-err.txt");
  EXPECT_TRUE(ReadFileBytes(s_.archive()) == ExpectedMerge(before, ReadFileBytes(s_.patchRecords())));
}

}  // namespace
}  // namespace halvint::test
