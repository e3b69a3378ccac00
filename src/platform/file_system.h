// The file operations the patcher needs, behind one interface so that the
// core is the same on Windows and Linux and tests can inject faults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/path_text.h"

namespace halvint {

// Win32 HANDLE or POSIX descriptor; both backends use -1 for "no handle".
using FileHandle = std::intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;
using FindHandle = std::intptr_t;
constexpr FindHandle kInvalidFindHandle = -1;

// Attribute bits as the Win32 directory search reports them.
enum FileAttribute : std::uint32_t {
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
  kAttributeDirectory = 0x10,
  kAttributeArchive = 0x20,
  kAttributeNormal = 0x80,
  kAttributeReparsePoint = 0x400,
};

// Why the system would not open a file.
enum class OpenRefusal {
  kNone,
  kMissing,           // no such file, or a folder on its way is missing
  kAccessDenied,      // no permission, the read-only mark, a read-only volume
  kSharingViolation,  // another program has it open
  kOther,
};

struct DirectoryEntry {
  char name[260];
  std::uint32_t attributes;
  std::int64_t size = 0;  // of a file, in bytes; 0 for a folder
};

// Whether a file could be written, as a probe found it.
enum class WriteAccess {
  kGranted,
  kMissing,  // no such file, or its folder is missing
  kHeld,     // another program has it open: no question of permission
  kDenied,   // refused for want of permission: access denied, read-only mark, immutable, read-only volume
  kFailed,   // refused for another reason
};

// A volume as a run that writes there needs to know it.
struct VolumeSpace {
  std::uint64_t volume = 0;  // the same for every folder on one volume
  std::int64_t freeBytes = 0;  // what this process may still write there
  std::int64_t unit = 1;     // a file takes whole units of this many bytes
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading that nobody else may open meanwhile.
  virtual FileHandle OpenExclusiveRead(const char* path) = 0;
  // Opens an existing file for reading and writing that nobody else may open meanwhile.
  virtual FileHandle OpenExclusiveReadWrite(const char* path) = 0;
  // Opens an existing file for reading beside whoever else has it open, for
  // a look that changes nothing. A backend that cannot share opens it as
  // OpenExclusiveRead does.
  virtual FileHandle OpenSharedRead(const char* path) { return OpenExclusiveRead(path); }
  // Why the last of the two opens above on this thread failed, asked before
  // anything else is called; kNone after one that succeeded.
  virtual OpenRefusal LastOpenRefusal() { return OpenRefusal::kOther; }
  // Moves to an absolute offset; returns the position reached, or -1.
  virtual std::int64_t Seek(FileHandle handle, std::int64_t offset) = 0;
  // Reads up to n bytes at the current position; *transferred gets the count.
  virtual bool Read(FileHandle handle, void* buffer, std::uint32_t n, std::uint32_t* transferred) = 0;
  // Reads up to firstSize bytes into first and then up to secondSize into
  // second from an absolute offset on, which must be reached exactly, as one
  // read of their sum; the position afterwards is unspecified. A Seek and a
  // Read for each part, unless a backend does it in one call: scans that hop
  // from header to header, and a record's header and data, then cost one call.
  virtual bool ReadAtInto(FileHandle handle, std::int64_t offset, void* first, std::uint32_t firstSize,
                          void* second, std::uint32_t secondSize, std::uint32_t* transferred) {
    *transferred = 0;
    std::uint32_t got = 0;
    if (offset < 0 || Seek(handle, offset) != offset || !Read(handle, first, firstSize, &got)) return false;
    *transferred = got;
    if (got < firstSize || secondSize == 0) return true;
    bool ok = Read(handle, second, secondSize, &got);
    *transferred += got;
    return ok;
  }
  // Reads up to n bytes at an absolute offset: ReadAtInto with one part.
  bool ReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::uint32_t n, std::uint32_t* transferred) {
    return ReadAtInto(handle, offset, buffer, n, nullptr, 0, transferred);
  }
  // Writes n bytes at the current position; *transferred gets the count taken.
  virtual bool Write(FileHandle handle, const void* buffer, std::uint32_t n, std::uint32_t* transferred) = 0;
  // Forces what was written through to the disk.
  virtual bool Flush(FileHandle handle) = 0;
  // Asks for the bytes written in [offset, offset + length) to start on their
  // way to the disk without waiting for them, so that a later Flush has less
  // left to do. A hint: nothing is promised about when they arrive, and a
  // backend whose system writes back on its own does nothing.
  virtual void StartWriteBack(FileHandle, std::int64_t /*offset*/, std::int64_t /*length*/) {}
  // The bytes will not be read again: the system may drop them from its
  // cache now rather than make room for others by searching for them. A
  // hint; nothing changes in the file.
  virtual void DropFromCache(FileHandle, std::int64_t /*offset*/, std::int64_t /*length*/) {}
  virtual void Close(FileHandle handle) = 0;
  // Length of the open file in bytes, or -1.
  virtual std::int64_t FileSize(FileHandle handle) = 0;
  // Cuts or extends the open file to length bytes (an extension reads as zeros);
  // the position afterwards is unspecified.
  virtual bool SetFileEnd(FileHandle handle, std::int64_t length) = 0;

