// Where a path leads, beyond what the core's file seam tells: its resolved
// absolute form and whether it lies below another; and the process's id, for
// names of its own. Paths as the seam takes them.
#pragma once

#include <string>

namespace halvint {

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
