// POSIX backend: the observable behaviour of the Win32 one on Linux. Sharing
// mode 0 becomes an advisory whole-file lock and the refusal of a file that
// another process has open, attribute bits are synthesised and both path
// separators are accepted.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/posix_cache_room.h"
#include "platform/posix_deferred_close.h"
#include "platform/posix_open_elsewhere.h"

namespace halvint {
namespace {

std::string Native(const char* path) { return WithSeparators(path, '/'); }

// Repeats a transfer until n bytes have moved, the file ends (a step that
// moves nothing) or a call fails; an interrupted call is repeated.
// step(done) moves what is left after the first done bytes.
template <typename Step>
bool Repeat(std::uint32_t n, std::uint32_t* transferred, Step step) {
  std::uint32_t total = 0;
  while (total < n) {
    ssize_t moved = step(total);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) {
      *transferred = total;
      return false;
    }
    if (moved == 0) break;
    total += static_cast<std::uint32_t>(moved);
  }
  *transferred = total;
  return true;
}

// The read-only mark is the absence of every write bit, as Wine shows it. Like
// Windows, it keeps writers out even when the process could write anyway (root).
bool ReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Opens without waiting: a FIFO without a writer, or a device, would hold an
// ordinary open up for good, and a lease another process holds would hold it
// up until broken. Such entries are refused by the caller's type check. The
// flag stays: reads and writes of a regular file ignore it.
int OpenWithoutWaiting(const std::string& path, int flags, mode_t mode = 0) {
  return ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
}

// How old a list of the files open elsewhere may be where no lease answers:
// none for a file about to be written in place; a second for a file about to
// be renamed over or removed, which a reader keeps whole whatever happens to
// its name, so that a batch of thousands pays for one list, not thousands.
enum class Look { kNow, kRecent };

// A file the patcher may have to itself: locked by nobody else, and open in
// no other process. Takes the lock. The search through the processes' open
// files is needed only when the lease does not settle it: it may be this
// process that has the file open twice.
bool TakeExclusively(int fd, const struct stat& st, Look look = Look::kNow) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  LeaseAnswer lease = AskForLease(fd);
  bool elsewhere = lease != LeaseAnswer::kOnlyHere &&
                   (lease == LeaseAnswer::kNoAnswer && look == Look::kRecent
                        ? RecentlyOpenInAnotherProcess(st.st_dev, st.st_ino)
                        : OpenInAnotherProcess(st.st_dev, st.st_ino));
  if (elsewhere) {
    errno = EBUSY;
    return false;
  }
  return true;
}

thread_local OpenRefusal lastRefusal = OpenRefusal::kNone;

OpenRefusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenRefusal::kMissing;
    case EACCES:
    case EPERM:
    case EROFS: return OpenRefusal::kAccessDenied;
    case EBUSY:
    case EWOULDBLOCK: return OpenRefusal::kSharingViolation;
    default: return OpenRefusal::kOther;
  }
}

FileHandle Refuse(OpenRefusal why, int fd = -1) {
  if (fd >= 0) ::close(fd);
  lastRefusal = why;
  return kInvalidFileHandle;
}

FileHandle OpenLocked(const char* path, int flags) {
  int fd = OpenWithoutWaiting(Native(path), flags);
  if (fd < 0) return Refuse(RefusalOf(errno));
  struct stat st;
  // Only a regular file: a directory is none, as on Windows without backup
  // semantics, and a FIFO, socket or device would never end or never hold still.
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(OpenRefusal::kOther, fd);
  if (writing && ReadOnly(st)) return Refuse(OpenRefusal::kAccessDenied, fd);
  if (!TakeExclusively(fd, st)) return Refuse(RefusalOf(errno), fd);
  lastRefusal = OpenRefusal::kNone;
  return fd;
}

// A look that changes nothing takes no lock and asks nobody to let go: a
// game under Wine keeps the file open for as long as it runs.
FileHandle OpenShared(const char* path) {
  int fd = OpenWithoutWaiting(Native(path), O_RDONLY);
  if (fd < 0) return kInvalidFileHandle;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFileHandle;
  }
  return fd;
}

// A directory entry's attributes and size, looked up beside the open
// directory rather than through its whole path again.
std::uint32_t AttributesOf(int directory, const char* name, std::int64_t* size) {
  *size = 0;
  struct stat st;
  if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  std::uint32_t link = 0;
  if (S_ISLNK(st.st_mode)) {
    link = kAttributeReparsePoint;
    if (::fstatat(directory, name, &st, 0) != 0) return link | kAttributeArchive;
  }
  if (!S_ISDIR(st.st_mode)) *size = static_cast<std::int64_t>(st.st_size);
  return link | (S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive) |
         (ReadOnly(st) ? std::uint32_t{kAttributeReadOnly} : 0u);
}

