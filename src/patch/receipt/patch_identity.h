// What names a patch's Data.tmp in a receipt (32 bytes): the XXH3 hash of 128
// bits of its bytes, in canonical form, then its length, little-endian, then
// eight zero bytes. Older receipts hold its MurmurHash3 or its SHA-256 in the
// same place.
#pragma once

#include <array>
#include <cstdint>

#include "patch/xxh3_hash.h"

namespace halvint {

using PatchIdentity = std::array<std::uint8_t, 32>;

inline PatchIdentity MakePatchIdentity(const Xxh3Digest& hash, std::uint64_t length) {
  PatchIdentity identity{};
  for (std::size_t i = 0; i < hash.size(); ++i) identity[i] = hash[i];
  for (int i = 0; i < 8; ++i) identity[16 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return identity;
}

}  // namespace halvint
