// Files held in memory, so a fuzz run touches no disk and costs no system
// call. Contents are kept in pages: a header that names an offset near 2 GiB
// makes a sparse file, as on a real disk, not a 2 GiB allocation. Paths are
// names, compared byte for byte; there are no directories.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  void Put(const std::string& path, const std::uint8_t* data, std::size_t n);
  // Whether the file exists and holds exactly these n bytes.
  bool Holds(const std::string& path, const std::uint8_t* data, std::size_t n) const;
  // Length of the file, or -1 when there is none.
  std::int64_t Length(const std::string& path) const;
  // Up to n bytes from offset; holes read as zeros.
  std::vector<std::uint8_t> Slice(const std::string& path, std::int64_t offset, std::size_t n) const;
  // Whether any handle is still open.
  bool AnyOpen() const { return !open_.empty(); }

  FileHandle OpenExclusiveRead(const char* path) override;
  FileHandle OpenExclusiveReadWrite(const char* path) override;
  std::int64_t Seek(FileHandle handle, std::int64_t offset) override;
  bool Read(FileHandle handle, void* buffer, std::uint32_t n, std::uint32_t* transferred) override;
  bool Write(FileHandle handle, const void* buffer, std::uint32_t n, std::uint32_t* transferred) override;
  bool Flush(FileHandle handle) override;
  void Close(FileHandle handle) override;
  std::int64_t FileSize(FileHandle handle) override;
  bool SetFileEnd(FileHandle handle, std::int64_t length) override;
  bool SetAttributesNormal(const char* path) override;
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override;
  bool RenameFile(const char* from, const char* to, bool failIfExists) override;
  bool RemoveFile(const char* path) override;
  FindHandle FindFirst(const char* pattern, DirectoryEntry* entry) override;
  bool FindNext(FindHandle search, DirectoryEntry* entry) override;
  void FindClose(FindHandle search) override;
  bool Exists(const char* path) override;

 private:
  static constexpr std::int64_t kPageSize = 4096;
  // More than any run on a small input writes; past it a write fails as on a
  // full disk.
  static constexpr std::size_t kMaxPages = 16384;

  struct File {
    std::map<std::int64_t, std::vector<std::uint8_t>> pages;  // page number -> kPageSize bytes
    std::int64_t size = 0;
    bool held = false;
  };
  struct OpenFile {
    std::shared_ptr<File> file;
    std::int64_t position = 0;
    bool writable = false;
  };

  FileHandle OpenHeld(const char* path, bool writable);
  OpenFile* Find(FileHandle handle);
  static void CopyOut(const File& file, std::int64_t offset, std::uint8_t* out, std::size_t n);
  bool CopyIn(File& file, std::int64_t offset, const std::uint8_t* data, std::size_t n);
  static void Cut(File& file, std::int64_t length);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<FileHandle, OpenFile> open_;
  FileHandle nextHandle_ = 3;
  std::size_t pagesMade_ = 0;  // never lowered: the run's whole budget
};

}  // namespace halvint::fuzz
