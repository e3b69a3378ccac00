#pragma once

namespace halvint {

// Copies the eligible files below source into the same places below
// destination, replacing what is there and creating no directory. Both are
// directory prefixes ending in a backslash.
void CopyPatchTree(const char* source, const char* destination);

}  // namespace halvint
