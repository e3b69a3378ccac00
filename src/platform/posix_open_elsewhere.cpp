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

#include "platform/path_text.h"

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
std::string ReadProcFile(pid_t pid, const char* name, std::size_t limit = 4096) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/%s", static_cast<long>(pid), name);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[512];
  ssize_t got;
  while (text.size() < limit && (got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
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

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first word of a process's command line.
std::string ProgramOf(pid_t pid) {
  std::string commandLine = ReadProcFile(pid, "cmdline");
  return commandLine.substr(0, commandLine.find('\0'));
}

// Wine puts the program there as it was named: a Windows path
// ("C:\Games\Zandrel.exe"), or the Unix path of an .exe given to wine.
bool IsWindowsProgram(const std::string& program) {
  bool windowsPath = program.size() > 3 && ((program[0] | 0x20) >= 'a' && (program[0] | 0x20) <= 'z') &&
                     program.compare(1, 2, ":\\") == 0;
  std::string end = program.size() > 4 ? program.substr(program.size() - 4) : std::string();
  for (char& c : end) c = LowerAscii(c);
  return windowsPath || end == ".exe";
}

bool InWindowsSystemFolder(const std::string& program) {
  const std::string folder = "c:\\windows\\";
  if (program.size() <= folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (LowerAscii(program[i]) != folder[i]) return false;
  return true;
}

// The prefix a Wine process runs in: its WINEPREFIX, else ~/.wine.
std::string PrefixOf(pid_t pid) {
  std::string environment = ReadProcFile(pid, "environ", 1 << 20);
  std::string prefix, home;
  for (std::size_t at = 0; at < environment.size();) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    std::string entry = environment.substr(at, end - at);
    if (entry.compare(0, 11, "WINEPREFIX=") == 0) prefix = entry.substr(11);
    if (entry.compare(0, 5, "HOME=") == 0) home = entry.substr(5);
    at = end + 1;
  }
  return prefix.empty() && !home.empty() ? JoinPath(home, ".wine", '/') : prefix;
}

}  // namespace

std::string ProcessName(pid_t pid) {
  // The first word of the command line, without its folder: Wine writes the
  // Windows path there ("C:\Games\Zandrel.exe"), and the short name is
  // cut at 15 characters.
  std::string program = ProgramOf(pid);
  program = NameOf(program, Utf8CharacterLength);
  if (!program.empty()) return program;
  std::string shortName = ReadProcFile(pid, "comm");
  while (!shortName.empty() && shortName.back() == '\n') shortName.pop_back();
  return shortName;
}

std::vector<pid_t> WindowsProgramsServedBy(pid_t server) {
  std::vector<pid_t> programs;
  // A Wine server works in a folder named after its prefix's device and
  // inode: ".../server-<device>-<inode>", both in hexadecimal.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%ld/cwd", static_cast<long>(server));
  char folder[4096];
  ssize_t length = ::readlink(link, folder, sizeof folder - 1);
  if (length <= 0) return programs;
  folder[length] = '\0';
  const char* name = LastSeparator(folder, Utf8CharacterLength);
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  if (!name || std::sscanf(name, "/server-%llx-%llx%c", &device, &inode, &rest) != 2) return programs;
  DIR* processes = ::opendir("/proc");
  if (!processes) return programs;
  try {
    while (dirent* p = ::readdir(processes)) {
      if (!IsProcessId(p->d_name)) continue;
      pid_t pid = static_cast<pid_t>(std::atol(p->d_name));
      if (pid == ::getpid()) continue;
      std::string program = ProgramOf(pid);
      if (!IsWindowsProgram(program) || InWindowsSystemFolder(program)) continue;
      struct stat st;
      std::string prefix = PrefixOf(pid);
      if (!prefix.empty() && ::stat(prefix.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
          static_cast<unsigned long long>(st.st_ino) == inode)
        programs.push_back(pid);
    }
  } catch (const std::bad_alloc&) {
  }
  ::closedir(processes);
  std::sort(programs.begin(), programs.end());
  return programs;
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
