#include "patch/murmur_hash3.h"

#include <cstring>

namespace halvint {
namespace {

constexpr std::uint64_t kC1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fULL;

std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian whatever the host; written out so that compilers make one
// load of it: a loop over the bytes stayed a loop, and cost a run 9 ms of
// CPU time for a Data.tmp of 31 MiB.
std::uint64_t Load64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24 |
         static_cast<std::uint64_t>(p[4]) << 32 | static_cast<std::uint64_t>(p[5]) << 40 |
         static_cast<std::uint64_t>(p[6]) << 48 | static_cast<std::uint64_t>(p[7]) << 56;
}

std::uint64_t Mix1(std::uint64_t k) { return Rotl(k * kC1, 31) * kC2; }
std::uint64_t Mix2(std::uint64_t k) { return Rotl(k * kC2, 33) * kC1; }

std::uint64_t Final(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

}  // namespace

void MurmurHash3::Blocks(const std::uint8_t* blocks, std::size_t count) {
  std::uint64_t h1 = h1_, h2 = h2_;
  for (std::size_t i = 0; i < count; ++i, blocks += 16) {
    h1 ^= Mix1(Load64(blocks));
    h1 = Rotl(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729;
    h2 ^= Mix2(Load64(blocks + 8));
    h2 = Rotl(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  h1_ = h1;
  h2_ = h2;
}

void MurmurHash3::Update(const void* bytes, std::size_t n) {
  if (n == 0) return;  // bytes may be null then
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  totalBytes_ += n;
  if (pendingSize_ > 0) {
    std::size_t take = sizeof pending_ - pendingSize_ < n ? sizeof pending_ - pendingSize_ : n;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < sizeof pending_) return;
    Blocks(pending_, 1);
    pendingSize_ = 0;
  }
  Blocks(p, n / 16);
  pendingSize_ = n % 16;
  std::memcpy(pending_, p + n - pendingSize_, pendingSize_);
}

MurmurHash3Digest MurmurHash3::Finish() {
  // The tail of 1 to 15 bytes: the low eight into k1, the rest into k2.
  std::uint64_t k1 = 0, k2 = 0;
  for (std::size_t i = pendingSize_; i > 8; --i) k2 = (k2 << 8) | pending_[i - 1];
  for (std::size_t i = pendingSize_ < 8 ? pendingSize_ : 8; i > 0; --i) k1 = (k1 << 8) | pending_[i - 1];
  if (pendingSize_ > 8) h2_ ^= Mix2(k2);
  if (pendingSize_ > 0) h1_ ^= Mix1(k1);
  std::uint64_t h1 = h1_ ^ totalBytes_, h2 = h2_ ^ totalBytes_;
  h1 += h2;
  h2 += h1;
  h1 = Final(h1);
  h2 = Final(h2);
  h1 += h2;
  h2 += h1;
  MurmurHash3Digest digest;
  for (int i = 0; i < 8; ++i) {
    digest[i] = static_cast<std::uint8_t>(h1 >> (8 * i));
    digest[8 + i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  }
  return digest;
}

}  // namespace halvint
