#include "game_location/wine_prefix.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "game_location/ascii_case.h"
#include "game_location/wine_registry.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint::location {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The name in directory that equals name without regard to case, or name.
std::string MatchCase(const std::string& directory, const std::string& name) {
  if (Exists(JoinPath(directory, name, '/'))) return name;
  std::error_code ec;
  for (fs::directory_iterator it(directory.empty() ? "/" : directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string found = it->path().filename().string();
    if (EqualsIgnoringCase(found, name)) return found;
  }
  return name;
}



bool ReadFileText(const std::string& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

std::string PrefixOfFolder(const std::string& folder) {
  std::error_code ec;
  if (!fs::exists(fs::path(folder) / "system.reg", ec) && fs::is_regular_file(fs::path(folder) / "pfx" / "system.reg", ec))
    return (fs::path(folder) / "pfx").string();
  return folder;
}

bool ReadPrefixRecord(const std::string& prefix, const std::string& key, const std::string& value,
                      PrefixRecord* record) {
  std::string registry = JoinPath(prefix, "system.reg", '/');
  std::string text;
  if (!ReadFileText(registry, &text)) {
    record->origin = prefix;
    record->problem = "no file " + registry;
    return false;
  }
  RegistryArch arch = ArchOfRegistry(text);
  std::error_code ec;
  bool win64 = arch == RegistryArch::kWin64 ||
               (arch == RegistryArch::kUnstated &&
                fs::is_directory(JoinPath(prefix, "drive_c/windows/syswow64", '/'), ec));
  // The dialog is a 32-bit program: in a 64-bit prefix it reads
  // Wow6432Node, where the 32-bit installer wrote. A value in the other view
  // is another program's and is not looked at.
  std::string view = ThirtyTwoBitViewOf(key, win64);
  std::string windowsPath;
  if (!ReadRegistryString(text, view, value, &windowsPath, &record->problem)) {
    record->origin = registry;  // the problem names key and value
    record->problem += win64 ? " (64-bit prefix)" : " (32-bit prefix)";
    return false;
  }
  record->origin = registry + ", key [" + view + "], value " + value + " = \"" + ShownText(windowsPath) + "\"";
  if (CodePage936Length(windowsPath.c_str()) > kLongestText) {
    record->problem = "longer than " + std::to_string(kLongestText) + " bytes in code page 936";
    return false;
  }
  if (!MapWindowsPath(prefix, windowsPath, &record->directory, &record->problem)) return false;
  record->origin += " -> " + ShownText(record->directory);
  return true;
}

bool MapWindowsPath(const std::string& prefix, const std::string& windowsPath, std::string* unixPath,
                    std::string* problem) {
  if (windowsPath.size() < 2 || windowsPath[1] != ':' || !((windowsPath[0] | 0x20) >= 'a' && (windowsPath[0] | 0x20) <= 'z')) {
    *problem = "\"" + ShownText(windowsPath) + "\" does not begin with a drive letter";
    return false;
  }
  std::string device = std::string(1, LowerAscii(windowsPath[0])) + ":";
  std::string link = JoinPath(prefix, "dosdevices/" + device, '/');
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) {
    *problem = "drive " + std::string(1, static_cast<char>(windowsPath[0] & ~0x20)) + ": is not mapped (no link " +
               link + ")";
    return false;
  }
  std::string root = target.string();
  if (root.empty() || root[0] != '/') root = JoinPath(prefix, "dosdevices/" + root, '/');
  // "../drive_c" reads better resolved; a link to nowhere is kept as it is.
  fs::path resolved = fs::canonical(link, ec);
  if (!ec) root = resolved.string();
  root = WithoutTrailingSeparators(root);

  std::string path = root == "/" ? std::string() : root;
  std::string rest = windowsPath.substr(2);
  // The registry's text is UTF-8 once read, whatever the build.
  bool trailing = EndsWithSeparator(rest.c_str(), Utf8CharacterLength);
  std::size_t start = 0;
  while (start <= rest.size()) {
    const char* separator = FirstSeparator(rest.c_str() + start, Utf8CharacterLength);
    std::size_t end = separator == nullptr ? rest.size() : static_cast<std::size_t>(separator - rest.c_str());
    std::string name = rest.substr(start, end - start);
    if (!name.empty() && name != ".") path = JoinPath(path, MatchCase(path, name), '/');
    start = end + 1;
  }
  if (path.empty() || trailing) path += "/";
  *unixPath = path;
  return true;
}


}  // namespace halvint::location
