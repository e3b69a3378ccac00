// The formats read once more, the plain way: every field at its offset, one
// small read per structure, no buffering and no index of our own making. The
// fuzz targets hold the core's results against these.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace halvint::fuzz {

using Key = std::array<std::uint8_t, 16>;
// Key to header offset; std::array orders byte by byte as unsigned values.
using KeyOffsets = std::map<Key, std::int32_t>;

// Fills out with n bytes at offset; false when the file does not hold them all.
using ReadAt = std::function<bool(std::int64_t offset, std::size_t n, std::uint8_t* out)>;

struct ReferenceHeader {
  std::uint32_t magic;
  Key key;
  std::int32_t sizeBound;
  std::int32_t length;
  bool Valid() const { return magic == 0x13108019 && length > 0 && sizeBound >= length; }
};

struct ReferenceArchive {
  bool valid = false;
  KeyOffsets index;
  std::int32_t recordBlockOffset = 0;
  std::int32_t fileInfoOffset = 0;
  std::int32_t count = 0;
  std::int32_t fileInfoDataSize = 0;
  std::int64_t endOffset = -1;  // behind the last record
};

std::uint32_t LoadU32(const std::uint8_t* p);
ReferenceHeader DecodeHeader(const std::uint8_t bytes[32]);

// The patch record file's scan: records from offset 0 up to the first header
// that cannot be read whole, is not valid, or ends past 2 GiB.
KeyOffsets ScanPatchFile(const std::uint8_t* data, std::size_t size);
ReferenceArchive ReadArchive(const ReadAt& read);
ReferenceArchive ReadArchive(const std::uint8_t* data, std::size_t size);

// Ends the run with a message: a finding for the fuzzer.
[[noreturn]] inline void Violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::halvint::fuzz::Violated(#condition, __FILE__, __LINE__))

}  // namespace halvint::fuzz
