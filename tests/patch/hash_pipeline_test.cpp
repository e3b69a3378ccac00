#include "patch/hash_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/background_digest.h"
#include "patch/file_digest.h"
#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 7;
  for (std::uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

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

// The identity a receipt names a patch by is taken on a second thread while
// the run goes on with the same handle and others, through the file system
// it is given; where that cannot read beside the run, it is taken when asked
// for. Either way it is the file's digest, and a read that fails is no digest.
class NoReadBeside : public FileSystemWrapper {
 public:
  NoReadBeside() : FileSystemWrapper(NativeFiles()) {}
  bool CanReadBeside() override { return false; }
};

TEST(BackgroundDigestConcurrent, IsTheFilesDigestWhileTheRunGoesOn) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(3 * HashPipeline::kPiece + 77);
  const std::string path = dir.Join("Data.tmp"), other = dir.Join("other");
  ASSERT_TRUE(test::WriteFileBytes(path, test::Bytes(bytes.begin(), bytes.end())));
  ASSERT_TRUE(test::WriteFileBytes(other, test::Bytes(1000, 0x5A)));
  // Its MurmurHash3, its length (3 MiB and 77 bytes), eight zero bytes.
  MurmurHash3 murmur;
  murmur.Update(bytes.data(), bytes.size());
  const MurmurHash3Digest hash = murmur.Finish();
  test::Bytes expected(hash.begin(), hash.end());
  test::PutBytes(expected, {77, 0, 0x30, 0, 0, 0, 0, 0});
  test::PutFill(expected, 8, 0);
  // Windows handles share one position between threads: none reads beside there.
  const bool canBeside = NativeFiles().CanReadBeside();
#ifndef _WIN32
  EXPECT_TRUE(canBeside);
#endif
  struct Case {
    const char* name;
    bool beside;  // the file system reads beside the run
    bool fails;   // that read fails
  };
  for (const Case& c : {Case{"beside", true, false}, Case{"when asked", false, false},
                        Case{"a read beside fails", true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.fails && !canBeside) continue;  // no read beside to fail
    NoReadBeside alone;
    test::FaultyFileSystem files(c.beside ? NativeFiles() : static_cast<FileSystem&>(alone));
    if (c.fails) files.Arm(test::Call::kReadBeside, 2);
    FileHandle file = files.OpenExclusiveRead(path.c_str());
    ASSERT_NE(file, kInvalidFileHandle);
    BackgroundDigest digest;
    digest.Start(files, file);
    // The run's own calls meanwhile: the same handle moved and read, another written.
    std::uint8_t piece[4096];
    std::uint32_t got = 0;
    for (std::int32_t at : {0, 1 << 20, 3 << 20}) {
      ASSERT_EQ(files.Seek(file, at), at);
      ASSERT_TRUE(files.Read(file, piece, sizeof piece, &got));
    }
    FileHandle written = files.OpenExclusiveReadWrite(other.c_str());
    ASSERT_NE(written, kInvalidFileHandle);
    ASSERT_TRUE(files.Write(written, piece, sizeof piece, &got));
    files.Close(written);
    PatchIdentity result{};
    EXPECT_EQ(digest.Finish(&result), !c.fails);
    if (!c.fails) {
      EXPECT_EQ(test::Bytes(result.begin(), result.end()), expected);
    }
    EXPECT_EQ(files.Count(test::Call::kReadBeside) > 0, c.beside && canBeside);
    files.Close(file);
  }
}

}  // namespace
}  // namespace halvint
