#include "patch/sha256.h"

#include <cstring>

#include "patch/sha256_blocks.h"

namespace halvint {

Sha256::Sha256(Sha256Engine engine)
    : blocks_(&Sha256BlocksPortable),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      pending_{} {
  Sha256BlockFunction fast = Sha256BlocksWithExtensions();
  if (fast && engine != Sha256Engine::kPortable) blocks_ = fast;
}

bool Sha256::Available(Sha256Engine engine) {
  return engine != Sha256Engine::kProcessorExtensions || Sha256BlocksWithExtensions() != nullptr;
}

void Sha256::Update(const void* bytes, std::size_t n) {
  if (n == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  totalBytes_ += n;
  if (pendingSize_ > 0) {
    std::size_t take = n < 64 - pendingSize_ ? n : 64 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < 64) return;
    blocks_(state_, pending_, 1);
    pendingSize_ = 0;
  }
  const std::size_t whole = n / 64;
  if (whole > 0) blocks_(state_, p, whole);
  p += whole * 64;
  n -= whole * 64;
  std::memcpy(pending_, p, n);
  pendingSize_ = n;
}

Sha256Digest Sha256::Finish() {
  const std::uint64_t bits = totalBytes_ * 8;
  std::uint8_t tail[72] = {0x80};
  std::size_t padding = pendingSize_ < 56 ? 56 - pendingSize_ : 120 - pendingSize_;
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(tail, padding + 8);
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  return digest;
}

Sha256Digest Sha256Of(const void* bytes, std::size_t n) {
  Sha256 hash;
  hash.Update(bytes, n);
  return hash.Finish();
}

std::string DigestHex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace halvint
