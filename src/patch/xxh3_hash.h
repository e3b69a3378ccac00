// XXH3's hash of 128 bits (xxHash), of bytes handed over in pieces: what
// names a patch's Data.tmp in a receipt. Nothing rests on it being hard to
// forge; it hashes at the speed the page cache is read, so that the run can
// wait for it before its first write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvint {

// The canonical form: the high 64 bits, then the low, each big-endian.
using Xxh3Digest = std::array<std::uint8_t, 16>;

class Xxh3Hash {
 public:
  Xxh3Hash();
  ~Xxh3Hash();
  Xxh3Hash(const Xxh3Hash&) = delete;
  Xxh3Hash& operator=(const Xxh3Hash&) = delete;

  // False when the hash's state could not be had: nothing is hashed then.
  bool Ready() const { return state_ != nullptr; }
  void Update(const void* bytes, std::size_t n);
  // The hash of everything given so far.
  Xxh3Digest Finish() const;

 private:
  void* state_;  // XXH3_state_t, kept out of this header
};

}  // namespace halvint
