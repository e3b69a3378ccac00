#include "platform/folders.h"

#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && EndsWithSeparator(path.c_str())) path.pop_back();
  return path;
}

bool IsSameOrBelow(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty()) return false;
  const std::string p = ComparableFileName(path), b = ComparableFileName(WithoutTrailingSeparators(base));
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return false;
  if (p.size() == b.size()) return true;
  return IsPathSeparator(p[b.size()]) || EndsWithSeparator(b.c_str());
}

}  // namespace halvint
