#include <windows.h>

#include "platform/system.h"

namespace halvint {

void RestrictLibrarySearch() {
  // Windows 7 has SetDefaultDllDirectories only with an update, so it is
  // looked up rather than imported: a missing import would keep the program
  // from starting at all.
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  auto setDefault = reinterpret_cast<SetDefaultDirectories>(reinterpret_cast<void (*)()>(found));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Where that is missing, the current folder at least leaves the search.
  SetDllDirectoryW(L"");
}

}  // namespace halvint
