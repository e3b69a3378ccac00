#include "ui/framework/app_name.h"

#include <string>

namespace halvint {

Text ApplicationNameFromPath(const char* modulePath, CharacterRule rule) {
  const char* path = modulePath ? modulePath : "";
  const char* nameStart = path;
  const char* lastDot = nullptr;
  if (const char* separator = LastSeparator(path, rule)) nameStart = separator + 1;
  for (const char* p = nameStart; *p != '\0'; p = NextCharacter(p, rule))
    if (*p == '.') lastDot = p;
  std::string name = lastDot ? std::string(nameStart, lastDot) : std::string(nameStart);
  return Text(name.c_str());
}

}  // namespace halvint
