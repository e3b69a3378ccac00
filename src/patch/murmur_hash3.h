// MurmurHash3, its x64 variant of 128 bits: what names a patch's Data.tmp in
// a receipt. Nothing rests on it being hard to forge, and it hashes five times
// as fast as SHA-256 with the processor's extensions, on the second thread of
// a run or, where none can read beside the run, in its path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvint {

// h1 then h2, each little-endian, as the reference writes them on x86-64.
using MurmurHash3Digest = std::array<std::uint8_t, 16>;

class MurmurHash3 {
 public:
  explicit MurmurHash3(std::uint32_t seed = 0) : h1_(seed), h2_(seed) {}
  void Update(const void* bytes, std::size_t n);
  // The hash of everything given so far; the object must not be used again.
  MurmurHash3Digest Finish();

 private:
  void Blocks(const std::uint8_t* blocks, std::size_t count);

  std::uint64_t h1_, h2_;
  std::uint8_t pending_[16];
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace halvint
