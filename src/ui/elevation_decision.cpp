#include "ui/elevation_decision.h"

#include "ui/game_directory.h"

namespace halvint {

bool HandedOverGameDirectory(const std::vector<std::string>& arguments, std::string* directory) {
  if (arguments.size() != 3 || arguments[1] != kGameDirectoryArgument || arguments[2].empty()) return false;
  // It must fit where the directory is kept, whole.
  if (!PathFits(arguments[2].c_str())) return false;
  *directory = arguments[2];
  return true;
}

ElevationStep DecideElevation(const char* gameDirectory, bool handedOver, ElevationServices& services,
                              std::uint32_t* exitCode) {
  // The token first: a full or unsplit one never pays for the check here.
  if (handedOver || services.Token() != TokenElevation::kLimited) return ElevationStep::kRunHere;
  if (services.CheckBeforeRun(gameDirectory) != OutcomeKind::kAccessDenied) return ElevationStep::kRunHere;
  return services.StartElevatedCopy(gameDirectory, exitCode) == ElevatedStart::kEnded ? ElevationStep::kEndedElsewhere
                                                                                      : ElevationStep::kRunHere;
}

}  // namespace halvint
