// The patch folders apply and plan are given: one, run where the tool
// stands in it, or a series, each named whole (tool.cpp).
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "patch/run_preparation.h"

namespace halvint::cli {

// What apply and plan ask of every patch alike: the game directory, the
// receipt and the base as the command line has them.
RunRequest CommonRequest(const CommandLine& line, const std::string& gameDirectory);

// One request for each patch, each a copy of each; the patches of a series
// with their folders named whole.
std::vector<RunRequest> PatchRequests(const CommandLine& line, const RunRequest& each);

// The folder of the index-th patch as the reports show it.
std::string PatchFolderShown(const CommandLine& line, std::size_t index);

// "patch 2 of 3 (/home/p/patch-2.2)", for the lines that name a patch of a series.
std::string PatchNamed(const CommandLine& line, std::size_t index);

}  // namespace halvint::cli
