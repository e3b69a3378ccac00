// The Windows registry as the game's installer leaves it. The installer is a
// 32-bit program, so on 64-bit Windows its keys below
// HKEY_LOCAL_MACHINE\Software live in the 32-bit view; every reader here asks
// for that view, which on 32-bit Windows is the only one. The dialog and the
// command-line tool both read through this. Windows build only.
#pragma once

#include <cstdint>

namespace halvint {

enum class RegistryText {
  kMissing,  // no such key or value: out is left as it was
  kTaken,    // a string that fits: out holds it
  kRefused,  // not a string, or too long for out: out is left empty
};

// Reads the string value name of HKEY_LOCAL_MACHINE\subKey (32-bit view) into
// out[size]. out stays NUL-terminated within size bytes whatever the value holds.
RegistryText ReadMachineRegistryText(const char* subKey, const char* name, char* out, std::uint32_t size);

}  // namespace halvint
