// The program on a system whose system folder lacks the common controls:
// linked in place of the platform's own loader, which finds nothing. All
// else is Halvint.exe.
#include "platform/system_libraries.h"

namespace halvint {

HMODULE LoadSystemLibrary(const wchar_t*) { return nullptr; }

}  // namespace halvint
