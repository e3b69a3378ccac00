// The least work any reader of the archive format can do: read the header
// and the record block header, then every record header through one 1 MiB
// buffer, refilled where the next header lies outside it, and sort the keys.
// No validation beyond what keeps it from running wild, no index structure,
// no platform layer. Written apart from the core, so that it is a baseline.
#pragma once

#include <cstdint>

namespace halvint::bench {

// The number of records scanned, or -1 when the file cannot be read.
std::int64_t BaselineScan(const char* path);

}  // namespace halvint::bench
