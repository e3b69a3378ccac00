// The checks a patch makes of itself and of the game before the run's first
// write, where its manifest tells what to check: its own files, the game it
// was made from, and whether that game has it already. A patch without a
// manifest is checked only for a shipped archive that is none.
#pragma once

#include <string>

#include "archive/key_index.h"
#include "patch/run_plan.h"
#include "platform/file_system.h"

namespace halvint {

// Reads the manifest and checks the patch folder against it, and a shipped
// archive, into plan.refusal. Needs the loose files planned; runs before the
// patch record file is opened for the run, which holds it to itself.
// Data.tmp is left to CheckPatchRecords.
void CheckPatchFiles(RunPlan& plan, FileSystem& files);

// Whether the manifest lists Data.tmp, which the patch record file's open
// must then identify.
bool ManifestListsPatchRecords(const RunPlan& plan);

// Holds Data.tmp, as the plan's open found it, against the manifest: missing,
// unreadable, or of another size or hash than the identity the scan took is
// patch-incomplete. Needs the patch record file opened with its identity.
void CheckPatchRecords(RunPlan& plan);

// The keys the base's check asks the game's archive after besides the
// patch record file's: the manifest's needed keys, for the plan's own open
// of the archive to index; none where the base is not checked.
void AddBaseKeys(const RunPlan& plan, bool ignoreBase, KeyIndex* keys);

// Checks the game against the manifest's base (unless ignoreBase) into
// plan.refusal, plan.alreadyApplied and the loose files' actions. Needs the
// patch record file open and indexed. archive: the game's archive as the
// plan's own open for its merge read it, its index holding the patch's keys
// and AddBaseKeys'; null where that open did not read it valid, and the
// base is not checked.
void CheckBase(RunPlan& plan, FileSystem& files, bool ignoreBase, const ArchiveFile* archive);
// The same for a plan that opens no archive of its own to merge into (a
// patch without records, or one that ships the archive): the game's archive
// is read here, for reading only.
void CheckBase(RunPlan& plan, FileSystem& files, bool ignoreBase);

// The plan's patch folder as the manifest's check takes it: without its
// trailing separator, "." for the current directory.
std::string ManifestFolderOf(const RunPlan& plan);

}  // namespace halvint
