#include "patch/temporary_name.h"

#include <chrono>
#include <cstring>
#include <random>

namespace halvint {
namespace {

constexpr char kPrefix[] = "~hv";
constexpr char kExtension[] = ".tmp";
constexpr int kDigits = 16;

// A 16-bit check over the name's 48-bit serial; one in 65,536 names of the
// same shape made by someone else passes it.
std::uint32_t Check(std::uint64_t serial) {
  std::uint64_t x = (serial ^ 0x68616c76696e74ULL) * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 32;
  return static_cast<std::uint32_t>(x & 0xFFFF);
}

std::uint64_t RandomStart() {
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) | device();
  } catch (...) {
    // No source of randomness: the clock alone still differs between runs.
  }
  return seed;
}

}  // namespace

TemporaryNamer::TemporaryNamer() : next_(RandomStart()) {}

void TemporaryNamer::Next(char* out) {
  std::uint64_t serial = next_++ & 0xFFFFFFFFFFFFULL;
  std::uint64_t value = serial << 16 | Check(serial);
  std::memcpy(out, kPrefix, 3);
  for (int i = kDigits - 1; i >= 0; --i, value >>= 4) out[3 + i] = "0123456789abcdef"[value & 0xF];
  std::memcpy(out + 3 + kDigits, kExtension, sizeof kExtension);
}

bool IsTemporaryName(const char* name) {
  if (std::strlen(name) != static_cast<std::size_t>(kTemporaryNameLength)) return false;
  if (std::strncmp(name, kPrefix, 3) != 0 || std::strcmp(name + 3 + kDigits, kExtension) != 0) return false;
  std::uint64_t value = 0;
  for (int i = 0; i < kDigits; ++i) {
    char c = name[3 + i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return Check(value >> 16) == (value & 0xFFFF);
}

}  // namespace halvint
