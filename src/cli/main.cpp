#include <clocale>
#include <cstdio>
#include <iostream>

#include "cli/tool.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  // Before anything can load a library, then before anything is opened.
  halvint::RestrictLibrarySearch();
  halvint::PrepareConsole();
  // The character set only: numbers and messages keep the C locale.
  std::setlocale(LC_CTYPE, "");
  halvint::cli::Console console{std::cout, std::cerr, halvint::StandardErrorIsTerminal(), halvint::TerminalWidth(),
                                halvint::TerminalCodeset(), nullptr, halvint::OutputTerminalWidth(),
                                &halvint::NativeFiles()};
  int code = halvint::cli::RunTool(argc, argv, console);
  std::cout.flush();
  return code;
}
