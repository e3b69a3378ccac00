#include "platform/posix_open_elsewhere.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace halvint {
namespace {

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Calls seen(st) for each file open in another process that this user may
// see, until it returns true; whether it did. A process whose table cannot be
// read (another user's, or one that has just ended) holds nothing that can be
// seen.
template <typename Seen>
bool AnyOpenElsewhere(Seen seen) {
  int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return false;
  DIR* processes = ::fdopendir(procFd);
  if (!processes) {
    ::close(procFd);
    return false;
  }
  char self[32];
  std::snprintf(self, sizeof self, "%ld", static_cast<long>(::getpid()));
  bool found = false;
  while (!found) {
    dirent* p = ::readdir(processes);
    if (p == nullptr) break;
    if (!IsProcessId(p->d_name) || std::strcmp(p->d_name, self) == 0) continue;
    char path[sizeof p->d_name + 4];
    std::snprintf(path, sizeof path, "%s/fd", p->d_name);
    int fdDirectory = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0) continue;
    DIR* descriptors = ::fdopendir(fdDirectory);
    if (!descriptors) {
      ::close(fdDirectory);
      continue;
    }
    while (dirent* d = ::readdir(descriptors)) {
      if (d->d_name[0] == '.') continue;
      struct stat st;
      // The entry is a link to the open file; stat follows it to that file.
      if (::fstatat(fdDirectory, d->d_name, &st, 0) == 0 && seen(st)) {
        found = true;
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return found;
}

using FileId = std::pair<dev_t, ino_t>;

// The files open elsewhere, as last listed, and when.
struct Listing {
  std::mutex mutex;
  std::vector<FileId> files;
  std::chrono::steady_clock::time_point taken;
  bool valid = false;
};

constexpr std::chrono::seconds kListingLife{1};

}  // namespace

bool OpenInAnotherProcess(dev_t device, ino_t inode) {
  return AnyOpenElsewhere([&](const struct stat& st) { return st.st_ino == inode && st.st_dev == device; });
}

bool RecentlyOpenInAnotherProcess(dev_t device, ino_t inode) {
  static Listing* listing = new Listing;
  try {
    std::lock_guard<std::mutex> lock(listing->mutex);
    auto now = std::chrono::steady_clock::now();
    if (!listing->valid || now - listing->taken > kListingLife) {
      listing->valid = false;
      listing->files.clear();
      AnyOpenElsewhere([&](const struct stat& st) {
        listing->files.emplace_back(st.st_dev, st.st_ino);
        return false;
      });
      std::sort(listing->files.begin(), listing->files.end());
      listing->taken = std::chrono::steady_clock::now();
      listing->valid = true;
    }
    if (!std::binary_search(listing->files.begin(), listing->files.end(), FileId(device, inode))) return false;
  } catch (const std::bad_alloc&) {
    listing->valid = false;
  }
  // Listed, or no list: only a search now tells a holder that has let go since.
  return OpenInAnotherProcess(device, inode);
}

}  // namespace halvint