// The system's reason for a refused open, in the seam's words.
WriteAccess AccessOf(int error) {
  switch (error) {
    case EACCES: case EPERM: case EROFS: return WriteAccess::kDenied;
    case ENOENT: case ENOTDIR: return WriteAccess::kMissing;
    case ETXTBSY: case EWOULDBLOCK: return WriteAccess::kHeld;
    default: return WriteAccess::kFailed;
  }
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that flag: a second name that cannot replace, then
  // the first one dropped. A folder has no second names; it moves where
  // nothing is in its way.
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Windows neither renames, replaces nor deletes a file that somebody has open
// without sharing; here that is a file under somebody's lock. A claim is that
// lock, taken on the name's file and kept until the name has changed. No claim
// (-1) where nothing can be opened under the name.
constexpr int kHeld = -2;

int Claim(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, st) == 0 && TakeExclusively(fd, *st, Look::kRecent)) return fd;
  ::close(fd);
  return kHeld;
}

void Release(int claim) {
  if (claim >= 0) ::close(claim);
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadOnly(st);
}

struct Search {
  DIR* dir;
};

bool NextEntry(Search* search, DirectoryEntry* entry) {
  while (dirent* d = ::readdir(search->dir)) {
    std::size_t length = std::strlen(d->d_name);
    if (length >= sizeof entry->name) continue;  // Win32 has no such names either
    std::memcpy(entry->name, d->d_name, length + 1);
    entry->attributes = AttributesOf(::dirfd(search->dir), d->d_name, &entry->size);
    return true;
  }
  return false;
}

static_assert(sizeof(off_t) == 8, "the seam's offsets are 64-bit");

