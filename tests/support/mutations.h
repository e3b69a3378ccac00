// Damaged copies of a valid file for bad-input tests: a few changes each,
// drawn from a seeded generator so every run sees the same files.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "support/bytes.h"

namespace halvint::test {

// One to three changes: a byte set or a bit flipped, a 32-bit field at one of
// fields set to a boundary value, the file cut short or lengthened, a run of
// bytes copied over another place.
Bytes Mutate(const Bytes& valid, const std::vector<std::size_t>& fields, std::mt19937& random);

}  // namespace halvint::test
