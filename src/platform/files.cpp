#include "platform/file_system.h"

#include <cstring>

namespace halvint {
namespace {
FileSystem* current = nullptr;
}

bool FileSystem::FullPath(const char* path, char* out, std::uint32_t size) {
  std::size_t n = std::strlen(path);
  if (n >= size) return false;
  std::memcpy(out, path, n + 1);
  return true;
}

FileSystem& Files() { return current ? *current : NativeFiles(); }

FileSystem* SetFiles(FileSystem* files) {
  FileSystem* previous = &Files();
  current = files;
  return previous;
}

}  // namespace halvint
