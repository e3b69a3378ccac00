// What writing a patch folder needs beyond the core's file seam, which never
// creates anything but copies: folders, a new empty file, a folder renamed
// into place, and where a path leads. Paths as the seam takes them.
#pragma once

#include <string>

namespace halvint {

bool MakeFolder(const std::string& path);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// Creates an empty file; fails when anything is there already.
bool CreateEmptyFile(const std::string& path);
// Moves a folder to a name on the same volume in one step; a destination that
// is an empty folder is replaced.
bool RenameFolder(const std::string& from, const std::string& to);
// The absolute path with links resolved as far as it exists; empty when not
// even its parent can be found.
std::string ResolvedPath(const std::string& path);
// Whether path is base or lies below it, as the file system compares names.
bool IsSameOrBelow(const std::string& path, const std::string& base);
// The path without separators at its end (the root keeps its own).
std::string WithoutTrailingSeparators(std::string path);
// The process's id, to name temporary folders.
unsigned long ProcessId();

}  // namespace halvint
