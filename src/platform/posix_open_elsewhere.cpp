#include "platform/posix_open_elsewhere.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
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

// Calls seen(pid, st) for each file open in another process that this user may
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
      if (::fstatat(fdDirectory, d->d_name, &st, 0) == 0 && seen(static_cast<pid_t>(std::atol(p->d_name)), st)) {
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

// The whole of a small file below /proc; empty when it cannot be read.
std::string ReadProcFile(pid_t pid, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/%s", static_cast<long>(pid), name);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[512];
  ssize_t got;
  while (text.size() < 4096 && (got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

}  // namespace

LeaseAnswer AskForLease(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return LeaseAnswer::kOnlyHere;
  }
  // Otherwise no lease can be had at all: a file of another owner, a file
  // system without leases, leases switched off.
  return errno == EAGAIN || errno == EBUSY ? LeaseAnswer::kOpenElsewhere : LeaseAnswer::kNoAnswer;
}

std::vector<pid_t> ProcessesHolding(dev_t device, ino_t inode) {
  std::vector<pid_t> holders;
  try {
    AnyOpenElsewhere([&](pid_t pid, const struct stat& st) {
      if (st.st_ino == inode && st.st_dev == device && (holders.empty() || holders.back() != pid))
        holders.push_back(pid);
      return false;
    });
  } catch (const std::bad_alloc&) {
  }
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  return holders;
}

std::string ProcessName(pid_t pid) {
  // The first word of the command line, without its folder: Wine writes the
  // Windows path there ("C:\Games\Zandrel.exe"), and the short name is
  // cut at 15 characters.
  std::string commandLine = ReadProcFile(pid, "cmdline");
  std::string program = commandLine.substr(0, commandLine.find('\0'));
  std::size_t slash = program.find_last_of("/\\");
  if (slash != std::string::npos) program.erase(0, slash + 1);
  if (!program.empty()) return program;
  std::string shortName = ReadProcFile(pid, "comm");
  while (!shortName.empty() && shortName.back() == '\n') shortName.pop_back();
  return shortName;
}

bool OpenInAnotherProcess(dev_t device, ino_t inode) {
  return AnyOpenElsewhere([&](pid_t, const struct stat& st) { return st.st_ino == inode && st.st_dev == device; });
}

bool RecentlyOpenInAnotherProcess(dev_t device, ino_t inode) {
  static Listing* listing = new Listing;
  try {
    std::lock_guard<std::mutex> lock(listing->mutex);
    auto now = std::chrono::steady_clock::now();
    if (!listing->valid || now - listing->taken > kListingLife) {
      listing->valid = false;
      listing->files.clear();
      AnyOpenElsewhere([&](pid_t, const struct stat& st) {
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
