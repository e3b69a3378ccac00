#include "cold_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace halvint::bench {
namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Flushed first: only clean pages leave the cache.
void DropFromCache(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The sum of one field over the lines of a cgroup's I/O counters: "Read"
// lines of v1's blkio.throttle.io_serviced, rios= of v2's io.stat.
std::uint64_t SumReads(const std::string& text, int version) {
  std::uint64_t total = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string device, word;
    words >> device;
    if (version == 1) {
      std::uint64_t n = 0;
      if (words >> word >> n && word == "Read") total += n;
    } else {
      while (words >> word)
        if (word.rfind("rios=", 0) == 0) total += std::stoull(word.substr(5));
    }
  }
  return total;
}

}  // namespace

ColdRunner::ColdRunner(const fs::path& work) {
  struct ::stat st {};
  if (::stat(work.c_str(), &st) == 0) {
    fs::path block = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::error_code ec;
    fs::path real = fs::canonical(block, ec);
    if (!ec) {
      deviceStat_ = real / "stat";
      device_ = real.filename().string();
    }
  }
  // A line of headings, then one a swap area.
  std::istringstream swaps(ReadText("/proc/swaps"));
  std::string line;
  int lines = 0;
  while (std::getline(swaps, line)) lines += line.empty() ? 0 : 1;
  swapOn_ = lines > 1;
  if (::geteuid() != 0) return;
  const std::string name = "halvint-bench-" + std::to_string(::getpid());
  std::error_code ec;
  if (fs::exists("/sys/fs/cgroup/cgroup.controllers")) {
    WriteText("/sys/fs/cgroup/cgroup.subtree_control", "+io +memory");
    fs::path group = fs::path("/sys/fs/cgroup") / name;
    if (fs::create_directory(group, ec) && fs::exists(group / "io.stat") && fs::exists(group / "memory.max")) {
      cgroupVersion_ = 2;
      ioGroup_ = memoryGroup_ = group;
      memoryRoot_ = "/sys/fs/cgroup";
    }
  } else if (fs::exists("/sys/fs/cgroup/blkio") && fs::exists("/sys/fs/cgroup/memory")) {
    fs::path io = fs::path("/sys/fs/cgroup/blkio") / name, memory = fs::path("/sys/fs/cgroup/memory") / name;
    if (fs::create_directory(io, ec) && fs::create_directory(memory, ec)) {
      cgroupVersion_ = 1;
      ioGroup_ = io;
      memoryGroup_ = memory;
      memoryRoot_ = "/sys/fs/cgroup/memory";
    }
  }
  countInGroup_ = cgroupVersion_ != 0;
  if (countInGroup_ && !GroupCountsReads(work)) countInGroup_ = false;
}

// Some kernels keep v1's blkio counters only for devices with a throttle
// rule: a cold read of a file of its own in the group tells.
bool ColdRunner::GroupCountsReads(const fs::path& work) {
  const fs::path probe = work / "cold-probe.bin";
  {
    std::ofstream out(probe, std::ios::binary);
    std::string piece(1 << 20, 'x');
    out << piece;
  }
  const std::uint64_t before = ReadRequests();
  ColdRun run = Run({"cat", probe.string()}, {probe});
  std::error_code ec;
  fs::remove(probe, ec);
  return run.ok && ReadRequests() > before;
}

ColdRunner::~ColdRunner() {
  std::error_code ec;
  if (!ioGroup_.empty()) fs::remove(ioGroup_, ec);
  if (!memoryGroup_.empty() && memoryGroup_ != ioGroup_) fs::remove(memoryGroup_, ec);
}

std::uint64_t ColdRunner::ReadRequests() const {
  if (!countInGroup_) return DeviceReads();
  if (cgroupVersion_ == 1) return SumReads(ReadText(ioGroup_ / "blkio.throttle.io_serviced"), 1);
  if (cgroupVersion_ == 2) return SumReads(ReadText(ioGroup_ / "io.stat"), 2);
  return DeviceReads();
}

std::uint64_t ColdRunner::DeviceReads() const {
  std::istringstream fields(ReadText(deviceStat_));
  std::uint64_t reads = 0;
  fields >> reads;
  return reads;
}

ColdRun ColdRunner::Run(const std::vector<std::string>& argv, const std::vector<fs::path>& cold,
                        std::uint64_t memoryLimit, const fs::path& cwd) {
  ColdRun run;
  ::sync();
  for (const fs::path& path : cold) DropFromCache(path);
  const bool limited = memoryLimit > 0 && CanLimitMemory();
  if (limited) {
    if (cgroupVersion_ == 1) {
      WriteText(memoryGroup_ / "memory.limit_in_bytes", std::to_string(memoryLimit));
      if (swapOn_) WriteText(memoryGroup_ / "memory.memsw.limit_in_bytes", std::to_string(memoryLimit));
    } else {
      WriteText(memoryGroup_ / "memory.max", std::to_string(memoryLimit));
      WriteText(memoryGroup_ / "memory.swap.max", "0");
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::uint64_t before = ReadRequests();
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string self = std::to_string(::getpid());
    if (!ioGroup_.empty() && !WriteText(ioGroup_ / "cgroup.procs", self)) ::_exit(125);
    if (limited && memoryGroup_ != ioGroup_ && !WriteText(memoryGroup_ / "cgroup.procs", self)) ::_exit(125);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.readRequests = ReadRequests() - before;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (limited) {
    if (cgroupVersion_ == 1) {
      if (swapOn_) WriteText(memoryGroup_ / "memory.memsw.limit_in_bytes", "-1");
      WriteText(memoryGroup_ / "memory.limit_in_bytes", "-1");
    } else {
      WriteText(memoryGroup_ / "memory.max", "max");
    }
  }
  return run;
}

std::string ColdRunner::Describe() const {
  std::string readAhead = ReadText(deviceStat_.parent_path() / "queue" / "read_ahead_kb");
  if (readAhead.empty()) readAhead = ReadText(deviceStat_.parent_path().parent_path() / "queue" / "read_ahead_kb");
  while (!readAhead.empty() && readAhead.back() == '\n') readAhead.pop_back();
  std::string counted =
      !countInGroup_        ? "the device's stat (/sys/block/" + device_ + "/stat, reads completed), all processes: " +
                                  (cgroupVersion_ ? "this kernel's cgroup keeps no count" : "no cgroup (not root)")
      : cgroupVersion_ == 1 ? "the runs' own cgroup (v1 blkio.throttle.io_serviced, Read)"
                            : "the runs' own cgroup (v2 io.stat, rios)";
  return "- cold: each file flushed and dropped from the page cache with posix_fadvise(POSIX_FADV_DONTNEED) "
         "before each run; the programs stay cached\n"
         "- read requests: " + counted + "\n" +
         "- device " + device_ + ": read_ahead_kb " + (readAhead.empty() ? "unknown" : readAhead) +
         "; cgroup version " + (cgroupVersion_ ? std::to_string(cgroupVersion_) : std::string("none used")) +
         "; swap " + (swapOn_ ? "on" : "off") + "\n";
}

}  // namespace halvint::bench
