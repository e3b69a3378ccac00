#include "platform/path_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace halvint {

// Linux names are bytes, and the ones a player meets (Wine's own, the
// desktop's, an unpacked archive's) are UTF-8, in which no byte of a longer
// character is below 0x80.
std::size_t NativeCharacterLength(const char* at) { return Utf8CharacterLength(at); }

char NativeSeparator() { return '/'; }

std::size_t CodePage936Length(const char* text) {
  const std::size_t size = std::strlen(text);
  iconv_t convert = ::iconv_open("CP936", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return size;
  std::size_t length = 0;
  char* in = const_cast<char*>(text);
  std::size_t left = size;
  while (left > 0) {
    char buffer[256];
    char* out = buffer;
    std::size_t room = sizeof buffer;
    std::size_t result = ::iconv(convert, &in, &left, &out, &room);
    length += sizeof buffer - room;
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character the code page lacks, or a byte that is none: one "?".
      ++length;
      ++in;
      --left;
      while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) ++in, --left;
    }
  }
  ::iconv_close(convert);
  return length;
}

}  // namespace halvint
