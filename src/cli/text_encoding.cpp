#include "cli/text_encoding.h"

#ifdef _WIN32
#include "platform/win32_services.h"
#else
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#endif

namespace halvint::cli {
namespace {

#ifndef _WIN32
std::string Convert(const std::string& text, const std::string& codeset) {
  iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open((codeset + "//TRANSLIT").c_str(), "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  std::string input = text;
  char* in = &input[0];
  std::size_t inLeft = input.size();
  char chunk[1024];
  while (inLeft > 0) {
    char* put = chunk;
    std::size_t putLeft = sizeof chunk;
    std::size_t result = iconv(cd, &in, &inLeft, &put, &putLeft);
    out.append(chunk, static_cast<std::size_t>(put - chunk));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is no character of code page 936: keep it visible and go on.
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  char* put = chunk;
  std::size_t putLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &put, &putLeft);
  out.append(chunk, static_cast<std::size_t>(put - chunk));
  iconv_close(cd);
  return out;
}
#endif

}  // namespace

std::string TerminalCodeset() {
#ifdef _WIN32
  return std::string();
#else
  std::string codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") return "UTF-8";
  return codeset;
#endif
}

std::string FromCodePage936(const std::string& text, const std::string& codeset) {
#ifdef _WIN32
  (void)codeset;
  return text;
#else
  if (codeset.empty()) return text;
  return Convert(text, codeset);
#endif
}

std::string TextToUtf8(const std::string& text) {
#ifdef _WIN32
  return AnsiToUtf8(text);
#else
  return FromCodePage936(text, "UTF-8");
#endif
}

std::string PathToUtf8(const std::string& path) {
#ifdef _WIN32
  return AnsiToUtf8(path);
#else
  return path;
#endif
}

}  // namespace halvint::cli
