#include "cli/text_encoding.h"

#include "platform/system.h"

namespace halvint::cli {
namespace {

// The opening words of the worker's "archive cannot be opened" text, up to
// the parenthesis in front of the path.
const char kNotOpenedPrefix[] = "请确认游戏是否关闭，游戏资源文件打开失败(";

// The path inside the "not opened" text, or false for any other text.
bool NotOpenedPath(const std::string& text, std::string* path) {
  const std::string prefix = kNotOpenedPrefix;
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 || text.back() != ')')
    return false;
  *path = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return true;
}

}  // namespace

std::string FinalTextForTerminal(const std::string& text, const std::string& codeset) {
  std::string path;
  if (NotOpenedPath(text, &path)) return FromCodePage936(kNotOpenedPrefix, codeset) + path + ")";
  return FromCodePage936(text, codeset);
}

std::string TextToUtf8(const std::string& text) {
  std::string path;
  if (NotOpenedPath(text, &path)) return FromCodePage936(kNotOpenedPrefix, "UTF-8") + PathToUtf8(path) + ")";
  return FromCodePage936(text, "UTF-8");
}

}  // namespace halvint::cli
