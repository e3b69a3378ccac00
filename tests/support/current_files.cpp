#include "support/current_files.h"

namespace halvint {
namespace {
FileSystem* current = nullptr;
}

FileSystem& Files() { return current ? *current : NativeFiles(); }

FileSystem* SetFiles(FileSystem* files) {
  FileSystem* previous = &Files();
  current = files;
  return previous;
}

}  // namespace halvint
