// SHA-256 (FIPS 180-4), for telling whether a file or a region of the archive
// still holds what a run wrote there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvint {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How the blocks are compressed; every engine gives the same digests.
enum class Sha256Engine { kFastest, kPortable, kProcessorExtensions };

class Sha256 {
 public:
  Sha256() : Sha256(Sha256Engine::kFastest) {}
  // An engine this processor lacks falls back to the portable one.
  explicit Sha256(Sha256Engine engine);
  static bool Available(Sha256Engine engine);
  void Update(const void* bytes, std::size_t n);
  // The digest of everything given so far; the object must not be used again.
  Sha256Digest Finish();

 private:
  void (*blocks_)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

Sha256Digest Sha256Of(const void* bytes, std::size_t n);
// 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace halvint