class PosixFileSystem final : public FileSystem {
 public:
  FileHandle OpenExclusiveRead(const char* path) override { return OpenLocked(path, O_RDONLY); }
  FileHandle OpenExclusiveReadWrite(const char* path) override { return OpenLocked(path, O_RDWR); }
  FileHandle OpenSharedRead(const char* path) override { return OpenShared(path); }
  OpenRefusal LastOpenRefusal() override { return lastRefusal; }
  bool CallableFromThreads() override { return true; }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    if (offset < 0) return -1;
    off_t reached = ::lseek(static_cast<int>(h), static_cast<off_t>(offset), SEEK_SET);
    return reached < 0 ? -1 : static_cast<std::int64_t>(reached);
  }
  bool Read(FileHandle h, void* buffer, std::uint32_t n, std::uint32_t* transferred) override {
    char* at = static_cast<char*>(buffer);
    return Repeat(n, transferred, [&](std::uint32_t done) { return ::read(static_cast<int>(h), at + done, n - done); });
  }
  bool ReadAtInto(FileHandle h, std::int64_t offset, void* first, std::uint32_t firstSize, void* second,
                  std::uint32_t secondSize, std::uint32_t* transferred) override {
    *transferred = 0;
    if (offset < 0 || firstSize > std::numeric_limits<std::uint32_t>::max() - secondSize) return false;
    return Repeat(firstSize + secondSize, transferred, [&](std::uint32_t done) {
      struct iovec parts[2];
      int count = 0;
      if (done < firstSize) parts[count++] = {static_cast<char*>(first) + done, firstSize - done};
      std::uint32_t intoSecond = done > firstSize ? done - firstSize : 0;
      if (secondSize > 0) parts[count++] = {static_cast<char*>(second) + intoSecond, secondSize - intoSecond};
      return ::preadv(static_cast<int>(h), parts, count, static_cast<off_t>(offset) + done);
    });
  }
  bool Write(FileHandle h, const void* buffer, std::uint32_t n, std::uint32_t* transferred) override {
    const char* at = static_cast<const char*>(buffer);
    return Repeat(n, transferred, [&](std::uint32_t done) {
      ssize_t put = ::write(static_cast<int>(h), at + done, n - done);
      if (put == 0) errno = EIO;  // a write that takes nothing would never end: a failure
      return put == 0 ? -1 : put;
    });
  }
  // The contents and what reading them needs (the length, the blocks), not
  // the times: no journal commit where a file was only overwritten in place.
  bool Flush(FileHandle h) override { return ::fdatasync(static_cast<int>(h)) == 0; }
  void StartWriteBack(FileHandle h, std::int64_t offset, std::int64_t length) override {
    if (offset < 0 || length <= 0) return;
    // Started, never waited for: the writer's own flush still waits for
    // everything, so a flush of each window here would only add journal
    // commits.
    ::sync_file_range(static_cast<int>(h), offset, length, SYNC_FILE_RANGE_WRITE);
  }
  void DropFromCache(FileHandle h, std::int64_t offset, std::int64_t length) override {
    if (offset >= 0 && length > 0) ::posix_fadvise(static_cast<int>(h), offset, length, POSIX_FADV_DONTNEED);
  }
  void Close(FileHandle h) override {
    ::close(static_cast<int>(h));
  }
  std::int64_t FileSize(FileHandle h) override {
    struct stat st;
    return ::fstat(static_cast<int>(h), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  bool SetFileEnd(FileHandle h, std::int64_t length) override {
    return length >= 0 && ::ftruncate(static_cast<int>(h), static_cast<off_t>(length)) == 0;
  }

  bool SetAttributesNormal(const char* path) override {
    struct stat st;
    std::string p = Native(path);
    if (::lstat(p.c_str(), &st) != 0) return false;
    // The marks are the entry's own, as SetFileAttributesA sets a link's and
    // not its target's; a link has no mode of its own to clear.
    if (S_ISLNK(st.st_mode)) return true;
    return ::fchmodat(AT_FDCWD, p.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0 ||
           (errno == ENOTSUP && ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0);
  }

  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    int in = OpenWithoutWaiting(Native(from), O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    // A file someone holds exclusively is not read, as CopyFileA meets a sharing violation.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(in, LOCK_SH | LOCK_NB) != 0) {
      ::close(in);
      return false;
    }
    std::string target = Native(to);
    struct stat existing;
    // Windows refuses to replace a read-only file, whoever asks.
    if (!failIfExists && ::stat(target.c_str(), &existing) == 0 && ReadOnly(existing)) {
      ::close(in);
      return false;
    }
    // A new copy keeps the source's permissions, so a read-only file stays read-only.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    int out = OpenWithoutWaiting(target, flags, st.st_mode & 0777);
    if (out < 0) {
      ::close(in);
      return false;
    }
    // Truncate only once the destination is ours: a held file, or the source
    // itself named twice, stays intact. A file this open created is ours
    // already, and empty.
    struct stat destination;
    if (!failIfExists && (::fstat(out, &destination) != 0 || !S_ISREG(destination.st_mode) ||
                          !TakeExclusively(out, destination) || ::ftruncate(out, 0) != 0)) {
      ::close(in);
      ::close(out);
      return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
      ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      std::uint32_t put = 0;
      if (!Write(out, buffer, static_cast<std::uint32_t>(got), &put)) {
        ok = false;
        break;
      }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
  }

  bool RenameFile(const char* from, const char* to, bool failIfExists) override {
    std::string source = Native(from);
    std::string destination = Native(to);
    struct stat moved, existing;
    int sourceClaim = Claim(source, &moved);
    if (sourceClaim == kHeld) return false;
    int destinationClaim = Claim(destination, &existing);
    // MoveFileExA replaces no read-only file, even one nobody may open.
    bool readOnly = destinationClaim >= 0 ? ReadOnly(existing)
                                          : destinationClaim == -1 && errno != ENOENT && IsReadOnlyFile(destination);
    if (destinationClaim == kHeld || (!failIfExists && readOnly)) {
      Release(destinationClaim);
      Release(sourceClaim);
      return false;
    }
    bool renamed = failIfExists ? RenameWithoutReplacing(source, destination)
                                : ::rename(source.c_str(), destination.c_str()) == 0;
    // The claim is now the replaced file's last descriptor; its close frees
    // it, unless the file has another name (a receipt's kept copy), which
    // must not stay claimed while a take-back renames it back.
    if (renamed && destinationClaim >= 0 && existing.st_nlink <= 1)
      DeferredClose::Close(destinationClaim);
    else
      Release(destinationClaim);
    Release(sourceClaim);
    return renamed;
  }
  // A rename is durable only once its folder's entry list is on the disk.
  bool FlushFolder(const char* folder) override {
    std::string directory = Native(folder);
    if (directory.empty()) directory = ".";
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }
  // A descriptor open for reading flushes as well, so a read-only file needs no
  // change of its mode.
  bool FlushFile(const char* path) override {
    int fd = OpenWithoutWaiting(Native(path), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
  }
  // One syncfs for each file system the files lie on: it costs about what a
  // single fsync does, where an fsync for each file would commit the
  // journal once per file.
  bool FlushFiles(const char* const* paths, std::size_t count) override {
    std::vector<dev_t> flushed;
    std::string lastFolder;
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
      // A file lies on its folder's file system; asked once for a run of
      // files in one folder.
      std::string path = Native(paths[i]);
      std::size_t slash = FolderLength(path.c_str());
      std::string folder = slash == 0 ? "." : path.substr(0, slash);
      if (i > 0 && folder == lastFolder) continue;
      lastFolder = folder;
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        ok = false;
      } else if (std::find(flushed.begin(), flushed.end(), st.st_dev) == flushed.end()) {
        if (::syncfs(fd) == 0)
          flushed.push_back(st.st_dev);
        else
          ok = false;
      }
      if (fd >= 0) ::close(fd);
    }
    return ok;
  }
  bool RemoveFile(const char* path) override {
    std::string p = Native(path);
    // DeleteFileA removes no read-only file.
    if (IsReadOnlyFile(p)) return false;
    struct stat st;
    int claim = Claim(p, &st);
    if (claim == kHeld) return false;
    bool removed = ::unlink(p.c_str()) == 0;
    Release(claim);
    return removed;
  }

  FindHandle FindFirst(const char* pattern, DirectoryEntry* entry) override {
    std::string p = Native(pattern);
    std::size_t slash = FolderLength(p.c_str());
    std::string directory = p.substr(0, slash);
    std::string mask = p.substr(slash);
    if (mask != "*") return kInvalidFindHandle;  // the patcher only ever lists whole directories
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return kInvalidFindHandle;
    auto* search = new Search{dir};
    if (!NextEntry(search, entry)) {
      FindClose(reinterpret_cast<FindHandle>(search));
      return kInvalidFindHandle;
    }
    return reinterpret_cast<FindHandle>(search);
  }
  bool FindNext(FindHandle search, DirectoryEntry* entry) override {
    return NextEntry(reinterpret_cast<Search*>(search), entry);
  }
  void FindClose(FindHandle search) override {
    auto* s = reinterpret_cast<Search*>(search);
    ::closedir(s->dir);
    delete s;
  }
  bool Exists(const char* path) override {
    std::string p = Native(path);
    // FindFirstFileA finds nothing for a name that ends in a separator.
    if (p.empty() || EndsWithSeparator(p.c_str())) return false;
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  }
  // Open as OpenLocked opens, without the search through other processes:
  // a held file is no question of permission.
  WriteAccess ProbeOpenForWriting(const char* path) override {
    int fd = OpenWithoutWaiting(Native(path), O_RDWR);
    if (fd < 0) return AccessOf(errno);
    struct stat st;
    WriteAccess access = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ? WriteAccess::kFailed
                         : ReadOnly(st)                                ? WriteAccess::kDenied
                         : ::flock(fd, LOCK_EX | LOCK_NB) != 0         ? WriteAccess::kHeld
                                                                       : WriteAccess::kGranted;
    ::close(fd);
    return access;
  }
  WriteAccess ProbeNewFile(const char* path) override {
    std::string p = Native(path);
    int fd = OpenWithoutWaiting(p, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return AccessOf(errno);
    ::close(fd);
    ::unlink(p.c_str());
    return WriteAccess::kGranted;
  }
  bool FreeSpace(const char* folder, VolumeSpace* space) override {
    std::string p = Native(folder);
    if (p.empty()) p = ".";
    struct statvfs vfs;
    struct stat st;
    if (::statvfs(p.c_str(), &vfs) != 0 || ::stat(p.c_str(), &st) != 0) return false;
    space->volume = static_cast<std::uint64_t>(st.st_dev);
    space->unit = vfs.f_frsize > 0 ? static_cast<std::int64_t>(vfs.f_frsize) : 1;
    space->freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * space->unit;
    return true;
  }
  std::int64_t CacheRoom() override { return PosixCacheRoom(); }
  // The current directory, a slash, and the path without a leading ".\" or "./".
  bool FullPath(const char* path, char* out, std::uint32_t size) override {
    std::string p = Native(path);
    if (IsPathSeparator(p[0])) return FileSystem::FullPath(p.c_str(), out, size);
    while (p.size() >= 2 && p[0] == '.' && IsPathSeparator(p[1])) p.erase(0, 2);
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return false;
    std::string full = here;
    if (!EndsWithSeparator(full.c_str())) full += '/';
    return FileSystem::FullPath((full + p).c_str(), out, size);
  }
  FileHandle CreateNewFile(const char* path) override {
    int fd = OpenWithoutWaiting(Native(path), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return kInvalidFileHandle;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return kInvalidFileHandle;
    }
    return fd;
  }
  bool CreateFolder(const char* path) override { return ::mkdir(Native(path).c_str(), 0777) == 0; }
  bool RemoveFolder(const char* path) override { return ::rmdir(Native(path).c_str()) == 0; }
  bool LinkFile(const char* existing, const char* newName) override {
    return ::link(Native(existing).c_str(), Native(newName).c_str()) == 0;
  }
};

}  // namespace

FileSystem& NativeFiles() {
  static PosixFileSystem files;
  return files;
}

}  // namespace halvint
