#include "support/crash_file_system.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/file_marks.h"

namespace halvint::test {
namespace {

// Paths as the run writes them, with backslashes, for the C++ library.
std::string NativePath(const char* path) {
  std::string p(path);
#ifndef _WIN32
  for (char& c : p)
    if (c == '\\') c = '/';
#endif
  return p;
}

}  // namespace

CrashFileSystem::CrashFileSystem(Stop stop, int at, bool torn, FileSystem& target)
    : FileSystemWrapper(target), stop_(stop), at_(at), torn_(torn) {}

int CrashFileSystem::Unflushed() const {
  int n = 0;
  for (const auto& file : unflushed_) n += static_cast<int>(file.second.size());
  return n;
}

bool CrashFileSystem::Stopping() {
  if (stopped_) return true;
  ++changes_;
  if (changes_ != at_) return false;
  if (stop_ == Stop::kKill) std::_Exit(torn_ ? kKilledBeforeExitCode : kKilledExitCode);
  stopped_ = true;
  return true;
}

FileHandle CrashFileSystem::Track(FileHandle h, const char* path) {
  if (h != kInvalidFileHandle) open_[h] = OpenFile{path, 0};
  return h;
}

void CrashFileSystem::ReadOld(FileHandle h, std::int64_t offset, std::int64_t n, std::vector<std::uint8_t>* out) {
  out->clear();
  std::int64_t size = target_.FileSize(h);
  std::int64_t end = std::min(size, offset + n);
  if (end <= offset) return;
  out->resize(static_cast<std::size_t>(end - offset));
  std::uint32_t got = 0;
  target_.Seek(h, offset);
  target_.Read(h, out->data(), static_cast<std::uint32_t>(out->size()), &got);
  out->resize(got);
}

FileHandle CrashFileSystem::OpenExclusiveRead(const char* path) {
  if (stopped_) return kInvalidFileHandle;
  return Track(target_.OpenExclusiveRead(path), path);
}

FileHandle CrashFileSystem::OpenSharedRead(const char* path) {
  if (stopped_) return kInvalidFileHandle;
  return Track(target_.OpenSharedRead(path), path);
}

FileHandle CrashFileSystem::OpenExclusiveReadWrite(const char* path) {
  if (stopped_) return kInvalidFileHandle;
  return Track(target_.OpenExclusiveReadWrite(path), path);
}

std::int64_t CrashFileSystem::Seek(FileHandle h, std::int64_t offset) {
  if (stopped_) return -1;
  std::int64_t reached = target_.Seek(h, offset);
  auto file = open_.find(h);
  if (file != open_.end()) file->second.position = reached;
  return reached;
}

bool CrashFileSystem::Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) {
  if (stopped_) {
    *t = 0;
    return false;
  }
  bool ok = target_.Read(h, b, n, t);
  auto file = open_.find(h);
  if (file != open_.end() && file->second.position >= 0) file->second.position += *t;
  return ok;
}

bool CrashFileSystem::Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) {
  *t = 0;
  if (stopped_) return false;
  auto file = open_.find(h);
  std::int64_t position = file == open_.end() ? -1 : file->second.position;
  bool stopping = changes_ + 1 == at_;
  std::uint32_t put = n;
  if (stopping) {
    put = 0;
    if (torn_ && position >= 0) {
      std::int64_t cut = (position + n / 2) / kSectorSize * kSectorSize;
      if (cut > position) put = static_cast<std::uint32_t>(cut - position);
    }
    if (stop_ == Stop::kKill) {
      std::uint32_t done = 0;
      if (put == 0) std::_Exit(torn_ ? kKilledBeforeExitCode : kKilledExitCode);
      target_.Write(h, b, put, &done);
      std::_Exit(kKilledExitCode);
    }
  }
  bool ok = true;
  if (put > 0) {
    if (position < 0) {
      ADD_FAILURE() << "a write at a position the test does not know";
      return false;
    }
    Change change{position, {}, {}, target_.FileSize(h), true};
    ReadOld(h, position, put, &change.old);
    target_.Seek(h, position);
    ok = target_.Write(h, b, put, t);
    const auto* bytes = static_cast<const std::uint8_t*>(b);
    change.data.assign(bytes, bytes + *t);
    if (*t > 0) unflushed_[file->second.path].push_back(std::move(change));
    file->second.position = position + *t;
  }
  if (stopping) {
    tornWritten_ = *t > 0;
    *t = 0;
    Stopping();
    return false;
  }
  ++changes_;
  return ok;
}

bool CrashFileSystem::Flush(FileHandle h) {
  // A kill keeps what was written whether or not it was flushed: a kill
  // before a flush is the kill after the write before it.
  if (stop_ == Stop::kKill ? stopped_ : Stopping()) return false;
  if (!target_.Flush(h)) return false;
  auto file = open_.find(h);
  if (file != open_.end()) unflushed_.erase(file->second.path);
  return true;
}

bool CrashFileSystem::FlushFile(const char* path) {
  if (stop_ == Stop::kKill ? stopped_ : Stopping()) return false;
  if (!target_.FlushFile(path)) return false;
  unflushed_.erase(path);
  return true;
}

bool CrashFileSystem::FlushFiles(const char* const* paths, std::size_t count) {
  return FileSystem::FlushFiles(paths, count);
}

