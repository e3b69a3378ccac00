// Opens a file exclusively from a process of its own.
// Usage: platform_open_probe <path> r|rw. Exit code 0: opened, 1: refused, 2: bad usage.
#include <cstring>

#include "platform/file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  halvint::FileSystem& files = halvint::NativeFiles();
  halvint::FileHandle h = std::strcmp(argv[2], "rw") == 0 ? files.OpenExclusiveReadWrite(argv[1])
                                                          : files.OpenExclusiveRead(argv[1]);
  if (h == halvint::kInvalidFileHandle) return 1;
  files.Close(h);
  return 0;
}
