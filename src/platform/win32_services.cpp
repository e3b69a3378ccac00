#include <windows.h>

#include "platform/win32_services.h"

namespace halvint {

bool ReadMachineRegistryValue(const char* key, const char* value, bool view32, char* out, std::uint32_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  HKEY handle = nullptr;
  REGSAM access = KEY_READ | (view32 ? KEY_WOW64_32KEY : 0);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, access, &handle) != ERROR_SUCCESS) return false;
  DWORD bytes = size - 1;  // room for a terminator the stored value may lack
  LONG result = RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS) {
    out[0] = '\0';
    return false;
  }
  out[bytes] = '\0';
  return true;
}

std::int64_t FileSizeByName(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring units(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &units[0], wide);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace halvint
