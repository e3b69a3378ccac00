// Where a file stands against what a receipt says a run wrote there: the one
// check that verify reports and undo decides by.
#pragma once

#include <string>

#include "patch/receipt/receipt.h"
#include "platform/file_system.h"

namespace halvint {

enum class WrittenState {
  kMissing,     // no file there
  kUnreadable,  // there, and it cannot be read whole
  kDiffers,     // there, and not what the run wrote
  kAsWritten,   // exactly what the run wrote, size and SHA-256
};

WrittenState CheckWritten(FileSystem& files, const std::string& path, const ChangedFile& file);

}  // namespace halvint
