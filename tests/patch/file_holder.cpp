// Holds a file with sharing mode 0 from a process of its own, as the running
// game or a second patcher does.
// Usage: halvint_file_holder <path>. Writes "held" or "refused" and a line
// feed to its standard output, then keeps the file until its standard input
// ends. Exit code 0: held and let go, 1: refused, 2: bad usage.
#include <windows.h>

#include <cstring>

namespace {

// A holder whose test went away unnoticed lets go on its own, so that it
// cannot keep a temporary folder busy for good.
constexpr DWORD kLongestHoldMs = 120000;

DWORD WINAPI WaitForEndOfInput(void*) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char ignored[64];
  DWORD got = 0;
  while (ReadFile(in, ignored, sizeof ignored, &got, nullptr) && got > 0) {
  }
  return 0;
}

void Say(const char* line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Say("refused\n");
    return 1;
  }
  Say("held\n");
  HANDLE waiter = CreateThread(nullptr, 0, WaitForEndOfInput, nullptr, 0, nullptr);
  if (waiter) WaitForSingleObject(waiter, kLongestHoldMs);
  CloseHandle(file);
  // The end of the process stops a waiter still blocked in its read.
  return 0;
}
