#include "platform/path_text.h"

namespace halvint {

// Linux names are bytes, and the ones a player meets (Wine's own, the
// desktop's, an unpacked archive's) are UTF-8, in which no byte of a longer
// character is below 0x80.
std::size_t NativeCharacterLength(const char* at) { return Utf8CharacterLength(at); }

char NativeSeparator() { return '/'; }

}  // namespace halvint
