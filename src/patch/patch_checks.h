// The checks a patch makes of itself and of the game before the run's first
// write, where its manifest tells what to check: its own files, the game it
// was made from, and whether that game has it already. A patch without a
// manifest is checked only for a shipped archive that is none.
#pragma once

#include <string>

#include "patch/run_plan.h"
#include "platform/file_system.h"

namespace halvint {

// Reads the manifest and checks the patch folder against it, and a shipped
// archive, into plan.refusal. Needs the loose files planned; runs before the
// patch record file is opened for the run, which holds it to itself.
void CheckPatchFiles(RunPlan& plan, FileSystem& files);

// Checks the game against the manifest's base (unless ignoreBase) into
// plan.refusal, plan.alreadyApplied and the loose files' actions. Needs the
// patch record file open and indexed; runs before the archive is opened for
// the run, which on Windows holds it to itself.
void CheckBase(RunPlan& plan, FileSystem& files, bool ignoreBase);

// The plan's patch folder as the manifest's check takes it: without its
// trailing separator, "." for the current directory.
std::string ManifestFolderOf(const RunPlan& plan);

}  // namespace halvint
