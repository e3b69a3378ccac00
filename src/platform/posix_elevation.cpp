#include "platform/elevation.h"

namespace halvint {

TokenElevation QueryTokenElevation() { return TokenElevation::kUnsplit; }

ElevatedStart RunElevatedCopy(const std::string&, const std::vector<std::string>&, const std::string&,
                              std::uint32_t*) {
  return ElevatedStart::kFailed;
}

// The command-line tool reads its arguments from main.
std::vector<std::string> ProgramArguments() { return {}; }

}  // namespace halvint
