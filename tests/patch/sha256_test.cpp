#include "patch/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace halvint {
namespace {

struct Vector {
  std::string message;
  const char* digest;
};

// The examples of FIPS 180-4 and the digest of the empty message.
const Vector kVectors[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Every test runs on each engine: the portable code, the processor's SHA
// extensions (where this machine has none, skipped), and the one a default
// hash picks.
class Sha256Test : public ::testing::TestWithParam<Sha256Engine> {
 protected:
  void SetUp() override {
    if (!Sha256::Available(GetParam())) GTEST_SKIP() << "this processor has no SHA extensions";
  }
  Sha256Digest Of(const std::string& message) const {
    Sha256 hash(GetParam());
    hash.Update(message.data(), message.size());
    return hash.Finish();
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Test,
                         ::testing::Values(Sha256Engine::kPortable, Sha256Engine::kProcessorExtensions,
                                           Sha256Engine::kFastest));

TEST_P(Sha256Test, StandardVectorsInOnePiece) {
  for (const Vector& v : kVectors) EXPECT_EQ(DigestHex(Of(v.message)), v.digest) << v.message.size();
  if (GetParam() != Sha256Engine::kFastest) return;
  for (const Vector& v : kVectors)
    EXPECT_EQ(DigestHex(Sha256Of(v.message.data(), v.message.size())), v.digest) << v.message.size();
}

// Pieces that end inside a block, exactly on one and across several.
TEST_P(Sha256Test, StandardVectorsInPiecesOfEverySize) {
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1000u, 4096u + 7u}) {
    for (const Vector& v : kVectors) {
      Sha256 hash(GetParam());
      for (std::size_t at = 0; at < v.message.size(); at += piece)
        hash.Update(v.message.data() + at, std::min(piece, v.message.size() - at));
      EXPECT_EQ(DigestHex(hash.Finish()), v.digest) << "pieces of " << piece;
    }
  }
}

// Lengths around the padding boundary: 55 bytes fit one block with the
// length, 56 need a second.
TEST_P(Sha256Test, LengthsAroundThePaddingBoundary) {
  EXPECT_EQ(DigestHex(Of(std::string(55, 'a'))), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(DigestHex(Of(std::string(56, 'a'))), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(DigestHex(Of(std::string(64, 'a'))), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// Bytes of every value at every position of a block, in many blocks at once:
// each engine gives the digest the portable code gives, itself checked above.
TEST_P(Sha256Test, AgreesWithThePortableCodeOnEveryByteValue) {
  std::string message;
  std::uint32_t x = 12345;
  for (int i = 0; i < 64 * 97 + 13; ++i) {
    x = x * 1103515245u + 12345u;
    message += static_cast<char>(x >> 23);
  }
  for (std::size_t length : {std::size_t{64}, std::size_t{128}, std::size_t{64 * 97}, message.size()}) {
    Sha256 portable(Sha256Engine::kPortable);
    portable.Update(message.data(), length);
    EXPECT_EQ(DigestHex(Of(message.substr(0, length))), DigestHex(portable.Finish())) << length;
  }
}

}  // namespace
}  // namespace halvint
