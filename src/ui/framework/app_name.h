// The application's name: what a message box shows when it is given no
// caption of its own.
#pragma once

#include "platform/path_text.h"
#include "ui/framework/text.h"

namespace halvint {

// The file name of modulePath without its directory and without the part
// from its last "." on: "C:\x\Halvint.exe" gives "Halvint", "a.b.exe" "a.b".
// The path is text in the ANSI code page: the second byte of a double-byte
// character may be 0x5C and is then no separator.
Text ApplicationNameFromPath(const char* modulePath, CharacterRule rule = NativeCharacterLength);

}  // namespace halvint
