#include "platform/posix_cache_room.h"

#include <fstream>
#include <sstream>
#include <string>

namespace halvint {
namespace {

// "MemAvailable:  123456 kB" of /proc/meminfo.
std::int64_t MemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::int64_t kib = 0;
  std::string unit;
  while (in >> name >> kib >> unit)
    if (name == "MemAvailable:") return kib * 1024;
  return -1;
}

// A limit file's value; -1 for none ("max", or v1's near-2^63 "unlimited").
std::int64_t LimitIn(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return -1;
  try {
    unsigned long long value = std::stoull(text);
    return value >= (1ULL << 62) ? -1 : static_cast<std::int64_t>(value);
  } catch (...) {
    return -1;
  }
}

// The tightest memory limit among the process's control groups: lines of
// /proc/self/cgroup are "id:controllers:path"; v2's have no controllers.
std::int64_t ControlGroupLimit() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  std::int64_t limit = -1;
  auto take = [&](std::int64_t value) {
    if (value >= 0 && (limit < 0 || value < limit)) limit = value;
  };
  while (std::getline(in, line)) {
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(LimitIn("/sys/fs/cgroup" + path + "/memory.max"));
      continue;
    }
    std::stringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ','))
      if (name == "memory") take(LimitIn("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
  }
  return limit;
}

}  // namespace

std::int64_t PosixCacheRoom() {
  std::int64_t room = MemAvailable();
  std::int64_t limit = ControlGroupLimit();
  if (limit >= 0 && (room < 0 || limit < room)) room = limit;
  return room;
}

}  // namespace halvint
