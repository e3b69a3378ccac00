#include "ui/framework/app_name.h"

#include <string>

namespace halvint {

Text ApplicationNameFromPath(const char* modulePath) {
  const char* path = modulePath ? modulePath : "";
  const char* nameStart = path;
  const char* lastDot = nullptr;
  for (const char* p = path; *p != '\0';) {
    char c = *p;
    if (IsLeadByte(c) && p[1] != '\0') {
      p += 2;
      continue;
    }
    if (c == '\\' || c == '/') {
      nameStart = p + 1;
      lastDot = nullptr;
    } else if (c == '.') {
      lastDot = p;
    }
    ++p;
  }
  std::string name = lastDot ? std::string(nameStart, lastDot) : std::string(nameStart);
  return Text(name.c_str());
}

}  // namespace halvint
