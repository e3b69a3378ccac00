#include "patch/temporary_name.h"

#include <chrono>
#include <cstring>
#include <random>

namespace halvint {
namespace {

constexpr char kPrefix[] = "~hv";
constexpr char kExtension[] = ".tmp";
constexpr int kDigits = 16;
constexpr int kAffixes = 3 + 4;

// The last digits are a check over the others: 4 of 16 in the usual form,
// half of them in the shortest. Each length has check values of its own.
int CheckDigits(int digits) { return digits / 2 < 4 ? digits / 2 : 4; }

// A check over a name's serial and its number of digits; one in 65,536 names
// of the usual shape made by someone else passes it, one in 256 of the
// shortest.
std::uint32_t Check(std::uint64_t serial, int digits) {
  // The usual form's values are those of every earlier run, whose leftovers
  // a run still knows.
  serial |= static_cast<std::uint64_t>(kDigits - digits) << 56;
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

void TemporaryNamer::Next(char* out) { Next(out, kTemporaryNameLength); }

void TemporaryNamer::Next(char* out, int length) {
  const int digits = length - kAffixes;
  const int checkBits = 4 * CheckDigits(digits);
  const int serialBits = 4 * digits - checkBits;
  std::uint64_t serial = next_++ & ((std::uint64_t{1} << serialBits) - 1);
  std::uint64_t value = serial << checkBits | (Check(serial, digits) & ((1u << checkBits) - 1));
  std::memcpy(out, kPrefix, 3);
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[3 + i] = "0123456789abcdef"[value & 0xF];
  std::memcpy(out + 3 + digits, kExtension, sizeof kExtension);
}

bool IsTemporaryName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < static_cast<std::size_t>(kShortestTemporaryNameLength) ||
      length > static_cast<std::size_t>(kTemporaryNameLength))
    return false;
  const int digits = static_cast<int>(length) - kAffixes;
  if (std::strncmp(name, kPrefix, 3) != 0 || std::strcmp(name + 3 + digits, kExtension) != 0) return false;
  std::uint64_t value = 0;
  for (int i = 0; i < digits; ++i) {
    char c = name[3 + i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  const int checkBits = 4 * CheckDigits(digits);
  const std::uint32_t mask = (1u << checkBits) - 1;
  return (Check(value >> checkBits, digits) & mask) == (value & mask);
}

}  // namespace halvint
