// The token query alone in its file: a test build of the program links its
// own in its place.
#include <windows.h>

#include "platform/elevation.h"

namespace halvint {

TokenElevation QueryTokenElevation() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return TokenElevation::kUnsplit;
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
  CloseHandle(token);
  if (!ok) return TokenElevation::kUnsplit;
  return type == TokenElevationTypeLimited ? TokenElevation::kLimited
         : type == TokenElevationTypeFull  ? TokenElevation::kFull
                                           : TokenElevation::kUnsplit;
}

}  // namespace halvint
