// Whether the program runs the patch itself or hands it to a copy of itself
// with an administrator's rights. A standard user's program (a 64-bit one
// gets no file virtualization) may not write below Program Files; when the
// check before the first write finds exactly that, and the token is the
// limited half of a split one, the program starts itself again through the
// elevation prompt, giving it the game directory it has settled on. That copy
// goes straight to the run and shows everything; this one shows nothing and
// ends with its exit code. Declined, failed, or refused again: the run here
// ends with the permission text, once. A file the game holds open is no
// question of permission and never leads to the prompt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/run_outcome.h"
#include "platform/elevation.h"

namespace halvint {

// The program's only command line: this word, then the game directory. The
// elevated copy is started with it; anything else is ignored.
inline constexpr char kGameDirectoryArgument[] = "--game-dir";

// The game directory handed over on the command line (program first), or
// false when the command line is anything else.
bool HandedOverGameDirectory(const std::vector<std::string>& arguments, std::string* directory);

class ElevationServices {
 public:
  virtual ~ElevationServices() = default;
  virtual TokenElevation Token() = 0;
  // How the check before the first write ends for the game directory:
  // kDone when the run may begin.
  virtual OutcomeKind CheckBeforeRun(const char* gameDirectory) = 0;
  // The elevated copy, started on the game directory, until it ends.
  virtual ElevatedStart StartElevatedCopy(const char* gameDirectory, std::uint32_t* exitCode) = 0;
};

enum class ElevationStep {
  kRunHere,          // this copy runs the patch (and may end with the permission text)
  kEndedElsewhere,   // the elevated copy ran it; this one ends with *exitCode
};

// Decided once, after the game directory is settled and before the run. The
// copy that was handed the directory never asks: no third start.
ElevationStep DecideElevation(const char* gameDirectory, bool handedOver, ElevationServices& services,
                              std::uint32_t* exitCode);

}  // namespace halvint
