#include "patch/time_text.h"

#include <ctime>

namespace halvint {

std::string UtcTimeText(std::int64_t seconds, const char* unknown) {
  std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* utc = std::gmtime(&t);
  char text[32];
  if (!utc || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc) == 0) return unknown;
  return text;
}

}  // namespace halvint
