#include <windows.h>

#include "platform/path_text.h"

#include <cstring>

namespace halvint {

// The "A" calls read paths in the ANSI code page, 936 on the players'
// machines, whatever the program was built for.
std::size_t NativeCharacterLength(const char* at) {
  if (*at == '\0') return 0;
  return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*at)) && at[1] != '\0' ? 2 : 1;
}

char NativeSeparator() { return '\\'; }

// Paths and texts are in the ANSI code page already.
std::size_t CodePage936Length(const char* text) { return std::strlen(text); }

}  // namespace halvint
