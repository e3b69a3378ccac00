// How a run ended, as a value: what happened and the file concerned. The
// texts a player reads are made from it in one place, the worker's message
// for the dialog as much as the command-line tool's line.
#pragma once

#include <cstdint>

#include "patch/game_directory.h"
#include "patch/progress_state.h"

namespace halvint {

enum class OutcomeKind {
  kDone,
  kArchiveNotOpened,   // the archive file itself could not be opened; path: the archive
  kArchiveInvalid,     // it opened but does not validate, or cannot be named
  kPatchDamaged,       // a patch record needed for the merge cannot be read whole
  kArchiveWriteFailed,
  kOutOfMemory,
  kPatchUnreadable,    // the patch record file is there but cannot be opened or read; path: that file
  kGameFilesFailed,    // a loose file or a fixed copy was not put in place; path: its destination
  kArchiveTooLarge,    // the merge would carry the archive past its 32-bit offsets
};

struct RunOutcome {
  OutcomeKind kind = OutcomeKind::kDone;
  char path[kPathSize] = {};  // for the kinds whose text names a file; empty otherwise
};

// Shown when a run has finished; the dialog shows it for the final status 100.
inline constexpr char kDoneText[] = "更新完成!";

// The text of a kind in code page 936: a printf format with one "%s" for the
// path where the kind names a file, plain text otherwise; kDoneText for kDone.
const char* OutcomeFormat(OutcomeKind kind);
bool OutcomeNamesPath(OutcomeKind kind);

// The whole text of an outcome; false when it does not fit the 511
// characters of the progress state's message, the text then naming only the
// end of the path, from a separator on, behind "...".
bool FormatOutcome(const RunOutcome& outcome, char (&text)[kMessageSize]);

// The status the run ends with: 100, or 2 on any failure.
std::int32_t StatusOf(const RunOutcome& outcome);

}  // namespace halvint
