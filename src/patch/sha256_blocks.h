// The compression function of SHA-256 over whole 64-byte blocks, in two
// forms: portable C++, and the x86 SHA extensions where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvint {

using Sha256BlockFunction = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

extern const std::uint32_t kSha256Rounds[64];

void Sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
// nullptr where this processor or this build has no SHA extensions.
Sha256BlockFunction Sha256BlocksWithExtensions();

}  // namespace halvint
