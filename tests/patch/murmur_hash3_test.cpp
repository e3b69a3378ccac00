#include "patch/murmur_hash3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvint {
namespace {

MurmurHash3Digest Of(const std::uint8_t* bytes, std::size_t n, std::uint32_t seed) {
  MurmurHash3 hash(seed);
  hash.Update(bytes, n);
  return hash.Finish();
}

// SMHasher's verification code of the x64 128-bit variant: keys 0, 0 1,
// 0 1 2, ... of 0 to 255 bytes, each hashed with seed 256 minus its length;
// the 256 hashes, one after the other, hashed with seed 0; the first four
// bytes of that, little-endian. Every tail length and block count meets it.
TEST(MurmurHash3Test, GivesTheReferenceVerificationCode) {
  std::uint8_t key[256];
  std::vector<std::uint8_t> hashes;
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<std::uint8_t>(i);
    const MurmurHash3Digest h = Of(key, static_cast<std::size_t>(i), static_cast<std::uint32_t>(256 - i));
    hashes.insert(hashes.end(), h.begin(), h.end());
  }
  const MurmurHash3Digest final = Of(hashes.data(), hashes.size(), 0);
  const std::uint32_t code = static_cast<std::uint32_t>(final[0]) | static_cast<std::uint32_t>(final[1]) << 8 |
                             static_cast<std::uint32_t>(final[2]) << 16 | static_cast<std::uint32_t>(final[3]) << 24;
  EXPECT_EQ(code, 0x6384BA69u);
}

// A file is hashed in pieces of whatever size its reads return.
TEST(MurmurHash3Test, PiecesOfAnySizeHashAsOneWhole) {
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {7}, {15}, {16}, {17}, {31, 1}, {5, 11, 16, 3}, {0, 64, 0}, {299}};
  for (std::size_t length : {std::size_t{0}, std::size_t{9}, std::size_t{16}, std::size_t{47}, bytes.size()}) {
    const MurmurHash3Digest whole = Of(bytes.data(), length, 0);
    for (const auto& split : splits) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", pieces from " << split.front());
      MurmurHash3 hash;
      std::size_t at = 0;
      for (std::size_t i = 0; at < length; ++i) {
        const std::size_t n = std::min(split[i % split.size()], length - at);
        hash.Update(bytes.data() + at, n);
        at += n;
      }
      hash.Update(nullptr, 0);
      EXPECT_EQ(hash.Finish(), whole);
    }
  }
}

}  // namespace
}  // namespace halvint
