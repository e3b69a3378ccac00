#include "cli/text_encoding.h"

#include "platform/system.h"

namespace halvint::cli {

std::string TextToUtf8(const std::string& text) { return FromCodePage936(text, "UTF-8"); }

}  // namespace halvint::cli
