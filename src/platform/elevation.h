// What the Windows program needs to run itself again with an administrator's
// rights when the game's folder refuses a standard user: the kind of token it
// runs with, its own command line, and a start of itself through the
// elevation prompt. Linux has none of it: its backend reports a token without
// a split and starts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvint {

enum class TokenElevation {
  kUnsplit,  // no elevation split (UAC off, the built-in administrator, Linux)
  kFull,     // already elevated
  kLimited,  // a standard user's token, or an administrator's filtered one
};

// GetTokenInformation(TokenElevationType) of this process.
TokenElevation QueryTokenElevation();

enum class ElevatedStart {
  kEnded,     // the elevated copy ran and ended; *exitCode is its exit code
  kDeclined,  // the player declined the prompt (ERROR_CANCELLED)
  kFailed,    // it could not be started
};

// Starts program with arguments in folder through ShellExecuteExW with the
// verb "runas" and waits for it to end.
ElevatedStart RunElevatedCopy(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder, std::uint32_t* exitCode);

// This process's command line split as the run-time library splits it, the
// program first, each argument in the ANSI code page.
std::vector<std::string> ProgramArguments();

}  // namespace halvint
