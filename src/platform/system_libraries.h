// Libraries the Windows programs take at run time, and only ever from the
// system folder. A player starts the program from wherever the patch was
// unpacked, often a downloads folder, where a browser may have saved a file
// of any name; a library found there would run with the program's rights,
// an administrator's in the elevated copy.
#pragma once

#include <windows.h>

namespace halvint {

// The named library from the system folder, by its full path, so that no
// search is made for it; its own imports are sought in the system folder
// first. nullptr where the system folder lacks it. A library is never freed:
// what it registers (the common controls' window classes) lives as long as
// the process.
HMODULE LoadSystemLibrary(const wchar_t* name);

// A function of a library that LoadSystemLibrary gave; nullptr where either
// is missing.
template <typename Function>
Function SystemLibraryFunction(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  // Through void (*)(), the one function type that converts to any other
  // without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

}  // namespace halvint
