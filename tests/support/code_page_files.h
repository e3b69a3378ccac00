// The native file system as a player's Windows in code page 936 shows it:
// paths and names in code page 936, divided into characters by its rules, so
// that a name whose second byte is 0x5C ("\") reaches the core as it does
// there. On Windows, where the tests run in code page 936, that is the native
// file system itself; on Linux the names are UTF-8 on the disk and are
// translated on the way down and back up.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace halvint::test {

class CodePage936Files : public FileSystemWrapper {
 public:
  explicit CodePage936Files(FileSystem& target = NativeFiles()) : FileSystemWrapper(target) {}

  FileHandle OpenExclusiveRead(const char* path) override;
  FileHandle OpenExclusiveReadWrite(const char* path) override;
  bool SetAttributesNormal(const char* path) override;
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override;
  bool RenameFile(const char* from, const char* to, bool failIfExists) override;
  bool FlushFolder(const char* folder) override;
  bool FlushFiles(const char* const* paths, std::size_t count) override;
  bool RemoveFile(const char* path) override;
  FindHandle FindFirst(const char* pattern, DirectoryEntry* entry) override;
  bool FindNext(FindHandle search, DirectoryEntry* entry) override;
  bool Exists(const char* path) override;
  bool FullPath(const char* path, char* out, std::uint32_t size) override;
  CharacterRule PathCharacters() override { return CodePage936CharacterLength; }
};

// A code page 936 path as the test's own file calls (std::filesystem aside,
// which reads narrow names otherwise on Windows) take it on this platform:
// itself on Windows, UTF-8 with "/" on Linux.
std::string OnDisk(const std::string& path);
// A name found on the disk in code page 936.
std::string FromDisk(const std::string& name);

}  // namespace halvint::test
