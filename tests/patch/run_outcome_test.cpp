// The texts made from a run's outcome, byte for byte in code page 936.
#include "patch/run_outcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "patch_fixture.h"

namespace halvint::test {
namespace {

RunOutcome Of(OutcomeKind kind, const std::string& path = "") {
  RunOutcome outcome;
  outcome.kind = kind;
  std::snprintf(outcome.path, sizeof outcome.path, "%s", path.c_str());
  return outcome;
}

TEST(RunOutcomeTest, EachKindHasItsTextAndStatus) {
  struct Case {
    OutcomeKind kind;
    std::string text;
    std::int32_t status;
  } cases[] = {
      {OutcomeKind::kDone, "\xb8\xfc\xd0\xc2\xcd\xea\xb3\xc9\x21", 100},
      {OutcomeKind::kArchiveNotOpened, NotOpenedText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      {OutcomeKind::kArchiveInvalid, kTextArchiveInvalid, 2},
      {OutcomeKind::kPatchDamaged, kTextPatchDamaged, 2},
      {OutcomeKind::kArchiveWriteFailed, kTextArchiveWrite, 2},
      {OutcomeKind::kOutOfMemory, kTextOutOfMemory, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A path given to a kind that names none stays out of its text.
    char text[kMessageSize];
    ASSERT_TRUE(FormatOutcome(Of(c.kind, "D:\\Game\\New\\Data\\Data.zrk"), text));
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(StatusOf(Of(c.kind)), c.status);
  }
}

TEST(RunOutcomeTest, ATextThatWouldNotFitIsNotCutShort) {
  // 41 bytes of words, the path, and ")": a path of 469 bytes fills 511.
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, std::string(469, 'p')), text));
  EXPECT_EQ(std::string(text).size(), 511u);
  EXPECT_FALSE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, std::string(470, 'p')), text));
  EXPECT_EQ(text[0], '\0');
}

}  // namespace
}  // namespace halvint::test
