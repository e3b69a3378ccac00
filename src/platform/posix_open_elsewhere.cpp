#include "platform/posix_open_elsewhere.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace halvint {
namespace {

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Whether one process's descriptor table holds the file. A process whose
// table cannot be read (another user's, or one that has just ended) holds
// nothing that can be seen.
bool ProcessHolds(int procFd, const char* pid, dev_t device, ino_t inode) {
  char path[64];
  std::snprintf(path, sizeof path, "%s/fd", pid);
  int fdDirectory = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDirectory < 0) return false;
  DIR* descriptors = ::fdopendir(fdDirectory);
  if (!descriptors) {
    ::close(fdDirectory);
    return false;
  }
  bool holds = false;
  while (dirent* d = ::readdir(descriptors)) {
    if (d->d_name[0] == '.') continue;
    struct stat st;
    // The entry is a link to the open file; stat follows it to that file.
    if (::fstatat(fdDirectory, d->d_name, &st, 0) == 0 && st.st_ino == inode && st.st_dev == device) {
      holds = true;
      break;
    }
  }
  ::closedir(descriptors);
  return holds;
}

}  // namespace

bool OpenInAnotherProcess(dev_t device, ino_t inode) {
  int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return false;
  DIR* processes = ::fdopendir(procFd);
  if (!processes) {
    ::close(procFd);
    return false;
  }
  char self[32];
  std::snprintf(self, sizeof self, "%ld", static_cast<long>(::getpid()));
  bool held = false;
  while (dirent* d = ::readdir(processes)) {
    if (!IsProcessId(d->d_name) || std::strcmp(d->d_name, self) == 0) continue;
    if (ProcessHolds(procFd, d->d_name, device, inode)) {
      held = true;
      break;
    }
  }
  ::closedir(processes);
  return held;
}

}  // namespace halvint
