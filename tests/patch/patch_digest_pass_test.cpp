// The identity a receipt names a patch by, taken from the pieces the scan
// reads: each byte of the file hashed once, in file order, whatever the scan
// showed (nothing, everything, pieces overlapping, pieces with gaps between),
// and a read that fails is no identity.
#include "patch/patch_digest_pass.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size) { return test::ScrambledBytes(size, 11); }

struct PassCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::uint32_t>> shown;  // pieces the scan read: offset, size
  int failingRead;  // the pass's own read, counted from 1, that fails; 0: none
};

TEST(PatchDigestPassTest, HashesEachByteOnceInFileOrder) {
  test::TempDir dir;
  const std::uint32_t kib = 1024;
  const std::vector<std::uint8_t> bytes = Pattern(3 * 1024 * kib + 77);
  const std::string path = dir.Join("Data.tmp");
  ASSERT_TRUE(test::WriteFileBytes(path, test::Bytes(bytes.begin(), bytes.end())));
  // XXH3 of 128 bits (high, then low 64 bits, big-endian), the length (3 MiB
  // and 77 bytes) little-endian, eight zero bytes.
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  test::Bytes expected;
  for (std::uint64_t half : {hash.high64, hash.low64})
    for (int i = 7; i >= 0; --i) expected.push_back(static_cast<std::uint8_t>(half >> (8 * i)));
  test::PutBytes(expected, {77, 0, 0x30, 0, 0, 0, 0, 0});
  test::PutFill(expected, 8, 0);

  const std::vector<PassCase> cases = {
      {"nothing shown", {}, 0},
      {"all of it in pieces", {{0, 1024 * kib}, {1024 * kib, 1024 * kib}, {2048 * kib, 1024 * kib + 77}}, 0},
      {"pieces that overlap by part of a header", {{0, 256 * kib}, {256 * kib - 20, 256 * kib}, {512 * kib - 31, 4 * kib}}, 0},
      {"pieces with gaps between", {{0, 4 * kib}, {700 * kib, 4 * kib}, {2000 * kib, 256 * kib}}, 0},
      {"a piece inside one shown before", {{0, 512 * kib}, {100 * kib, 32}}, 0},
      {"a read of a gap fails", {{0, 4 * kib}, {700 * kib, 4 * kib}}, 1},
      {"a read of the rest fails", {{0, 4 * kib}}, 2},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyFileSystem files(NativeFiles());
    FileHandle file = files.OpenExclusiveRead(path.c_str());
    ASSERT_NE(file, kInvalidFileHandle);
    if (c.failingRead > 0) files.Arm(test::Call::kRead, c.failingRead);
    PatchDigestPass pass(files, file);
    for (const auto& [offset, size] : c.shown) pass.Saw(offset, bytes.data() + offset, size);
    PatchIdentity identity{};
    const bool named = pass.Finish(&identity);
    EXPECT_EQ(named, c.failingRead == 0);
    if (named) {
      EXPECT_EQ(test::Bytes(identity.begin(), identity.end()), expected);
    }
    files.Close(file);
  }
}

}  // namespace
}  // namespace halvint
