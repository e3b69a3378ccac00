// A patch manifest's bytes as the tests expect them, written out field by
// field at the offsets of the format, with hashes taken by the xxHash
// library itself: never by the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace halvint::test {

// XXH3 of 128 bits in its canonical form (high 64 bits, then low, each big-endian).
Bytes Xxh3Of(const Bytes& contents);
Bytes Xxh3Of(const std::string& contents);

struct ManifestFileShape {
  ManifestFileShape(std::uint8_t k, std::string p, Bytes c) : kind(k), path(std::move(p)), contents(std::move(c)) {}
  // A loose file that replaces the old game's.
  ManifestFileShape(std::string p, Bytes c, Bytes base)
      : kind(0), path(std::move(p)), contents(std::move(c)), replaces(true), baseContents(std::move(base)) {}
  std::uint8_t kind;  // 0 loose file, 1 launcher, 2 updater, 3 Data.tmp, 4 installer
  std::string path;   // "\" between names
  Bytes contents;     // the file as the patch holds it
  bool replaces = false;
  Bytes baseContents;  // the old game's file, when it replaces one
};

struct ManifestShape {
  std::string name, fromVersion, toVersion;
  std::vector<ManifestFileShape> files;
  std::vector<Bytes> keys;  // 16 bytes each, in the order to write
};

// Header (magic, version, length, counts) at 0..23, the labels from 24, the
// entries, the keys, and the XXH3 of all of it as the last 16 bytes.
Bytes ManifestBytes(const ManifestShape& shape);
// Puts the check value right again after a test changed bytes in front of it.
void ResealManifest(Bytes& manifest);

}  // namespace halvint::test
