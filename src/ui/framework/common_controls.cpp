#include "ui/framework/common_controls.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/system_libraries.h"

namespace halvint {

bool RegisterCommonControls() {
  using Initialize = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initialize =
      SystemLibraryFunction<Initialize>(LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
  if (initialize == nullptr) return false;
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  initialize(&controls);
  return true;
}

}  // namespace halvint
