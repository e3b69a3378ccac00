// Alone in its file, so that a test program can supply a system folder that
// lacks a library.
#include <string>

#include "platform/path_text.h"
#include "platform/system_libraries.h"

namespace halvint {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path = JoinPath(std::wstring(folder, length), name);
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace halvint
