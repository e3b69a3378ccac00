#include "cli/outcome_text.h"

#include <cstring>

#include "platform/system.h"

namespace halvint::cli {

std::string OutcomeForTerminal(const RunOutcome& outcome, const std::string& codeset) {
  const char* format = OutcomeFormat(outcome.kind);
  const char* slot = OutcomeNamesPath(outcome.kind) ? std::strstr(format, "%s") : nullptr;
  if (slot == nullptr) return FromCodePage936(format, codeset);
  return FromCodePage936(std::string(format, slot), codeset) + DisplayPath(outcome.path) +
         FromCodePage936(slot + 2, codeset);
}

}  // namespace halvint::cli
