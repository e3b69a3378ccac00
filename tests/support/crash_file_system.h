// Stops a run at a chosen call that changes a file, the way a power loss or a
// kill would, and afterwards puts the files back to what the disk would hold.
//
// The calls that change something (writes, ends set, flushes of files and
// folders, copies, renames, deletions, attribute changes, new files, folders
// and links) are counted from 1; for a kill, flushes are
// not, since a kill keeps what was written whether or not it was flushed. At the chosen one the run stops: a kill ends
// the process at once with std::_Exit (no destructor, no clean-up); a power
// loss makes that call and every later one fail, so the run winds down without
// touching a file again. A torn stop lets the stopping write put down the whole
// sectors of its first half first: a disk writes a sector whole and a process
// hands the system whole pages, so nothing finer is ever cut. A torn copy
// leaves its destination with the first half of the source.
//
// Every write, every change of a file's end and every copy is remembered until
// the file is flushed; a copy is a write of its whole contents into an empty
// file, so a power loss may leave it empty or cut short under its name, and
// what a rename or deletion does to a name is done at once. After a power loss, Recover turns each file back to its last flush
// and then applies again the chosen ones of the later changes, in their order:
// none of them, all of them (what a kill leaves), or any subset a disk that
// reorders its writes might have kept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvint::test {

enum class Stop { kPowerLoss, kKill };

class CrashFileSystem : public FileSystemWrapper {
 public:
  static constexpr int kKilledExitCode = 86;
  // A torn kill asked of a call that put nothing down: the same as an untorn one.
  static constexpr int kKilledBeforeExitCode = 87;
  static constexpr std::int64_t kSectorSize = 512;

  // at: the changing call that stops the run (0: none); torn: a stopping write
  // puts down its leading whole sectors first.
  CrashFileSystem(Stop stop, int at, bool torn, FileSystem& target = NativeFiles());

  int Changes() const { return changes_; }
  bool Stopped() const { return stopped_; }
  // Whether the stopping call was a write or copy of which a part got through.
  bool TornWritten() const { return tornWritten_; }
  // Unflushed changes that a power loss put in question, over all files.
  int Unflushed() const;
  // After the run has closed its files. keep(i) says whether the i-th unflushed
  // change of a file (from 0) survived. False if a file could not be restored.
  bool Recover(const std::function<bool(int)>& keep);

  FileHandle OpenExclusiveRead(const char* path) override;
  FileHandle OpenSharedRead(const char* path) override;
  FileHandle OpenExclusiveReadWrite(const char* path) override;
  OpenRefusal LastOpenRefusal() override { return stopped_ ? OpenRefusal::kOther : target_.LastOpenRefusal(); }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override;
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override;
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override;
  bool Flush(FileHandle h) override;
  void Close(FileHandle h) override;
  std::int64_t FileSize(FileHandle h) override;
  bool SetFileEnd(FileHandle h, std::int64_t length) override;
  bool SetAttributesNormal(const char* path) override;
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override;
  bool RenameFile(const char* from, const char* to, bool failIfExists) override;
  bool RemoveFile(const char* path) override;
  // Each file on its own, as a backend without a flush for many does.
  bool FlushFile(const char* path) override;
  bool FlushFiles(const char* const* paths, std::size_t count) override;
  bool FlushFolder(const char* folder) override;
  FindHandle FindFirst(const char* pattern, DirectoryEntry* e) override;
  bool Exists(const char* path) override;
  FileHandle CreateNewFile(const char* path) override;
  bool CreateFolder(const char* path) override;
  bool RemoveFolder(const char* path) override;
  bool LinkFile(const char* existing, const char* newName) override;
  bool SetHidden(const char* path) override;

 private:
  struct Change {
    std::int64_t offset;             // a write's offset, or the new end
    std::vector<std::uint8_t> data;  // what a write put down
    std::vector<std::uint8_t> old;   // what it covered, or what a cut removed
    std::int64_t oldSize;
    bool isWrite;
  };
  struct OpenFile {
    std::string path;
    std::int64_t position;  // -1 when unknown
  };
  // Counts a changing call; true when the run must not go on with it.
  bool Stopping();
  FileHandle Track(FileHandle h, const char* path);
  void ReadOld(FileHandle h, std::int64_t offset, std::int64_t n, std::vector<std::uint8_t>* out);

  Stop stop_;
  int at_;
  bool torn_;
  int changes_ = 0;
  bool stopped_ = false;
  bool tornWritten_ = false;
  std::map<FileHandle, OpenFile> open_;
  std::map<std::string, std::vector<Change>> unflushed_;
};

// Flushes that return at once without waiting for the disk, for tests whose
// power losses are simulated above it: what a flush guarantees is modelled
// there, and the tests need not wait for the disk thousands of times.
class UnsyncedFileSystem : public FileSystemWrapper {
 public:
  UnsyncedFileSystem() : FileSystemWrapper(NativeFiles()) {}
  bool Flush(FileHandle) override { return true; }
  bool FlushFile(const char*) override { return true; }
  bool FlushFiles(const char* const*, std::size_t) override { return true; }
  bool FlushFolder(const char*) override { return true; }
  void StartWriteBack(FileHandle, std::int64_t, std::int64_t) override {}
  // A cache too small to keep any file, which sends a merge down the way it
  // takes for a patch larger than the memory a run may use.
  std::int64_t CacheRoom() override { return smallCache ? 1 : target_.CacheRoom(); }
  bool smallCache = false;
};

}  // namespace halvint::test
