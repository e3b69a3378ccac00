// The line apply ends with, made from the run's outcome rather than read back
// out of the worker's message.
#pragma once

#include <string>

#include "patch/run_outcome.h"

namespace halvint::cli {

// The outcome's text for a terminal of the given character set: the words
// converted, the path's bytes passed through as the file system has them.
std::string OutcomeForTerminal(const RunOutcome& outcome, const std::string& codeset);

// The same text in UTF-8, for JSON.
std::string OutcomeToUtf8(const RunOutcome& outcome);

// A name for scripts, from the outcomes' table: "done", "archive-not-opened", ...
const char* OutcomeKindName(OutcomeKind kind);

}  // namespace halvint::cli
