// A program with Halvint.exe's static imports that does nothing: what it
// loads, the system loaded before the program's first instruction. On
// Windows that is only the protected known DLLs; Wine's own libraries import
// more of their kind.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // One use of each library keeps its import; none of them is ever called.
  volatile bool never = false;
  if (never) {
    int count = 0;
    CommandLineToArgvW(L"", &count);
    CoTaskMemFree(nullptr);
    RegCloseKey(nullptr);
    MessageBoxA(nullptr, "", "", MB_OK);
  }
  return 0;
}
