#include "support/manifest_bytes.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace halvint::test {
namespace {

void PutU64(Bytes& b, std::uint64_t v) {
  PutU32(b, static_cast<std::uint32_t>(v));
  PutU32(b, static_cast<std::uint32_t>(v >> 32));
}

Bytes Canonical(const std::uint8_t* data, std::size_t n) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(data, n));
  return Bytes(canonical.digest, canonical.digest + 16);
}

}  // namespace

Bytes Xxh3Of(const Bytes& contents) { return Canonical(contents.data(), contents.size()); }
Bytes Xxh3Of(const std::string& contents) {
  return Canonical(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
}

Bytes ManifestBytes(const ManifestShape& shape) {
  Bytes b;
  for (char c : std::string("HVPMANIF")) b.push_back(static_cast<std::uint8_t>(c));  // 0
  PutU32(b, 1);                                                                    // 8: version
  PutU32(b, 0);                                                                    // 12: length, below
  PutU32(b, static_cast<std::uint32_t>(shape.files.size()));                       // 16
  PutU32(b, static_cast<std::uint32_t>(shape.keys.size()));                        // 20
  for (const std::string* label : {&shape.name, &shape.fromVersion, &shape.toVersion}) {
    b.push_back(static_cast<std::uint8_t>(label->size()));
    b.insert(b.end(), label->begin(), label->end());
  }
  for (const ManifestFileShape& f : shape.files) {
    b.push_back(f.kind);                                        // +0
    b.push_back(f.replaces ? 1 : 0);                            // +1
    b.push_back(static_cast<std::uint8_t>(f.path.size()));      // +2
    b.push_back(static_cast<std::uint8_t>(f.path.size() >> 8));
    PutU64(b, f.contents.size());                               // +4
    Bytes hash = Xxh3Of(f.contents);                            // +12
    b.insert(b.end(), hash.begin(), hash.end());
    Bytes base = f.replaces ? Xxh3Of(f.baseContents) : Bytes(16, 0);  // +28
    b.insert(b.end(), base.begin(), base.end());
    b.insert(b.end(), f.path.begin(), f.path.end());            // +44
  }
  for (const Bytes& key : shape.keys) b.insert(b.end(), key.begin(), key.end());
  PutFill(b, 16, 0);
  const std::size_t size = b.size();
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  ResealManifest(b);
  return b;
}

void ResealManifest(Bytes& manifest) {
  Bytes check = Canonical(manifest.data(), manifest.size() - 16);
  std::copy(check.begin(), check.end(), manifest.end() - 16);
}

}  // namespace halvint::test
