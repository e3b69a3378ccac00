#include "support/child_process.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace halvint::test {

std::string ThisProgram() {
#ifdef _WIN32
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return "";
  return std::string(self, n);
#else
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof self)) return "";
  return std::string(self, static_cast<std::size_t>(n));
#endif
}

std::string ProgramBeside(const std::string& name) {
  std::string self = ThisProgram();
  if (self.empty()) return "";
#ifdef _WIN32
  std::size_t slash = self.find_last_of("\\/");
#else
  std::size_t slash = self.rfind('/');
#endif
  return self.substr(0, slash + 1) + name;  // npos + 1 is 0
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
#ifdef _WIN32
  std::string command = "\"" + program + "\"";
  for (const std::string& arg : args) command += " \"" + arg + "\"";
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Under a heavily loaded Wine a start has been seen to fail now and then,
  // for no cause in the program started: it is tried again, and a last
  // failure says why.
  DWORD error = 0;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
      break;
    error = GetLastError();
    if (attempt == 5) {
      std::fprintf(stderr, "cannot start %s: error %lu\n", program.c_str(), static_cast<unsigned long>(error));
      return -1;
    }
    Sleep(200 * attempt);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return got ? static_cast<int>(code) : -1;
#else
  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
#endif
}

int RunThisProgram(const std::vector<std::string>& args) { return RunProgram(ThisProgram(), args); }

}  // namespace halvint::test
