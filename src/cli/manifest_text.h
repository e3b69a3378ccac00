// A patch folder's manifest as list and verify show it: its name, versions
// and counts, in text and in JSON.
#pragma once

#include <ostream>
#include <string>

#include "cli/json_output.h"
#include "patch/manifest/manifest_check.h"
#include "patch/receipt/receipt.h"

namespace halvint::cli {

// "read", "none", "unreadable", "damaged" or "unknown-version".
const char* ManifestStateName(ManifestState state);
// The manifest's lines, each beginning with its label padded to the
// column of list's and check's output; labels in the terminal's character
// set (codeset as Console has it).
void PrintManifest(std::ostream& out, const ManifestCheck& check, const std::string& codeset);
// {state, name, fromVersion, toVersion, files, neededKeys, filesChecked,
// unlisted} of a manifest read, {state, fault, faultOffset} of one that is not.
Json ManifestJson(const ManifestCheck& check);

// A run as undo and verify name it: "run 3 (Autumn, 2.0 -> 2.1)", a label
// not given as "(none)"; "run 3" where its receipt names no patch.
std::string RunName(std::uint32_t number, const PatchLabels& patch, const std::string& codeset);
// {name, fromVersion, toVersion} of a receipt's patch; null where it names none.
Json PatchLabelsJson(const PatchLabels& patch);

}  // namespace halvint::cli
