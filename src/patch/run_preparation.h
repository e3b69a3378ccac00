// The one way a run is prepared: planned whole, its receipt noted and
// counted, and every check before the first write made, in that order. The
// worker, the command-line tool's apply and its dry run all ask here, each
// saying what it wants through the request; what they get is only read.
#pragma once

#include <memory>
#include <string>

#include "patch/game_state.h"
#include "patch/run_plan.h"
#include "platform/file_system.h"

namespace halvint {

struct RunRequest {
  // As located, used unchanged: a trailing separator stays.
  std::string gameDirectory;
  // The patch folder, a prefix ending in a separator; the run takes place in
  // it, as the current directory.
  std::string patchFolder = ".\\";
  // The run keeps a receipt, counted in its space check.
  bool keepReceipt = false;
  // A plan only shown and never carried out reads the archive and the patch
  // record file beside another program that holds them (HeldFiles), and
  // keeps no receipt for a run that would not get past them.
  HeldFiles held = HeldFiles::kRefused;
  // Replacements by the very same bytes are told (kSame); reads both files
  // of each. The run copies them all the same.
  bool markSameFiles = false;
  // The game as the earlier plans of a series leave it (RunPlan::StateAfter),
  // planned from instead of the disk; null for the disk as it is.
  std::shared_ptr<const GameState> start;
  // The archive, opened as the run opens it, stays open for the run, so that
  // nobody changes it in between. A plan that a later plan of a series is
  // to start from leaves it closed: that one opens it too, and its run
  // opens it again.
  bool holdArchive = true;
  // The checks of the game the patch was made from, and of whether it has
  // the patch already, are skipped; those of the patch's own files never are.
  bool ignoreBase = false;
};

// Writes nothing but a probe file created and removed in each destination
// folder. The plan's patch record file stays open until its owner closes it.
std::unique_ptr<const RunPlan> PrepareRun(const RunRequest& request, FileSystem& files);

}  // namespace halvint
