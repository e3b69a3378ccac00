#include "support/faulty_file_system.h"

namespace halvint::test {

void FaultyFileSystem::Arm(Call call, int n, Fault fault) {
  armedCall_ = call;
  armedAt_ = n;
  fault_ = fault;
  fired_ = false;
}

bool FaultyFileSystem::Hit(Call call) {
  int n = ++counts_[static_cast<int>(call)];
  if (armedAt_ == 0 || call != armedCall_ || n != armedAt_) return false;
  fired_ = true;
  return true;
}

std::int64_t FaultyFileSystem::Seek(FileHandle h, std::int64_t offset) {
  if (Hit(Call::kSeek)) return -1;
  return target_.Seek(h, offset);
}

bool FaultyFileSystem::Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) {
  if (Hit(Call::kRead)) {
    if (fault_ == Fault::kShort && n > 0) return target_.Read(h, b, n / 2, t);
    *t = 0;
    return false;
  }
  return target_.Read(h, b, n, t);
}


bool FaultyFileSystem::Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) {
  if (Hit(Call::kWrite)) {
    if (fault_ == Fault::kShort && n > 0) return target_.Write(h, b, n / 2, t);
    *t = 0;
    return false;
  }
  return target_.Write(h, b, n, t);
}

bool FaultyFileSystem::Flush(FileHandle h) {
  if (Hit(Call::kFlush)) return false;
  return target_.Flush(h);
}

bool FaultyFileSystem::SetFileEnd(FileHandle h, std::int64_t length) {
  if (Hit(Call::kSetFileEnd)) return false;
  return target_.SetFileEnd(h, length);
}

FileHandle FaultyFileSystem::OpenExclusiveRead(const char* path) {
  writeRefused_ = OpenRefusal::kNone;
  openFaulted_ = Hit(Call::kOpen);
  if (openFaulted_) return kInvalidFileHandle;
  FileHandle h = target_.OpenExclusiveRead(path);
  if (h != kInvalidFileHandle) ++openHandles_;
  return h;
}

FileHandle FaultyFileSystem::OpenSharedRead(const char* path) {
  if (Hit(Call::kOpen)) return kInvalidFileHandle;
  FileHandle h = target_.OpenSharedRead(path);
  if (h != kInvalidFileHandle) ++openHandles_;
  return h;
}

FileHandle FaultyFileSystem::OpenExclusiveReadWrite(const char* path) {
  openFaulted_ = Hit(Call::kOpen);
  if (openFaulted_) return kInvalidFileHandle;
  writeRefused_ = OpenRefusal::kNone;
  if (writeAccess) {
    WriteAccess access = writeAccess(path);
    if (access == WriteAccess::kDenied) writeRefused_ = OpenRefusal::kAccessDenied;
    if (access == WriteAccess::kHeld) writeRefused_ = OpenRefusal::kSharingViolation;
    if (writeRefused_ != OpenRefusal::kNone) return kInvalidFileHandle;
  }
  FileHandle h = target_.OpenExclusiveReadWrite(path);
  if (h != kInvalidFileHandle) ++openHandles_;
  return h;
}

FileHandle FaultyFileSystem::CreateNewFile(const char* path) {
  if (Hit(Call::kCreateFile)) return kInvalidFileHandle;
  FileHandle h = target_.CreateNewFile(path);
  if (h != kInvalidFileHandle) ++openHandles_;
  return h;
}

bool FaultyFileSystem::CreateFolder(const char* path) { return !Hit(Call::kCreateFolder) && target_.CreateFolder(path); }

bool FaultyFileSystem::RemoveFolder(const char* path) { return !Hit(Call::kRemove) && target_.RemoveFolder(path); }

bool FaultyFileSystem::LinkFile(const char* existing, const char* newName) {
  return !Hit(Call::kLink) && target_.LinkFile(existing, newName);
}

bool FaultyFileSystem::SetHidden(const char* path) { return !Hit(Call::kSetHidden) && target_.SetHidden(path); }

OpenRefusal FaultyFileSystem::LastOpenRefusal() {
  if (openFaulted_) return openRefusal_;
  return writeRefused_ != OpenRefusal::kNone ? writeRefused_ : target_.LastOpenRefusal();
}

void FaultyFileSystem::Close(FileHandle h) {
  --openHandles_;
  target_.Close(h);
}

bool FaultyFileSystem::DuplicateFile(const char* from, const char* to, bool failIfExists) {
  if (Hit(Call::kCopy)) return false;
  return target_.DuplicateFile(from, to, failIfExists);
}

bool FaultyFileSystem::RenameFile(const char* from, const char* to, bool failIfExists) {
  if (Hit(Call::kRename)) return false;
  return target_.RenameFile(from, to, failIfExists);
}

bool FaultyFileSystem::RemoveFile(const char* path) {
  if (Hit(Call::kRemove)) return false;
  return target_.RemoveFile(path);
}

bool FaultyFileSystem::FlushFiles(const char* const* paths, std::size_t count) {
  if (Hit(Call::kFlushFiles)) return false;
  return target_.FlushFiles(paths, count);
}

bool FaultyFileSystem::FlushFolder(const char* folder) {
  if (Hit(Call::kFlushFolder)) return false;
  return target_.FlushFolder(folder);
}

WriteAccess FaultyFileSystem::ProbeOpenForWriting(const char* path) {
  WriteAccess access = writeAccess ? writeAccess(path) : WriteAccess::kGranted;
  return access == WriteAccess::kGranted ? target_.ProbeOpenForWriting(path) : access;
}

WriteAccess FaultyFileSystem::ProbeNewFile(const char* path) {
  WriteAccess access = writeAccess ? writeAccess(path) : WriteAccess::kGranted;
  return access == WriteAccess::kGranted ? target_.ProbeNewFile(path) : access;
}

bool FaultyFileSystem::FreeSpace(const char* folder, VolumeSpace* out) {
  if (spaceOf) {
    *out = spaceOf(folder);
    return true;
  }
  if (space.freeBytes < 0) return target_.FreeSpace(folder, out);
  *out = space;
  return true;
}

}  // namespace halvint::test
