// A whole file's size and SHA-256, read in large pieces and hashed beside
// the reading: what a receipt says was written, and what verify and undo
// compare with it.
#pragma once

#include <cstdint>

#include "patch/sha256.h"
#include "platform/file_system.h"

namespace halvint {

// Read through files; false when it cannot be read whole.
bool HashFile(FileSystem& files, const char* path, Sha256Digest* digest, std::int64_t* size);
// The same through a handle open for reading, from the file's start.
bool HashOpenFile(FileSystem& files, FileHandle file, Sha256Digest* digest, std::int64_t* size);

}  // namespace halvint
