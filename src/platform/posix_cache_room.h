// What the page cache can keep for this process on Linux: MemAvailable, and
// the memory limit of the process's control group where it has one (a
// container, a desktop's session slice, a launcher's sandbox).
#pragma once

#include <cstdint>

namespace halvint {

// Bytes; -1 when neither can be read.
std::int64_t PosixCacheRoom();

}  // namespace halvint
