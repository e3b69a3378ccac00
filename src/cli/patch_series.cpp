#include "cli/patch_series.h"

#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

bool IsSeries(const CommandLine& line) { return line.patchSeries.size() > 1; }

}  // namespace

RunRequest CommonRequest(const CommandLine& line, const std::string& gameDirectory) {
  RunRequest request;
  request.gameDirectory = gameDirectory;
  request.keepReceipt = !line.noReceipt;
  request.ignoreBase = line.ignoreBase;
  return request;
}

std::vector<RunRequest> PatchRequests(const CommandLine& line, const RunRequest& each) {
  if (!IsSeries(line)) return {each};
  std::vector<RunRequest> requests;
  for (const std::string& folder : line.patchSeries) {
    requests.push_back(each);
    requests.back().patchFolder = folder;
  }
  return requests;
}

std::string PatchFolderShown(const CommandLine& line, std::size_t index) {
  if (!IsSeries(line)) return DisplayPath(CurrentDirectory());
  // Named whole, with a separator behind, which the root folder keeps.
  const std::string& folder = line.patchSeries[index];
  return DisplayPath(folder.size() > 1 && EndsWithSeparator(folder.c_str()) ? folder.substr(0, folder.size() - 1)
                                                                             : folder);
}

std::string PatchNamed(const CommandLine& line, std::size_t index) {
  const std::size_t count = IsSeries(line) ? line.patchSeries.size() : 1;
  return "patch " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" +
         PatchFolderShown(line, index) + ")";
}

}  // namespace halvint::cli
