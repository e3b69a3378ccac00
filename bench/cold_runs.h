// Runs of a command on cold files: files that are not in the page cache, as
// a patch unpacked yesterday, copied from a USB stick, or a game on a disk
// that nothing has read since the machine started. Each run is timed, and
// its read requests to the disk are counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvint::bench {

struct ColdRun {
  double seconds = 0;
  std::uint64_t readRequests = 0;
  bool ok = false;
};

class ColdRunner {
 public:
  // work: a folder on the disk the runs read from.
  explicit ColdRunner(const std::filesystem::path& work);
  ~ColdRunner();
  ColdRunner(const ColdRunner&) = delete;
  ColdRunner& operator=(const ColdRunner&) = delete;

  // Flushes the files and drops them from the page cache
  // (posix_fadvise(POSIX_FADV_DONTNEED)), then runs argv in cwd, with its
  // output thrown away, inside a memory cgroup of memoryLimit bytes where
  // that is not 0. The programs themselves stay cached: only data is counted.
  ColdRun Run(const std::vector<std::string>& argv, const std::vector<std::filesystem::path>& cold,
              std::uint64_t memoryLimit = 0, const std::filesystem::path& cwd = {});
  // Whether Run can limit memory (root, and a memory cgroup).
  bool CanLimitMemory() const { return !memoryRoot_.empty(); }
  // How requests are counted, the device's read_ahead_kb, the cgroup version
  // and whether swap is on: the lines that go beside the figures.
  std::string Describe() const;

 private:
  std::uint64_t ReadRequests() const;
  std::uint64_t DeviceReads() const;
  bool GroupCountsReads(const std::filesystem::path& work);

  int cgroupVersion_ = 0;          // 0: none usable
  std::filesystem::path ioGroup_;  // the runs' own cgroup for counting, or empty
  std::filesystem::path memoryRoot_;
  std::filesystem::path memoryGroup_;
  std::filesystem::path deviceStat_;  // /sys/dev/block/M:m/stat of the work folder
  std::string device_;
  bool swapOn_ = false;
  bool countInGroup_ = false;  // whether the cgroup's own counters are read
};

}  // namespace halvint::bench