bool CrashFileSystem::FlushFolder(const char* folder) {
  if (stop_ == Stop::kKill ? stopped_ : Stopping()) return false;
  return target_.FlushFolder(folder);
}

void CrashFileSystem::Close(FileHandle h) {
  open_.erase(h);
  target_.Close(h);
}

std::int64_t CrashFileSystem::FileSize(FileHandle h) { return stopped_ ? -1 : target_.FileSize(h); }

bool CrashFileSystem::SetFileEnd(FileHandle h, std::int64_t length) {
  if (Stopping()) return false;
  auto file = open_.find(h);
  if (file == open_.end()) return target_.SetFileEnd(h, length);
  Change change{length, {}, {}, target_.FileSize(h), false};
  if (change.oldSize > length) ReadOld(h, length, change.oldSize - length, &change.old);
  bool ok = target_.SetFileEnd(h, length);
  if (ok) unflushed_[file->second.path].push_back(std::move(change));
  file->second.position = -1;  // the backends differ here
  return ok;
}

bool CrashFileSystem::SetAttributesNormal(const char* path) {
  return !Stopping() && target_.SetAttributesNormal(path);
}

bool CrashFileSystem::DuplicateFile(const char* from, const char* to, bool failIfExists) {
  if (!stopped_ && torn_ && changes_ + 1 == at_ && target_.Exists(from) && !(failIfExists && target_.Exists(to))) {
    // Cut short: the destination holds the first half of the source.
    std::ifstream in(NativePath(from), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(NativePath(to), std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size() / 2));
    out.close();
    tornWritten_ = true;
    if (stop_ == Stop::kKill) std::_Exit(kKilledExitCode);
  }
  if (Stopping() || !target_.DuplicateFile(from, to, failIfExists)) return false;
  std::ifstream in(NativePath(to), std::ios::binary);
  Change copy{0, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), {},
              0, true};
  unflushed_[to] = {std::move(copy)};
  return true;
}

bool CrashFileSystem::RenameFile(const char* from, const char* to, bool failIfExists) {
  if (Stopping() || !target_.RenameFile(from, to, failIfExists)) return false;
  auto moved = unflushed_.find(from);
  std::vector<Change> changes;
  if (moved != unflushed_.end()) {
    changes = std::move(moved->second);
    unflushed_.erase(moved);
  }
  unflushed_.erase(to);
  if (!changes.empty()) unflushed_[to] = std::move(changes);
  return true;
}

bool CrashFileSystem::RemoveFile(const char* path) {
  if (Stopping() || !target_.RemoveFile(path)) return false;
  unflushed_.erase(path);
  return true;
}

FindHandle CrashFileSystem::FindFirst(const char* pattern, DirectoryEntry* e) {
  return stopped_ ? kInvalidFindHandle : target_.FindFirst(pattern, e);
}

bool CrashFileSystem::Exists(const char* path) { return !stopped_ && target_.Exists(path); }

FileHandle CrashFileSystem::CreateNewFile(const char* path) {
  if (Stopping()) return kInvalidFileHandle;
  return Track(target_.CreateNewFile(path), path);
}

bool CrashFileSystem::CreateFolder(const char* path) { return !Stopping() && target_.CreateFolder(path); }

bool CrashFileSystem::RemoveFolder(const char* path) { return !Stopping() && target_.RemoveFolder(path); }

bool CrashFileSystem::LinkFile(const char* existing, const char* newName) {
  return !Stopping() && target_.LinkFile(existing, newName);
}

bool CrashFileSystem::SetHidden(const char* path) { return !Stopping() && target_.SetHidden(path); }

namespace {

bool PutAt(FileSystem& files, FileHandle h, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return true;
  std::uint32_t put = 0;
  return files.Seek(h, offset) == offset &&
         files.Write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &put) && put == bytes.size();
}

}  // namespace

bool CrashFileSystem::Recover(const std::function<bool(int)>& keep) {
  bool ok = true;
  for (auto& file : unflushed_) {
    std::vector<Change>& changes = file.second;
    if (changes.empty()) continue;
    // A read-only copy is opened with its mark lifted, and marked again.
    std::string path = NativePath(file.first.c_str());
    bool marked = IsReadOnly(path) && target_.SetAttributesNormal(file.first.c_str());
    FileHandle h = target_.OpenExclusiveReadWrite(file.first.c_str());
    if (h == kInvalidFileHandle) {
      ok = false;
      continue;
    }
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
      if (c->isWrite) {
        ok = PutAt(target_, h, c->offset, c->old) && ok;
        ok = target_.SetFileEnd(h, c->oldSize) && ok;
      } else {
        ok = target_.SetFileEnd(h, c->oldSize) && ok;
        ok = PutAt(target_, h, c->offset, c->old) && ok;
      }
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (!keep(static_cast<int>(i))) continue;
      const Change& c = changes[i];
      ok = (c.isWrite ? PutAt(target_, h, c.offset, c.data)
                      : target_.SetFileEnd(h, c.offset)) &&
           ok;
    }
    target_.Close(h);
    if (marked) ok = MarkReadOnlyHidden(path) && ok;
  }
  unflushed_.clear();
  return ok;
}

}  // namespace halvint::test
