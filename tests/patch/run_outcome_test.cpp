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
      {OutcomeKind::kPatchUnreadable, PatchUnreadableText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      {OutcomeKind::kGameFilesFailed, GameFilesFailedText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      {OutcomeKind::kArchiveTooLarge, kTextArchiveTooLarge, 2},
      {OutcomeKind::kNothingToPatch, kTextNothingToPatch, 2},
      {OutcomeKind::kNotEnoughSpace, NotEnoughSpaceText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      {OutcomeKind::kAccessDenied, AccessDeniedText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      // "无法保存更新记录(" path ")，游戏文件未被改动!"
      {OutcomeKind::kReceiptFailed,
       "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xb8\xfc\xd0\xc2\xbc\xc7\xc2\xbc(" +
           NativeSeparators("D:\\Game\\New\\Data\\Data.zrk") +
           ")\xa3\xac\xd3\xce\xcf\xb7\xce\xc4\xbc\xfe\xce\xb4\xb1\xbb\xb8\xc4\xb6\xaf!",
       2},
      {OutcomeKind::kPatchIncomplete, PatchIncompleteText("D:\\Game\\New\\Data\\Data.zrk"), 2},
      // A label stands as given, separators and all.
      {OutcomeKind::kWrongBase, WrongBaseText("D:\\Game\\New\\Data\\Data.zrk"), 2},
  };
  ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<std::size_t>(kOutcomeKindCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A path given to a kind that names none stays out of its text.
    char text[kMessageSize];
    ASSERT_TRUE(FormatOutcome(Of(c.kind, "D:\\Game\\New\\Data\\Data.zrk"), text));
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(StatusOf(Of(c.kind)), c.status);
  }
}

// The names scripts read in --json, one for every kind.
TEST(RunOutcomeTest, EachKindHasItsOwnName) {
  const char* names[] = {"done",          "archive-not-opened", "archive-invalid",   "patch-damaged",
                         "archive-write-failed", "out-of-memory", "patch-unreadable", "game-files-failed",
                         "archive-too-large", "nothing-to-patch", "not-enough-space", "access-denied",
                         "receipt-failed", "patch-incomplete", "wrong-base"};
  ASSERT_EQ(sizeof names / sizeof names[0], static_cast<std::size_t>(kOutcomeKindCount));
  for (int i = 0; i < kOutcomeKindCount; ++i) EXPECT_STREQ(OutcomeName(static_cast<OutcomeKind>(i)), names[i]);
}

// A wrong base names the base's version, or without one the patch before.
TEST(RunOutcomeTest, AWrongBaseNamesItsVersionOrThePatchBefore) {
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(MakeOutcome(OutcomeKind::kWrongBase, "2.0"), text));
  EXPECT_EQ(std::string(text), WrongBaseText("2.0"));
  ASSERT_TRUE(FormatOutcome(MakeOutcome(OutcomeKind::kWrongBase, ""), text));
  EXPECT_EQ(std::string(text), kTextWrongBaseUnlabelled);
  EXPECT_EQ(StatusOf(MakeOutcome(OutcomeKind::kWrongBase)), 2);
}

// Either separator in a path comes out as the platform's one.
TEST(RunOutcomeTest, APathIsWrittenWithOneSeparator) {
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(Of(OutcomeKind::kGameFilesFailed, "/home/p/game\\New\\config.ini"), text));
#ifdef _WIN32
  EXPECT_EQ(std::string(text), std::string(kTextGameFilesPrefix) + "\\home\\p\\game\\New\\config.ini" + kTextGameFilesSuffix);
#else
  EXPECT_EQ(std::string(text), std::string(kTextGameFilesPrefix) + "/home/p/game/New/config.ini" + kTextGameFilesSuffix);
#endif
}

TEST(RunOutcomeTest, APathTooLongForTheTextKeepsItsEndFromASeparator) {
  // 41 bytes of words, the path, and ")": a path of 469 bytes fills 511.
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, std::string(469, 'p')), text));
  EXPECT_EQ(std::string(text).size(), 511u);
  // 470 bytes: room for "..." and 466 of them; the tail from the first
  // separator within those is named.
  std::string path = std::string(300, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(68, 'c');
  ASSERT_EQ(path.size(), 470u);
  EXPECT_FALSE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, path), text));
  EXPECT_EQ(std::string(text), NotOpenedText("...\\" + std::string(100, 'b') + "\\" + std::string(68, 'c')));
  // The file that did not arrive, with words on both sides of the path.
  std::string destination = std::string(480, 'd') + "\\file.txt";
  EXPECT_FALSE(FormatOutcome(Of(OutcomeKind::kGameFilesFailed, destination), text));
  EXPECT_EQ(std::string(text), GameFilesFailedText("...\\file.txt"));
}

#ifndef _WIN32
// The text keeps to the dialog's 511 bytes of code page 936, where a Chinese
// character is two bytes; in UTF-8 it is three, and the same path is longer.
TEST(RunOutcomeTest, AChinesePathIsMeasuredInCodePage936) {
  const std::string you = "\xe6\xb8\xb8";  // 游: two bytes in code page 936
  // 41 bytes of words and ")" leave 469: "/" and 234 characters fill them.
  std::string path = "/";
  for (int i = 0; i < 234; ++i) path += you;
  ASSERT_EQ(path.size(), 703u);
  char text[kMessageSize];
  ASSERT_TRUE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, path), text));
  EXPECT_EQ(std::string(text), NotOpenedText(path));
  // One byte more: the end from the last separator that leaves room for "...".
  std::string head = "/";
  for (int i = 0; i < 100; ++i) head += you;
  std::string tail = "/";
  for (int i = 0; i < 134; ++i) tail += you;
  ASSERT_FALSE(FormatOutcome(Of(OutcomeKind::kArchiveNotOpened, head + tail + "a"), text));
  EXPECT_EQ(std::string(text), NotOpenedText("..." + tail + "a"));
}
#endif

}  // namespace
}  // namespace halvint::test
