#include "platform/wine_prefix.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

// The escape character of the registry's text format; no path separator.
constexpr char kEscape = '\\';

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void PutUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads an escaped text from line[*at] up to the unescaped terminator. Wine
// writes every character above 127 as \x and a UTF-16 unit, the controls
// as C or octal escapes, and a backslash before "\", the quote and brackets.
// Returns false when the terminator is missing.
bool Unescape(const std::string& line, std::size_t* at, char terminator, std::string* out) {
  std::uint32_t highSurrogate = 0;
  auto putUnit = [&](std::uint32_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (highSurrogate) PutUtf8(*out, 0xFFFD);
      highSurrogate = unit;
      return;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate) {
      PutUtf8(*out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
      highSurrogate = 0;
      return;
    }
    if (highSurrogate) PutUtf8(*out, 0xFFFD);
    highSurrogate = 0;
    PutUtf8(*out, unit);
  };
  std::size_t i = *at;
  while (i < line.size()) {
    char c = line[i];
    if (c == terminator) {
      if (highSurrogate) PutUtf8(*out, 0xFFFD);
      *at = i + 1;
      return true;
    }
    if (c != kEscape || i + 1 >= line.size()) {
      // A raw byte (a hand-edited file in UTF-8) passes as it is.
      if (highSurrogate) PutUtf8(*out, 0xFFFD);
      highSurrogate = 0;
      out->push_back(c);
      ++i;
      continue;
    }
    char e = line[++i];
    ++i;
    switch (e) {
      case 'a': putUnit(7); break;
      case 'b': putUnit(8); break;
      case 'e': putUnit(0x1B); break;
      case 'f': putUnit(0x0C); break;
      case 'n': putUnit(0x0A); break;
      case 'r': putUnit(0x0D); break;
      case 't': putUnit(0x09); break;
      case 'v': putUnit(0x0B); break;
      case 'x': {
        std::uint32_t unit = 0;
        int digits = 0;
        for (; digits < 4 && i < line.size() && HexDigit(line[i]) >= 0; ++digits, ++i)
          unit = unit * 16 + static_cast<std::uint32_t>(HexDigit(line[i]));
        if (digits == 0) {
          putUnit('x');
        } else {
          putUnit(unit);
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          std::uint32_t unit = static_cast<std::uint32_t>(e - '0');
          for (int digits = 1; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digits, ++i)
            unit = unit * 8 + static_cast<std::uint32_t>(line[i] - '0');
          putUnit(unit);
        } else {
          putUnit(static_cast<unsigned char>(e));
        }
    }
  }
  return false;
}

// Removes the trailing carriage return of a file written on Windows.
void TrimLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

}  // namespace

std::string WinePrefixFromEnvironment() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix && *prefix) return prefix;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.wine";
}

bool WinePrefixIs64Bit(const std::string& prefix, bool* win64, std::string* problem) {
  std::string registry = prefix + "/system.reg";
  std::ifstream in(registry, std::ios::binary);
  if (!in) {
    *problem = "no file " + registry;
    return false;
  }
  std::string line;
  while (std::getline(in, line) && (line.empty() || line[0] != '[')) {
    TrimLineEnd(line);
    if (line == "#arch=win64" || line == "#arch=win32") {
      *win64 = line == "#arch=win64";
      return true;
    }
  }
  std::error_code ec;
  *win64 = std::filesystem::is_directory(prefix + "/drive_c/windows/syswow64", ec);
  return true;
}

bool ReadWineRegistryString(const std::string& registryFile, const std::string& key, const std::string& value,
                            std::string* text, std::string* problem) {
  std::ifstream in(registryFile, std::ios::binary);
  if (!in) {
    *problem = "no file " + registryFile;
    return false;
  }
  std::string line;
  bool inKey = false;
  bool keyFound = false;
  while (std::getline(in, line)) {
    TrimLineEnd(line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      std::size_t at = 1;
      std::string name;
      inKey = Unescape(line, &at, ']', &name) && EqualsIgnoringCase(name, key);
      keyFound = keyFound || inKey;
      continue;
    }
    if (!inKey) continue;
    std::string name;
    std::size_t at;
    if (line[0] == '@') {
      at = 1;  // the key's default value
    } else if (line[0] == '"') {
      at = 1;
      if (!Unescape(line, &at, '"', &name)) continue;
    } else {
      continue;  // comments, options, continued hex lines
    }
    if (!EqualsIgnoringCase(name, value) || at >= line.size() || line[at] != '=') continue;
    std::string data = line.substr(at + 1);
    std::size_t quote;
    if (!data.empty() && data[0] == '"') {
      quote = 0;
    } else if (data.compare(0, 7, "str(2):") == 0 && data.size() > 7 && data[7] == '"') {
      quote = 7;  // an expandable string, read as it is stored
    } else {
      *problem = "value \"" + value + "\" of [" + key + "] is not a string";
      return false;
    }
    std::size_t from = quote + 1;
    std::string result;
    if (!Unescape(data, &from, '"', &result)) {
      *problem = "value \"" + value + "\" of [" + key + "] is not terminated";
      return false;
    }
    *text = result;
    return true;
  }
  *problem = keyFound ? "no value \"" + value + "\" in key [" + key + "]" : "key [" + key + "] not found";
  return false;
}

bool IsWin64Registry(const std::string& registryFile) {
  std::ifstream in(registryFile, std::ios::binary);
  std::string line;
  // The options stand in front of the first key.
  while (std::getline(in, line)) {
    TrimLineEnd(line);
    if (!line.empty() && line[0] == '[') break;
    if (line == "#arch=win64") return true;
  }
  return false;
}

std::string ThirtyTwoBitViewOf(const std::string& key, bool win64) {
  const std::string software = "Software\\";
  if (!win64 || key.size() < software.size() || !EqualsIgnoringCase(key.substr(0, software.size()), software))
    return key;
  return software + "Wow6432Node\\" + key.substr(software.size());
}

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The name in directory that equals name without regard to case, or name.
std::string MatchCase(const std::string& directory, const std::string& name) {
  if (Exists(directory + "/" + name)) return name;
  std::error_code ec;
  for (fs::directory_iterator it(directory.empty() ? "/" : directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string found = it->path().filename().string();
    if (EqualsIgnoringCase(found, name)) return found;
  }
  return name;
}

}  // namespace

bool MapWindowsPath(const std::string& prefix, const std::string& windowsPath, std::string* unixPath,
                    std::string* problem) {
  if (windowsPath.size() < 2 || windowsPath[1] != ':' || !((windowsPath[0] | 0x20) >= 'a' && (windowsPath[0] | 0x20) <= 'z')) {
    *problem = "\"" + windowsPath + "\" does not begin with a drive letter";
    return false;
  }
  std::string device = std::string(1, LowerAscii(windowsPath[0])) + ":";
  std::string link = prefix + "/dosdevices/" + device;
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) {
    *problem = "drive " + std::string(1, static_cast<char>(windowsPath[0] & ~0x20)) + ": is not mapped (no link " +
               link + ")";
    return false;
  }
  std::string root = target.string();
  if (root.empty() || root[0] != '/') root = prefix + "/dosdevices/" + root;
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
    if (!name.empty() && name != ".") path += "/" + MatchCase(path, name);
    start = end + 1;
  }
  if (path.empty() || trailing) path += "/";
  *unixPath = path;
  return true;
}

}  // namespace halvint
