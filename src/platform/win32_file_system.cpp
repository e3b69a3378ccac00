// Win32 backend: each operation of the seam as the Win32 calls that make it.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace halvint {
namespace {

HANDLE ToHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
FileHandle FromHandle(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kInvalidFileHandle : reinterpret_cast<FileHandle>(h);
}

void Fill(const WIN32_FIND_DATAA& data, DirectoryEntry* entry) {
  std::memcpy(entry->name, data.cFileName, sizeof entry->name);
  entry->name[sizeof entry->name - 1] = '\0';
  entry->attributes = data.dwFileAttributes;
  entry->size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? 0
                    : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The system's reason for a refused open, in the seam's words.
WriteAccess AccessOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return WriteAccess::kDenied;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return WriteAccess::kMissing;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return WriteAccess::kHeld;
    default: return WriteAccess::kFailed;
  }
}

// Windows writes no read-only file; Wine run as root would, through the Unix
// permissions beneath it. The check keeps both to the Windows rule.
// CopyFileA refuses to replace a hidden or read-only file; a rename that
// stands in for it refuses the same.
bool IsReadOnlyOrHidden(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
    return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool IsReadOnly(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

thread_local OpenRefusal lastRefusal = OpenRefusal::kNone;

// The open's handle, its failure told in the backend's own terms.
FileHandle Opened(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) {
    lastRefusal = OpenRefusal::kNone;
    return FromHandle(h);
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: lastRefusal = OpenRefusal::kMissing; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: lastRefusal = OpenRefusal::kAccessDenied; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: lastRefusal = OpenRefusal::kSharingViolation; break;
    default: lastRefusal = OpenRefusal::kOther; break;
  }
  return kInvalidFileHandle;
}

class Win32FileSystem final : public FileSystem {
 public:
  FileHandle OpenExclusiveRead(const char* path) override {
    return Opened(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  FileHandle OpenExclusiveReadWrite(const char* path) override {
    if (IsReadOnly(path)) return Opened(INVALID_HANDLE_VALUE);
    return Opened(CreateFileA(path, GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  FileHandle OpenSharedRead(const char* path) override {
    return FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  }
  OpenRefusal LastOpenRefusal() override { return lastRefusal; }
  bool CallableFromThreads() override { return true; }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    LARGE_INTEGER to;
    LARGE_INTEGER reached;
    to.QuadPart = offset;
    if (offset < 0 || !SetFilePointerEx(ToHandle(h), to, &reached, FILE_BEGIN)) return -1;
    return static_cast<std::int64_t>(reached.QuadPart);
  }
  bool Read(FileHandle h, void* buffer, std::uint32_t n, std::uint32_t* transferred) override {
    DWORD got = 0;
    BOOL ok = ReadFile(ToHandle(h), buffer, n, &got, nullptr);
    *transferred = got;
    return ok != FALSE;
  }
  bool Write(FileHandle h, const void* buffer, std::uint32_t n, std::uint32_t* transferred) override {
    DWORD put = 0;
    BOOL ok = WriteFile(ToHandle(h), buffer, n, &put, nullptr);
    *transferred = put;
    return ok != FALSE;
  }
  bool Flush(FileHandle h) override { return FlushFileBuffers(ToHandle(h)) != FALSE; }
  // Only a handle that may write flushes, and none opens a read-only file:
  // the mark is lifted for the flush and put back.
  bool FlushFile(const char* path) override {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    bool marked = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (marked && !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != FALSE;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (marked && !SetFileAttributesA(path, attributes)) ok = false;
    return ok;
  }
  void Close(FileHandle h) override { CloseHandle(ToHandle(h)); }
  std::int64_t FileSize(FileHandle h) override {
    LARGE_INTEGER size;
    return GetFileSizeEx(ToHandle(h), &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
  }
  bool SetFileEnd(FileHandle h, std::int64_t length) override {
    LARGE_INTEGER to;
    to.QuadPart = length;
    if (length < 0 || !SetFilePointerEx(ToHandle(h), to, nullptr, FILE_BEGIN)) return false;
    return SetEndOfFile(ToHandle(h)) != FALSE;
  }
  bool SetAttributesNormal(const char* path) override {
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != FALSE;
  }
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    if (!failIfExists && IsReadOnlyOrHidden(to)) return false;
    return CopyFileA(from, to, failIfExists ? TRUE : FALSE) != FALSE;
  }
  bool RenameFile(const char* from, const char* to, bool failIfExists) override {
    if (!failIfExists && IsReadOnlyOrHidden(to)) return false;
    DWORD flags = MOVEFILE_WRITE_THROUGH | (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING);
    return MoveFileExA(from, to, flags) != FALSE;
  }
  bool RemoveFile(const char* path) override { return DeleteFileA(path) != FALSE; }
  FindHandle FindFirst(const char* pattern, DirectoryEntry* entry) override {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return kInvalidFindHandle;
    Fill(data, entry);
    return reinterpret_cast<FindHandle>(search);
  }
  bool FindNext(FindHandle search, DirectoryEntry* entry) override {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(reinterpret_cast<HANDLE>(search), &data)) return false;
    Fill(data, entry);
    return true;
  }
  void FindClose(FindHandle search) override { ::FindClose(reinterpret_cast<HANDLE>(search)); }
  bool Exists(const char* path) override {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
  }
  bool FullPath(const char* path, char* out, std::uint32_t size) override {
    DWORD n = GetFullPathNameA(path, size, out, nullptr);
    return n > 0 && n < size;
  }
  FileHandle CreateNewFile(const char* path) override {
    return FromHandle(
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool CreateFolder(const char* path) override { return CreateDirectoryA(path, nullptr) != FALSE; }
  bool RemoveFolder(const char* path) override { return RemoveDirectoryA(path) != FALSE; }
  bool LinkFile(const char* existing, const char* newName) override {
    return CreateHardLinkA(newName, existing, nullptr) != FALSE;
  }
  bool SetHidden(const char* path) override {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return SetFileAttributesA(path, attributes | FILE_ATTRIBUTE_HIDDEN) != FALSE;
  }
  WriteAccess ProbeOpenForWriting(const char* path) override {
    if (IsReadOnly(path)) return WriteAccess::kDenied;
    HANDLE h = CreateFileA(path, GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return AccessOf(GetLastError());
    CloseHandle(h);
    return WriteAccess::kGranted;
  }
  WriteAccess ProbeNewFile(const char* path) override {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return AccessOf(GetLastError());
    CloseHandle(h);
    return WriteAccess::kGranted;
  }
  bool FreeSpace(const char* folder, VolumeSpace* space) override {
    char root[MAX_PATH];
    ULARGE_INTEGER available;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0, serial = 0;
    const char* at = folder[0] != '\0' ? folder : ".";
    if (!GetVolumePathNameA(at, root, sizeof root) || !GetDiskFreeSpaceExA(at, &available, nullptr, nullptr) ||
        !GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
      return false;
    GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    space->volume = serial;
    space->freeBytes = static_cast<std::int64_t>(available.QuadPart);
    space->unit = sectorsPerCluster * bytesPerSector > 0 ? static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector : 1;
    return true;
  }
  std::int64_t CacheRoom() override {
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) return -1;
    return static_cast<std::int64_t>(std::min<DWORDLONG>(memory.ullAvailPhys, 1ULL << 62));
  }
};

}  // namespace

FileSystem& NativeFiles() {
  static Win32FileSystem files;
  return files;
}

}  // namespace halvint
