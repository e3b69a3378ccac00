// Copies a file so that whoever reads the destination sees its old contents
// or the whole new file, never a part: the copy goes to a temporary name
// beside the destination, is flushed, and only then renamed over it.
#pragma once

namespace halvint {

// The name the copy has until it is complete: the destination's with this
// appended. A copy cut short by a crash leaves it; the next copy replaces it.
extern const char kCopySuffix[];

// Like CopyFileA: with failIfExists an existing destination is left alone
// and the copy fails. A copy that fails leaves the destination as it was and
// no temporary file. A destination too long to take the suffix is copied
// directly.
bool CopyFileAtomically(const char* from, const char* to, bool failIfExists);

}  // namespace halvint
