// A patch's label, kept in UTF-8, as the dialog shows it in code page 936:
// a character the code page lacks becomes "?".
#include "platform/label_text.h"

#include <gtest/gtest.h>

namespace halvint {
namespace {

struct LabelCase {
  const char* name;
  const char* utf8;
  const char* cp936;
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

const LabelCase kLabels[] = {
    {"Ascii", "Patch 2.1", "Patch 2.1"},
    // 补丁 (B2 B9, B6 A1 in code page 936).
    {"Chinese", "\xe8\xa1\xa5\xe4\xb8\x81", "\xb2\xb9\xb6\xa1"},
    // 补, then the Thai letter U+0E01, which the code page lacks, then A.
    {"OutsideTheCodePage", "\xe8\xa1\xa5\xe0\xb8\x81" "A", "\xb2\xb9?A"},
    // An emoji of four bytes: one character, one "?".
    {"FourByteCharacter", "x\xf0\x9f\x98\x80y", "x?y"},
    {"Empty", "", ""},
};

class LabelText : public testing::TestWithParam<LabelCase> {};
INSTANTIATE_TEST_SUITE_P(Labels, LabelText, testing::ValuesIn(kLabels),
                         [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST_P(LabelText, IsShownInCodePage936) {
  EXPECT_EQ(LabelInCodePage936(GetParam().utf8), GetParam().cp936);
}

}  // namespace
}  // namespace halvint
