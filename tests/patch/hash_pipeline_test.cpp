#include "patch/hash_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/file_digest.h"
#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size) { return test::ScrambledBytes(size, 7); }

// Pieces handed one by one, on the second thread or not, give the digest of
// the bytes in one piece, whatever the pieces' sizes.
TEST(HashPipelineTest, PiecesGiveTheDigestOfTheWhole) {
  const std::vector<std::uint8_t> bytes = Pattern(3 * HashPipeline::kPiece + 77);
  const Sha256Digest whole = Sha256Of(bytes.data(), bytes.size());
  for (bool threaded : {false, true}) {
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{60}, std::size_t{4097}}) {
      HashPipeline hash(threaded);
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::size_t n = std::min(piece, bytes.size() - at);
        std::uint8_t* buffer = hash.Next();
        ASSERT_NE(buffer, nullptr);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n),
                  buffer);
        hash.Hand(n);
      }
      EXPECT_EQ(DigestHex(hash.Finish()), DigestHex(whole)) << threaded << " " << piece;
    }
  }
}

// A pipeline given up part-way (a read failed) ends its thread.
TEST(HashPipelineTest, AbandonedPartWayEndsCleanly) {
  HashPipeline hash(true);
  std::uint8_t* buffer = hash.Next();
  ASSERT_NE(buffer, nullptr);
  buffer[0] = 1;
  hash.Hand(1);
  ASSERT_NE(hash.Next(), nullptr);
}

// Files around the sizes where the second thread starts and where a piece
// ends, hashed through the file seam as a receipt hashes them.
TEST(HashPipelineTest, FilesOfEverySizeHashAsTheirBytes) {
  test::TempDir dir;
  const std::int64_t pays = 4 * static_cast<std::int64_t>(HashPipeline::kPiece);
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{1}, pays - 1, pays, pays + 1,
                            static_cast<std::int64_t>(5 * HashPipeline::kPiece)}) {
    const std::vector<std::uint8_t> bytes = Pattern(static_cast<std::size_t>(size));
    const std::string path = dir.Join("f" + std::to_string(size));
    ASSERT_TRUE(test::WriteFileBytes(path, test::Bytes(bytes.begin(), bytes.end())));
    Sha256Digest digest;
    std::int64_t read = -1;
    ASSERT_TRUE(HashFile(NativeFiles(), path.c_str(), &digest, &read)) << size;
    EXPECT_EQ(read, size);
    EXPECT_EQ(DigestHex(digest), DigestHex(Sha256Of(bytes.data(), bytes.size()))) << size;
  }
}


}  // namespace
}  // namespace halvint
