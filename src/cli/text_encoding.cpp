#include "cli/text_encoding.h"

#include "platform/system.h"

namespace halvint::cli {

std::string TextToUtf8(const std::string& text) { return FromCodePage936(text, "UTF-8"); }

std::string ArgumentToUtf8(const std::string& word) { return PathToUtf8(word); }

}  // namespace halvint::cli
