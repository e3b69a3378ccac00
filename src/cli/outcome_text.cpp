#include "cli/outcome_text.h"

#include <cstring>

#include "cli/text_encoding.h"
#include "platform/system.h"

namespace halvint::cli {

std::string OutcomeForTerminal(const RunOutcome& outcome, const std::string& codeset) {
  const char* format = OutcomeFormat(outcome);
  const char* slot = OutcomeNamesPath(outcome.kind) ? std::strstr(format, "%s") : nullptr;
  if (slot == nullptr) return FromCodePage936(format, codeset);
  if (OutcomeNamesLabel(outcome.kind))
    return FromCodePage936(std::string(format, slot) + outcome.path + (slot + 2), codeset);
  return FromCodePage936(std::string(format, slot), codeset) + DisplayPath(outcome.path) +
         FromCodePage936(slot + 2, codeset);
}

std::string OutcomeToUtf8(const RunOutcome& outcome) {
  const char* format = OutcomeFormat(outcome);
  const char* slot = OutcomeNamesPath(outcome.kind) ? std::strstr(format, "%s") : nullptr;
  if (slot == nullptr) return TextToUtf8(format);
  if (OutcomeNamesLabel(outcome.kind)) return TextToUtf8(std::string(format, slot) + outcome.path + (slot + 2));
  return TextToUtf8(std::string(format, slot)) + PathToUtf8(DisplayPath(outcome.path)) + TextToUtf8(slot + 2);
}

const char* OutcomeKindName(OutcomeKind kind) { return OutcomeName(kind); }

}  // namespace halvint::cli
