#include "support/other_process_holder.h"

#ifdef _WIN32
#include <windows.h>

#include "support/child_process.h"
#else
#include "support/unlocked_holder.h"
#endif

namespace halvint::test {

#ifdef _WIN32
namespace {

// No wait for the holder may hang a test: past these it counts as gone wrong.
constexpr DWORD kAnswerWithinMs = 30000;
constexpr DWORD kEndWithinMs = 30000;

// The holder's first line, "" when it ended or did not answer in time.
std::string FirstLine(HANDLE out, HANDLE process) {
  std::string line;
  for (DWORD waited = 0; waited < kAnswerWithinMs; waited += 10) {
    DWORD available = 0;
    if (!PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr)) return "";
    if (available == 0) {
      if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0 &&
          (!PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr) || available == 0))
        return "";
      continue;
    }
    char c;
    DWORD got = 0;
    while (available-- > 0 && ReadFile(out, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') return line;
      line += c;
    }
  }
  return "";
}

}  // namespace

OtherProcessHolder::OtherProcessHolder(const std::string& path) {
  std::string program = ProgramBeside("halvint_file_holder.exe");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherited, 0)) return;
  if (!CreatePipe(&outRead, &outWrite, &inherited, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return;
  }
  // The holder gets only its own ends, so that its input ends once this side closes.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  std::string command = "\"" + program + "\" \"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = outWrite;
  PROCESS_INFORMATION child{};
  bool started = !program.empty() && CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                                                    CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return;
  }
  CloseHandle(child.hThread);
  process_ = child.hProcess;
  release_ = inWrite;
  holding_ = FirstLine(outRead, child.hProcess) == "held";
  CloseHandle(outRead);
}

void OtherProcessHolder::Release() {
  holding_ = false;
  if (release_) CloseHandle(release_);
  release_ = nullptr;
  if (!process_) return;
  if (WaitForSingleObject(process_, kEndWithinMs) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 3);
    WaitForSingleObject(process_, kEndWithinMs);
  }
  CloseHandle(process_);
  process_ = nullptr;
}
#else
OtherProcessHolder::OtherProcessHolder(const std::string& path) : holder_(std::make_unique<UnlockedHolder>(path)) {
  holding_ = holder_->Holding();
}

// The child ends as soon as its release pipe closes; it is waited for.
void OtherProcessHolder::Release() {
  holding_ = false;
  holder_.reset();
}
#endif

OtherProcessHolder::~OtherProcessHolder() { Release(); }

}  // namespace halvint::test
