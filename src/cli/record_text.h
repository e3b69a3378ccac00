// Records as the tool's reports name them.
#pragma once

#include <string>

#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint::cli {

// 32 lower-case hex digits.
std::string KeyToHex(const RecordKey& key);

// A file that is no archive but starts with a valid record header, as a
// patch's Data.tmp does. The handle is read at offset 0.
bool LooksLikePatchRecords(FileHandle handle, FileSystem& files);

}  // namespace halvint::cli
