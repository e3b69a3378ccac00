#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/machine_registry.h"

namespace halvint {

RegistryText ReadMachineRegistryText(const char* subKey, const char* name, char* out, std::uint32_t size) {
  if (size == 0) return RegistryText::kRefused;
  HKEY key = nullptr;
  // Without KEY_WOW64_32KEY a 64-bit build would read the 64-bit view, where
  // the 32-bit installer's value is not.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return RegistryText::kMissing;
  // Read beside out: the system leaves its buffer undefined when the value
  // does not fit, and a value that is no string carries no terminator.
  std::vector<char> value(size);
  DWORD type = REG_NONE;
  DWORD length = size;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &length);
  RegCloseKey(key);
  if (result == ERROR_FILE_NOT_FOUND) return RegistryText::kMissing;
  bool isText = type == REG_SZ || type == REG_EXPAND_SZ;
  // A string stored without its terminator ends at its length.
  const void* terminator = result == ERROR_SUCCESS ? std::memchr(value.data(), '\0', length) : nullptr;
  DWORD textLength =
      terminator ? static_cast<DWORD>(static_cast<const char*>(terminator) - value.data()) : length;
  if (result != ERROR_SUCCESS || !isText || textLength >= size) {
    out[0] = '\0';
    return RegistryText::kRefused;
  }
  std::memcpy(out, value.data(), textLength);
  out[textLength] = '\0';
  return RegistryText::kTaken;
}

}  // namespace halvint
