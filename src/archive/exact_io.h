// All-or-nothing file I/O: a short transfer or a position other than the one
// asked for is a failure, and an invalid handle fails before any call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace halvint {

// Absolute position; a negative offset fails, a position past the end is allowed.
bool SeekExact(FileSystem& files, FileHandle handle, std::int32_t offset);
bool ReadExact(FileSystem& files, FileHandle handle, void* buffer, std::int32_t n);
bool WriteExact(FileSystem& files, FileHandle handle, const void* buffer, std::int32_t n);
// n bytes from offset, without moving the file position; an offset the
// archive's 32-bit offsets cannot name fails.
bool ReadAtExact(FileSystem& files, FileHandle handle, std::int64_t offset, void* buffer, std::size_t n);

struct ArchiveFront;
// The archive's header, from offset 0, and its record block header from
// where that header says; false when either cannot be read whole or the
// header names no offset greater than 0. Leaves the position as it was.
bool ReadArchiveFront(FileSystem& files, FileHandle handle, ArchiveFront* front);
// The same with the record block header read at recordBlockOffset, where a
// header of before says it was.
bool ReadArchiveFrontAt(FileSystem& files, FileHandle handle, std::int32_t recordBlockOffset, ArchiveFront* front);

}  // namespace halvint
