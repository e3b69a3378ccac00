#pragma once

#include "platform/path_text.h"

namespace halvint {

// A path of the run: at most 511 bytes of code page 936, however many bytes
// this system spells it in (PathFits).
constexpr int kPathSize = kTextBufferSize;

}  // namespace halvint
