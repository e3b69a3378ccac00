#include "platform/folders.h"

#include "platform/system.h"

namespace halvint {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool IsSameOrBelow(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty()) return false;
  const std::string p = ComparableFileName(path), b = ComparableFileName(WithoutTrailingSeparators(base));
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return false;
  if (p.size() == b.size()) return true;
  char next = p[b.size()];
  return next == '/' || next == '\\' || b.back() == '/' || b.back() == '\\';
}

}  // namespace halvint