  // Clears read-only, hidden and system marks.
  virtual bool SetAttributesNormal(const char* path) = 0;
  // Copies a file; with failIfExists an existing destination is left alone and the copy fails.
  // (Not CopyFile: <windows.h> makes that name a macro.)
  virtual bool DuplicateFile(const char* from, const char* to, bool failIfExists) = 0;
  // Renames a file within its folder's volume in one step: a reader sees the
  // old destination or the new one. With failIfExists an existing destination
  // is left alone and the rename fails; otherwise it is replaced. The new name
  // is certain to outlast a power loss once FlushFolder of its folder returns.
  // A folder is renamed so too, with failIfExists.
  virtual bool RenameFile(const char* from, const char* to, bool failIfExists) = 0;
  // Puts the renames into a folder on the disk, all at once; "" is the
  // current directory. A backend whose renames are written through on their
  // own has nothing to do.
  virtual bool FlushFolder(const char* /*folder*/) { return true; }
  // Forces the contents of a closed file through to the disk, whatever marks
  // it carries: a copy of a read-only file is read-only too.
  virtual bool FlushFile(const char* path);
  // Forces the contents of closed files through to the disk together, so that
  // many files cost about one flush; false when any may not have arrived. A
  // backend without a flush of its own for many files flushes each.
  virtual bool FlushFiles(const char* const* paths, std::size_t count);
  // Deletes a file.
  virtual bool RemoveFile(const char* path) = 0;

  // Directory search with a pattern "<dir>\*"; yields "." and ".." too.
  virtual FindHandle FindFirst(const char* pattern, DirectoryEntry* entry) = 0;
  virtual bool FindNext(FindHandle search, DirectoryEntry* entry) = 0;
  virtual void FindClose(FindHandle search) = 0;
  // Whether the path names an existing file or directory.
  virtual bool Exists(const char* path) = 0;
  // The path made absolute against the current directory, for a text that
  // names the file to the user; false when it does not fit size bytes. A
  // backend without a current directory gives the path as it is.
  virtual bool FullPath(const char* path, char* out, std::uint32_t size);
  // How the paths this file system gives and takes divide into characters,
  // for every search for a separator in them.
  virtual CharacterRule PathCharacters() { return NativeCharacterLength; }

  // What keeping a receipt of a run needs besides the run's own calls. A
  // backend that cannot do one fails it.
  // Creates a file that must not exist yet, for reading and writing, that
  // nobody else may open meanwhile.
  virtual FileHandle CreateNewFile(const char* path);
  // Creates one folder; false when it cannot, or something is there already.
  virtual bool CreateFolder(const char* path);
  // Removes an empty folder.
  virtual bool RemoveFolder(const char* path);
  // Gives an existing file a second name on the same volume, so that a rename
  // over the first name leaves the old contents under the second; false
  // where the file system has no such names.
  virtual bool LinkFile(const char* existing, const char* newName);
  // Hides a file or folder from a plain listing. Where a name beginning with
  // "." is hidden already there is nothing to do.
  virtual bool SetHidden(const char* path);
  // Opens an existing file for writing as OpenExclusiveReadWrite does and closes it at once.
  virtual WriteAccess ProbeOpenForWriting(const char* path);
  // Creates path as a new file and removes it at once.
  virtual WriteAccess ProbeNewFile(const char* path);
  // The volume holding the folder; false when the system cannot tell.
  virtual bool FreeSpace(const char* /*folder*/, VolumeSpace* /*space*/) { return false; }
  // Bytes of file data the system can keep cached for this process: the
  // memory available to it, within its control group's limit where it has
  // one. A file larger than that, read through once, is no longer in the
  // cache when it is read again. -1 when it cannot be told.
  virtual std::int64_t CacheRoom() { return -1; }
  // Whether several threads may call it at once, each on its own files. The
  // platform's backends may; one that counts or decides call by call, as a
  // wrapper may, is called from one thread.
  virtual bool CallableFromThreads() { return false; }
};

