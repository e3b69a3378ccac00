#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace halvint::fuzz {

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::Put(const std::string& path, const std::uint8_t* data, std::size_t n) {
  auto file = std::make_shared<File>();
  CopyIn(*file, 0, data, n);
  files_[path] = file;
}

std::int64_t MemoryFileSystem::Length(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? -1 : it->second->size;
}

bool MemoryFileSystem::Holds(const std::string& path, const std::uint8_t* data, std::size_t n) const {
  if (Length(path) != static_cast<std::int64_t>(n)) return false;
  std::vector<std::uint8_t> content = Slice(path, 0, n);
  return n == 0 || std::memcmp(content.data(), data, n) == 0;
}

std::vector<std::uint8_t> MemoryFileSystem::Slice(const std::string& path, std::int64_t offset,
                                                  std::size_t n) const {
  auto it = files_.find(path);
  if (it == files_.end() || offset < 0 || offset >= it->second->size) return {};
  std::size_t available = static_cast<std::size_t>(std::min<std::int64_t>(n, it->second->size - offset));
  std::vector<std::uint8_t> out(available);
  CopyOut(*it->second, offset, out.data(), available);
  return out;
}

void MemoryFileSystem::CopyOut(const File& file, std::int64_t offset, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    std::int64_t page = offset / kPageSize;
    std::size_t within = static_cast<std::size_t>(offset % kPageSize);
    std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(kPageSize) - within);
    auto it = file.pages.find(page);
    if (it == file.pages.end())
      std::memset(out, 0, take);
    else
      std::memcpy(out, it->second.data() + within, take);
    out += take;
    offset += static_cast<std::int64_t>(take);
    n -= take;
  }
}

bool MemoryFileSystem::CopyIn(File& file, std::int64_t offset, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    std::int64_t page = offset / kPageSize;
    std::size_t within = static_cast<std::size_t>(offset % kPageSize);
    std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(kPageSize) - within);
    auto it = file.pages.find(page);
    if (it == file.pages.end()) {
      if (pagesMade_ >= kMaxPages) return false;
      ++pagesMade_;
      it = file.pages.emplace(page, std::vector<std::uint8_t>(kPageSize, 0)).first;
    }
    std::memcpy(it->second.data() + within, data, take);
    data += take;
    offset += static_cast<std::int64_t>(take);
    n -= take;
    file.size = std::max(file.size, offset);
  }
  return true;
}

// Drops what lies behind length; bytes of a partly kept page become zeros, so
// that a later extension reads zeros there as on a real file.
void MemoryFileSystem::Cut(File& file, std::int64_t length) {
  for (auto it = file.pages.lower_bound(length / kPageSize); it != file.pages.end();) {
    std::int64_t pageStart = it->first * kPageSize;
    if (pageStart >= length) {
      it = file.pages.erase(it);
      continue;
    }
    std::fill(it->second.begin() + (length - pageStart), it->second.end(), 0);
    ++it;
  }
  file.size = length;
}

FileHandle MemoryFileSystem::OpenHeld(const char* path, bool writable) {
  auto it = files_.find(path);
  if (it == files_.end() || it->second->held) return kInvalidFileHandle;
  it->second->held = true;
  FileHandle handle = nextHandle_++;
  open_[handle] = OpenFile{it->second, 0, writable};
  return handle;
}

FileHandle MemoryFileSystem::OpenExclusiveRead(const char* path) { return OpenHeld(path, false); }
FileHandle MemoryFileSystem::OpenExclusiveReadWrite(const char* path) { return OpenHeld(path, true); }

MemoryFileSystem::OpenFile* MemoryFileSystem::Find(FileHandle handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

std::int64_t MemoryFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* open = Find(handle);
  if (!open || offset < 0) return -1;
  open->position = offset;
  return offset;
}

bool MemoryFileSystem::Read(FileHandle handle, void* buffer, std::uint32_t n, std::uint32_t* transferred) {
  *transferred = 0;
  OpenFile* open = Find(handle);
  if (!open) return false;
  std::int64_t available = std::max<std::int64_t>(0, open->file->size - open->position);
  std::uint32_t take = static_cast<std::uint32_t>(std::min<std::int64_t>(n, available));
  CopyOut(*open->file, open->position, static_cast<std::uint8_t*>(buffer), take);
  open->position += take;
  *transferred = take;
  return true;
}

bool MemoryFileSystem::Write(FileHandle handle, const void* buffer, std::uint32_t n, std::uint32_t* transferred) {
  *transferred = 0;
  OpenFile* open = Find(handle);
  if (!open || !open->writable) return false;
  if (!CopyIn(*open->file, open->position, static_cast<const std::uint8_t*>(buffer), n)) return false;
  open->position += n;
  *transferred = n;
  return true;
}

bool MemoryFileSystem::Flush(FileHandle handle) { return Find(handle) != nullptr; }

void MemoryFileSystem::Close(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  it->second.file->held = false;
  open_.erase(it);
}

std::int64_t MemoryFileSystem::FileSize(FileHandle handle) {
  OpenFile* open = Find(handle);
  return open ? open->file->size : -1;
}

bool MemoryFileSystem::SetFileEnd(FileHandle handle, std::int64_t length) {
  OpenFile* open = Find(handle);
  if (!open || !open->writable || length < 0) return false;
  if (length < open->file->size)
    Cut(*open->file, length);
  else
    open->file->size = length;
  return true;
}

bool MemoryFileSystem::SetAttributesNormal(const char* path) { return files_.count(path) != 0; }

bool MemoryFileSystem::DuplicateFile(const char* from, const char* to, bool failIfExists) {
  auto source = files_.find(from);
  if (source == files_.end() || source->second->held) return false;
  auto target = files_.find(to);
  if (target != files_.end() && (failIfExists || target->second->held)) return false;
  auto copy = std::make_shared<File>();
  copy->pages = source->second->pages;
  copy->size = source->second->size;
  files_[to] = copy;
  return true;
}

bool MemoryFileSystem::RenameFile(const char* from, const char* to, bool failIfExists) {
  auto source = files_.find(from);
  if (source == files_.end() || source->second->held) return false;
  auto target = files_.find(to);
  if (target != files_.end() && (failIfExists || target->second->held)) return false;
  std::shared_ptr<File> file = source->second;
  files_.erase(source);
  files_[to] = file;
  return true;
}

bool MemoryFileSystem::RemoveFile(const char* path) {
  auto it = files_.find(path);
  if (it == files_.end() || it->second->held) return false;
  files_.erase(it);
  return true;
}

FindHandle MemoryFileSystem::FindFirst(const char*, DirectoryEntry*) { return kInvalidFindHandle; }
bool MemoryFileSystem::FindNext(FindHandle, DirectoryEntry*) { return false; }
void MemoryFileSystem::FindClose(FindHandle) {}
bool MemoryFileSystem::Exists(const char* path) { return files_.count(path) != 0; }

}  // namespace halvint::fuzz
