#include "archive/key_filter.h"

#include <new>

namespace halvint {

namespace {
// Sixteen bits a key keep a record with another key from a search in all
// but about one case in sixteen; a table of at most 2 MiB.
constexpr int kMostBits = 24;
constexpr int kFewestBits = 12;
}  // namespace

KeyFilter::KeyFilter(const KeyIndex& keys) : keys_(keys) {
  int bits = kFewestBits;
  while (bits < kMostBits && (std::size_t{1} << bits) < keys.Size() * 16) ++bits;
  try {
    bits_.assign((std::size_t{1} << bits) / 64, 0);
  } catch (const std::bad_alloc&) {
    return;  // every key is then searched for
  }
  shift_ = 64 - bits;
  keys.Traverse([this](const RecordKey& key, std::int32_t) {
    const std::size_t slot = Slot(key);
    bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  });
}

// Keys are mostly hashes already; mixed, so that keys alike in their first
// bytes still spread.
std::size_t KeyFilter::Slot(const RecordKey& key) const {
  const std::uint64_t mixed = (KeyHalf(key.bytes) ^ KeyHalf(key.bytes + 8)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> shift_);
}

bool KeyFilter::Contains(const RecordKey& key) const {
  if (!bits_.empty()) {
    const std::size_t slot = Slot(key);
    if (!(bits_[slot / 64] >> (slot % 64) & 1)) return false;
  }
  return keys_.Contains(key);
}

}  // namespace halvint
