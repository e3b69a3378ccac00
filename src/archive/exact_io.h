// All-or-nothing file I/O: a short transfer or a position other than the one
// asked for is a failure, and an invalid handle fails before any call.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace halvint {

// Absolute position; a negative offset fails, a position past the end is allowed.
bool SeekExact(FileSystem& files, FileHandle handle, std::int32_t offset);
bool ReadExact(FileSystem& files, FileHandle handle, void* buffer, std::int32_t n);
bool WriteExact(FileSystem& files, FileHandle handle, const void* buffer, std::int32_t n);

}  // namespace halvint
