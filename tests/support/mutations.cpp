#include "support/mutations.h"

#include <algorithm>

namespace halvint::test {

namespace {

std::uint32_t Boundary(const Bytes& b, std::size_t at, std::mt19937& random) {
  std::uint32_t old = at + 4 <= b.size() ? GetU32(b, at) : 0;
  switch (random() % 10) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 0xFFFFFFFF;
    case 3: return 0x7FFFFFFF;
    case 4: return 0x80000000;
    case 5: return old + 1;
    case 6: return old - 1;
    case 7: return static_cast<std::uint32_t>(b.size());
    case 8: return 0x7FFFFFFF - random() % 2000;
    default: return random() % 600;
  }
}

}  // namespace

Bytes Mutate(const Bytes& valid, const std::vector<std::size_t>& fields, std::mt19937& random) {
  Bytes b = valid;
  int changes = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < changes; ++i) {
    switch (random() % 8) {
      case 0:
        if (!b.empty()) b[random() % b.size()] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        if (!b.empty()) b[random() % b.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 2:
      case 3:
      case 4: {
        std::size_t at = fields[random() % fields.size()];
        if (at + 4 <= b.size()) SetU32(b, at, Boundary(b, at, random));
        break;
      }
      case 5:
        b.resize(b.empty() ? 0 : random() % b.size());
        break;
      case 6:
        for (std::uint32_t n = 1 + random() % 40; n > 0; --n) b.push_back(static_cast<std::uint8_t>(random()));
        break;
      default:
        if (b.size() > 64) {
          std::size_t n = 32 + random() % 32;
          std::size_t from = random() % (b.size() - n), to = random() % (b.size() - n);
          Bytes run(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
          std::copy(run.begin(), run.end(), b.begin() + static_cast<std::ptrdiff_t>(to));
        }
        break;
    }
  }
  return b;
}

}  // namespace halvint::test
