#include "patch/run_outcome.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/path_text.h"

namespace halvint {

const OutcomeRow& RowOf(OutcomeKind kind) { return kOutcomeRows[static_cast<int>(kind)]; }

RunOutcome MakeOutcome(OutcomeKind kind, const char* path) {
  RunOutcome outcome;
  outcome.kind = kind;
  if (RowOf(kind).namesPath) {
    std::size_t n = std::strlen(path);
    if (n >= sizeof outcome.path) n = sizeof outcome.path - 1;
    std::memcpy(outcome.path, path, n);
    outcome.path[n] = '\0';
  }
  return outcome;
}

const char* OutcomeFormat(OutcomeKind kind) { return RowOf(kind).text; }
bool OutcomeNamesPath(OutcomeKind kind) { return RowOf(kind).namesPath; }
bool OutcomeNamesLabel(OutcomeKind kind) { return kind == OutcomeKind::kWrongBase; }

const char* OutcomeFormat(const RunOutcome& outcome) {
  if (outcome.kind == OutcomeKind::kWrongBase && outcome.path[0] == '\0') return kWrongBaseUnlabelledText;
  return OutcomeFormat(outcome.kind);
}
const char* OutcomeName(OutcomeKind kind) { return RowOf(kind).name; }

void UseNativeSeparators(char* path) {
  std::string native = WithSeparators(path, NativeSeparator());
  std::memcpy(path, native.c_str(), native.size() + 1);
}

bool FormatOutcome(const RunOutcome& outcome, char (&text)[kMessageSize]) {
  const char* format = OutcomeFormat(outcome);
  if (std::strstr(format, "%s") == nullptr) {
    std::snprintf(text, sizeof text, "%s", format);
    return true;
  }
  char path[kPathSize];
  std::memcpy(path, outcome.path, sizeof path);
  path[sizeof path - 1] = '\0';
  // A label of at most 32 characters always fits, and is shown as it is.
  if (OutcomeNamesLabel(outcome.kind)) {
    const int written = std::snprintf(text, sizeof text, "%.*s%s%s",
                                      static_cast<int>(std::strstr(format, "%s") - format), format, path,
                                      std::strstr(format, "%s") + 2);
    return written >= 0 && static_cast<std::size_t>(written) < sizeof text;
  }
  UseNativeSeparators(path);
  const char* slot = std::strstr(format, "%s");
  std::size_t before = static_cast<std::size_t>(slot - format);
  std::size_t after = std::strlen(slot + 2);
  std::size_t length = std::strlen(path);
  // The words are code page 936 already; the path is measured as the dialog
  // would hold it, and must also fit this buffer as this system spells it.
  const std::size_t room = kLongestText - before - after;
  const std::size_t bytesRoom = sizeof text - 1 - before - after;
  auto holds = [room, bytesRoom](const char* part, std::size_t extra) {
    return std::strlen(part) + extra <= bytesRoom && CodePage936Length(part) + extra <= room;
  };
  const bool fits = holds(path, 0);
  // Too long to name whole: the longest end of the path, which tells the
  // file, from a separator on, so that no double-byte character is cut in two.
  const char* shown = path;
  const char* ellipsis = "";
  if (!fits) {
    ellipsis = "...";
    shown = SeparatorFrom(path, 1);
    while (shown != nullptr && !holds(shown, 3)) shown = SeparatorFrom(path, static_cast<std::size_t>(shown - path) + 1);
    if (shown == nullptr) shown = path + length;
  }
  std::size_t at = 0;
  auto put = [&text, &at](const char* s, std::size_t n) {
    std::memcpy(text + at, s, n);
    at += n;
  };
  put(format, before);
  put(ellipsis, std::strlen(ellipsis));
  put(shown, std::strlen(shown));
  put(slot + 2, after);
  text[at] = '\0';
  return fits;
}

std::int32_t StatusOf(const RunOutcome& outcome) {
  return outcome.kind == OutcomeKind::kDone ? kStatusDone : kStatusFailed;
}

}  // namespace halvint
