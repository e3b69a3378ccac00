// The file system a test has put in place, for the test's own code and the
// fixtures that share it; the native one when none is. The program itself
// never asks for it: every part of it is handed the file system it uses.
#pragma once

#include "platform/file_system.h"

namespace halvint {

FileSystem& Files();
// Puts a backend in place and returns the previous one; nullptr restores the native one.
FileSystem* SetFiles(FileSystem* files);

}  // namespace halvint
