// Read-only and hidden marks of a file, set and read outside the code under
// test. POSIX has no hidden mark: there only the write permission counts.
#pragma once

#include <string>

namespace halvint::test {

bool MarkReadOnlyHidden(const std::string& path);
bool IsReadOnly(const std::string& path);
bool IsHidden(const std::string& path);

}  // namespace halvint::test