// The real backend of the build, made once; the program's entry points hand
// it to everything they run.
FileSystem& NativeFiles();

// Forwards every call, so that a test overrides only what it cares about.
// ReadAtInto (and with it ReadAt) is not forwarded: it reaches the wrapper as
// a Seek and Reads.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileHandle OpenExclusiveRead(const char* path) override { return target_.OpenExclusiveRead(path); }
  FileHandle OpenExclusiveReadWrite(const char* path) override { return target_.OpenExclusiveReadWrite(path); }
  FileHandle OpenSharedRead(const char* path) override { return target_.OpenSharedRead(path); }
  OpenRefusal LastOpenRefusal() override { return target_.LastOpenRefusal(); }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override { return target_.Seek(h, offset); }
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override { return target_.Read(h, b, n, t); }
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override { return target_.Write(h, b, n, t); }
  bool Flush(FileHandle h) override { return target_.Flush(h); }
  void StartWriteBack(FileHandle h, std::int64_t offset, std::int64_t length) override {
    target_.StartWriteBack(h, offset, length);
  }
  void DropFromCache(FileHandle h, std::int64_t offset, std::int64_t length) override {
    target_.DropFromCache(h, offset, length);
  }
  void Close(FileHandle h) override { target_.Close(h); }
  std::int64_t FileSize(FileHandle h) override { return target_.FileSize(h); }
  bool SetFileEnd(FileHandle h, std::int64_t length) override { return target_.SetFileEnd(h, length); }
  bool SetAttributesNormal(const char* path) override { return target_.SetAttributesNormal(path); }
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    return target_.DuplicateFile(from, to, failIfExists);
  }
  bool RenameFile(const char* from, const char* to, bool failIfExists) override {
    return target_.RenameFile(from, to, failIfExists);
  }
  bool FlushFolder(const char* folder) override { return target_.FlushFolder(folder); }
  bool FlushFile(const char* path) override { return target_.FlushFile(path); }
  bool FlushFiles(const char* const* paths, std::size_t count) override { return target_.FlushFiles(paths, count); }
  bool RemoveFile(const char* path) override { return target_.RemoveFile(path); }
  FindHandle FindFirst(const char* pattern, DirectoryEntry* e) override { return target_.FindFirst(pattern, e); }
  bool FindNext(FindHandle s, DirectoryEntry* e) override { return target_.FindNext(s, e); }
  void FindClose(FindHandle s) override { target_.FindClose(s); }
  bool Exists(const char* path) override { return target_.Exists(path); }
  bool FullPath(const char* path, char* out, std::uint32_t size) override { return target_.FullPath(path, out, size); }
  CharacterRule PathCharacters() override { return target_.PathCharacters(); }
  FileHandle CreateNewFile(const char* path) override { return target_.CreateNewFile(path); }
  bool CreateFolder(const char* path) override { return target_.CreateFolder(path); }
  bool RemoveFolder(const char* path) override { return target_.RemoveFolder(path); }
  bool LinkFile(const char* existing, const char* newName) override { return target_.LinkFile(existing, newName); }
  bool SetHidden(const char* path) override { return target_.SetHidden(path); }
  WriteAccess ProbeOpenForWriting(const char* path) override { return target_.ProbeOpenForWriting(path); }
  WriteAccess ProbeNewFile(const char* path) override { return target_.ProbeNewFile(path); }
  bool FreeSpace(const char* folder, VolumeSpace* space) override { return target_.FreeSpace(folder, space); }
  std::int64_t CacheRoom() override { return target_.CacheRoom(); }

 protected:
  FileSystem& target_;
};

// Opens for reading share the file with whoever else has it open, for a look
// that changes nothing; opens for writing stay exclusive.
class SharedReadFiles final : public FileSystemWrapper {
 public:
  explicit SharedReadFiles(FileSystem& target) : FileSystemWrapper(target) {}
  FileHandle OpenExclusiveRead(const char* path) override { return OpenSharedRead(path); }
};

}  // namespace halvint
