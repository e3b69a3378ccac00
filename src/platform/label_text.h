// A patch's labels (its name and versions) are kept in UTF-8; the dialog
// shows texts in code page 936.
#pragma once

#include <string>

namespace halvint {

// The UTF-8 text in code page 936; a character the code page lacks, and a
// byte that is no UTF-8, becomes one "?".
std::string LabelInCodePage936(const std::string& utf8);

}  // namespace halvint
