// The program as a standard user runs it: its token query reports the limited
// half of a split token, which Wine, where every process is elevated, never
// gives. Linked in place of the platform's own query; all else is Halvint.exe.
#include "platform/elevation.h"

namespace halvint {

TokenElevation QueryTokenElevation() { return TokenElevation::kLimited; }

}  // namespace halvint
