#include "baseline_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace halvint::bench {
namespace {

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadAt(int fd, std::int64_t offset, void* out, std::size_t n) {
  return ::pread(fd, out, n, offset) == static_cast<ssize_t>(n);
}

struct Entry {
  std::array<std::uint8_t, 16> key;
  std::uint32_t offset;
};

}  // namespace

std::int64_t BaselineScan(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return -1;
  std::uint8_t head[48];
  std::int64_t count = -1;
  if (ReadAt(fd, 0, head, 48)) {
    std::int64_t at = static_cast<std::int32_t>(U32(head + 24));
    std::uint8_t block[12];
    if (at > 0 && ReadAt(fd, at, block, 12)) count = static_cast<std::int32_t>(U32(block + 8));
    if (count > 0) {
      constexpr std::int64_t kBuffer = 1 << 20;
      std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBuffer]);
      std::int64_t start = 0, filled = 0, offset = at + 12;
      std::vector<Entry> keys;
      keys.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 25)));
      for (std::int64_t i = 0; i < count; ++i) {
        if (offset < start || offset + 32 > start + filled) {
          ssize_t got = ::pread(fd, buffer.get(), kBuffer, offset);
          start = offset;
          filled = got < 0 ? 0 : got;
          if (filled < 32) break;
        }
        const std::uint8_t* h = buffer.get() + (offset - start);
        std::int32_t length = static_cast<std::int32_t>(U32(h + 28));
        if (U32(h) != 0x13108019 || length <= 0) break;
        Entry e;
        std::memcpy(e.key.data(), h + 4, 16);
        e.offset = static_cast<std::uint32_t>(offset);
        keys.push_back(e);
        offset += 32 + static_cast<std::int64_t>(length);
      }
      std::sort(keys.begin(), keys.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
      count = static_cast<std::int64_t>(keys.size());
    }
  }
  ::close(fd);
  return count;
}

}  // namespace halvint::bench
