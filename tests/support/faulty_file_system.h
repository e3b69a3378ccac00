// A file system that counts the calls of each kind and makes a chosen one
// fail or transfer less than asked.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/file_system.h"

namespace halvint::test {

enum class Call {
  kRead,
  kWrite,
  kSeek,
  kFlush,
  kSetFileEnd,
  kOpen,
  kCopy,
  kRename,
  kRemove,  // of a file or of an empty folder
  kFlushFiles,
  kFlushFolder,
  kCreateFile,    // a file that must be new
  kCreateFolder,
  kLink,          // a second name of a file
  kSetHidden,
  kCount
};

enum class Fault {
  kFail,   // the call reports failure and transfers nothing
  kShort,  // a read or write transfers half of what was asked, and reports success
};

class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(FileSystem& target = NativeFiles()) : FileSystemWrapper(target) {}
  // The n-th call of this kind (counted from 1) meets the fault; 0 disarms.
  void Arm(Call call, int n, Fault fault = Fault::kFail);
  int Count(Call call) const { return counts_[static_cast<int>(call)]; }
  bool Fired() const { return fired_; }
  // What an open that meets the fault gives as its reason.
  void SetOpenRefusal(OpenRefusal why) { openRefusal_ = why; }
  // Files opened through this file system and not closed yet.
  int OpenHandles() const { return openHandles_; }

  std::int64_t Seek(FileHandle h, std::int64_t offset) override;
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override;
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override;
  bool Flush(FileHandle h) override;
  bool SetFileEnd(FileHandle h, std::int64_t length) override;
  FileHandle OpenExclusiveRead(const char* path) override;
  FileHandle OpenSharedRead(const char* path) override;
  FileHandle OpenExclusiveReadWrite(const char* path) override;
  OpenRefusal LastOpenRefusal() override;
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override;
  bool RenameFile(const char* from, const char* to, bool failIfExists) override;
  bool RemoveFile(const char* path) override;
  bool FlushFiles(const char* const* paths, std::size_t count) override;
  bool FlushFolder(const char* folder) override;
  void Close(FileHandle h) override;
  FileHandle CreateNewFile(const char* path) override;
  bool CreateFolder(const char* path) override;
  bool RemoveFolder(const char* path) override;
  bool LinkFile(const char* existing, const char* newName) override;
  bool SetHidden(const char* path) override;
  WriteAccess ProbeOpenForWriting(const char* path) override;
  WriteAccess ProbeNewFile(const char* path) override;
  bool FreeSpace(const char* folder, VolumeSpace* out) override;

  // What the system says of writing a path, as the player's world has it:
  // kDenied or kHeld for an existing file also refuses its opening for
  // writing. Unset, or kGranted, the target answers.
  std::function<WriteAccess(const char* path)> writeAccess;
  // Every folder on one volume with this room; unset (free < 0), the target answers.
  VolumeSpace space{0, -1, 1};
  // Where set, the volume and room of each folder, in place of space.
  std::function<VolumeSpace(const char* folder)> spaceOf;

 private:
  // Counts the call; true when it is the armed one.
  bool Hit(Call call);
  int counts_[static_cast<int>(Call::kCount)] = {};
  Call armedCall_ = Call::kRead;
  int armedAt_ = 0;
  Fault fault_ = Fault::kFail;
  bool fired_ = false;
  int openHandles_ = 0;
  bool openFaulted_ = false;
  OpenRefusal openRefusal_ = OpenRefusal::kOther;
  // Why writeAccess refused the last open for writing; kNone when it did not.
  OpenRefusal writeRefused_ = OpenRefusal::kNone;
};

}  // namespace halvint::test
