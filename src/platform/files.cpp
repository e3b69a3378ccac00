#include "platform/file_system.h"

#include <cstring>

#include "platform/owned_file.h"

namespace halvint {

bool FileSystem::FullPath(const char* path, char* out, std::uint32_t size) {
  std::size_t n = std::strlen(path);
  if (n >= size) return false;
  std::memcpy(out, path, n + 1);
  return true;
}

bool FileSystem::FlushFile(const char* path) {
  OwnedFile file(*this, OpenExclusiveReadWrite(path));
  return file.Open() && Flush(file.get());
}

bool FileSystem::FlushFiles(const char* const* paths, std::size_t count) {
  bool ok = true;
  for (std::size_t i = 0; i < count; ++i) ok = FlushFile(paths[i]) && ok;
  return ok;
}

FileHandle FileSystem::CreateNewFile(const char*) { return kInvalidFileHandle; }
bool FileSystem::CreateFolder(const char*) { return false; }
bool FileSystem::RemoveFolder(const char*) { return false; }
bool FileSystem::LinkFile(const char*, const char*) { return false; }
bool FileSystem::SetHidden(const char*) { return true; }
// A backend that cannot say why an open fails tells only whether it does.
WriteAccess FileSystem::ProbeOpenForWriting(const char* path) {
  OwnedFile file(*this, OpenExclusiveReadWrite(path));
  if (!file.Open()) return Exists(path) ? WriteAccess::kFailed : WriteAccess::kMissing;
  file.Close();
  return WriteAccess::kGranted;
}

WriteAccess FileSystem::ProbeNewFile(const char*) { return WriteAccess::kGranted; }

}  // namespace halvint
