#include <clocale>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "cli/text_encoding.h"
#include "cli/tool.h"

namespace {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// The columns of a terminal on that descriptor; 80 for anything else.
int TerminalWidth(int descriptor) {
#ifndef _WIN32
  winsize size{};
  if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#else
  (void)descriptor;
#endif
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set only: numbers and messages keep the C locale.
  std::setlocale(LC_CTYPE, "");
  halvint::cli::Console console{std::cout, std::cerr, StandardErrorIsTerminal(), TerminalWidth(2),
                                halvint::cli::TerminalCodeset(), nullptr, TerminalWidth(1)};
  int code = halvint::cli::RunTool(argc, argv, console);
  std::cout.flush();
  return code;
}
