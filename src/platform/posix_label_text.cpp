#include <iconv.h>

#include <cerrno>

#include "platform/label_text.h"

namespace halvint {

std::string LabelInCodePage936(const std::string& utf8) {
  iconv_t convert = ::iconv_open("CP936", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) convert = ::iconv_open("GBK", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  std::string input = utf8;
  char* in = &input[0];
  std::size_t left = input.size();
  while (left > 0) {
    char buffer[256];
    char* put = buffer;
    std::size_t room = sizeof buffer;
    std::size_t result = ::iconv(convert, &in, &left, &put, &room);
    out.append(buffer, sizeof buffer - room);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // The character the code page lacks, or a byte that is none, as one "?".
      out.push_back('?');
      ++in;
      --left;
      while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) ++in, --left;
    }
  }
  ::iconv_close(convert);
  return out;
}

}  // namespace halvint
