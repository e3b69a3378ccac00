#pragma once

namespace halvint {

constexpr int kPathSize = 512;

// The game's installation directory: written once by whoever locates it,
// before the worker starts, and only read afterwards.
extern char GameDirectory[kPathSize];

}  // namespace halvint
