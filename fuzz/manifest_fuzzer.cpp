// DecodeManifest on arbitrary bytes, and on the same bytes with their check
// value put right, so that the fields behind it are reached too: what it
// takes has exactly one spelling, so encoding it again gives the very
// bytes; what it refuses is named, at an offset inside the input.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "patch/manifest/manifest.h"
#include "reference.h"

using namespace halvint;

namespace {

void Check(const std::uint8_t* data, std::size_t size) {
  PatchManifest manifest;
  ManifestFault fault;
  if (DecodeManifest(data, size, &manifest, &fault)) {
    FUZZ_REQUIRE(fault.state == ManifestState::kRead);
    FUZZ_REQUIRE(IsManifestLabel(manifest.name) && IsManifestLabel(manifest.fromVersion) &&
                 IsManifestLabel(manifest.toVersion));
    const std::vector<std::uint8_t> again = EncodeManifest(manifest);
    FUZZ_REQUIRE(again == std::vector<std::uint8_t>(data, data + size));
    return;
  }
  FUZZ_REQUIRE(fault.state == ManifestState::kDamaged || fault.state == ManifestState::kUnknownVersion);
  FUZZ_REQUIRE(!fault.what.empty());
  FUZZ_REQUIRE(size == 0 || fault.offset < size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(data, size);
  if (size < 16) return 0;
  std::vector<std::uint8_t> sealed(data, data + size);
  Xxh3Hash hash;
  hash.Update(sealed.data(), size - 16);
  const Xxh3Digest check = hash.Finish();
  std::copy(check.begin(), check.end(), sealed.end() - 16);
  Check(sealed.data(), size);
  return 0;
}
