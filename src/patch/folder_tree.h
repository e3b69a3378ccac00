// Folders through a file system: whether a path names one, whether it holds
// anything, and its removal with everything below it.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace halvint {

// Whether the path names a folder that can be listed.
bool IsFolder(FileSystem& files, const std::string& path);
// Whether the folder holds nothing besides "." and ".."; false when it cannot be listed.
bool IsEmptyFolder(FileSystem& files, const std::string& folder);
// Removes the folder and everything below it, as far as it can; a link is
// removed, never followed. True when the folder is gone.
bool RemoveTree(FileSystem& files, const std::string& folder);

}  // namespace halvint
