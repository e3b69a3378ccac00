#include "game_location/wine_registry.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "game_location/ascii_case.h"

namespace halvint::location {
namespace {

// The escape character of the registry's text format; no path separator.
constexpr char kEscape = '\\';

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


void TrimLineEnd(std::string& line);

// The bytes of a value saved as "hex(n):" with its continuation lines
// ("...,\" and the rest indented on the next line); false when a pair is no
// hexadecimal byte.
bool HexBytes(std::string data, std::istringstream& in, std::vector<unsigned char>* bytes) {
  std::string line;
  while (!data.empty() && data.back() == kEscape && std::getline(in, line)) {
    TrimLineEnd(line);
    data.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    data += first == std::string::npos ? std::string() : line.substr(first);
  }
  std::size_t at = 0;
  while (at < data.size()) {
    if (data[at] == ',' || data[at] == ' ') {
      ++at;
      continue;
    }
    if (at + 1 >= data.size() || HexDigit(data[at]) < 0 || HexDigit(data[at + 1]) < 0) return false;
    bytes->push_back(static_cast<unsigned char>(HexDigit(data[at]) * 16 + HexDigit(data[at + 1])));
    at += 2;
  }
  return true;
}

// UTF-16LE units up to the first NUL, or the end when the value was saved
// without one, in UTF-8.
std::string FromUtf16(const std::vector<unsigned char>& bytes) {
  std::string out;
  std::uint32_t high = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = bytes[i] | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (high) PutUtf8(out, 0xFFFD);
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && high) {
      PutUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
      continue;
    }
    if (high) PutUtf8(out, 0xFFFD);
    high = 0;
    PutUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  if (high) PutUtf8(out, 0xFFFD);
  return out;
}

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  std::size_t length;
  std::uint32_t least;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c < 0xE0) {
    length = 2, least = 0x80;
  } else if (c >= 0xE0 && c < 0xF0) {
    length = 3, least = 0x800;
  } else if (c >= 0xF0 && c < 0xF5) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  std::uint32_t cp = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return length;
}

// Removes the trailing carriage return of a file written on Windows.
void TrimLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

}  // namespace

RegistryArch ArchOfRegistry(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // The options stand in front of the first key.
  while (std::getline(in, line)) {
    TrimLineEnd(line);
    if (!line.empty() && line[0] == '[') break;
    if (line == "#arch=win64") return RegistryArch::kWin64;
    if (line == "#arch=win32") return RegistryArch::kWin32;
  }
  return RegistryArch::kUnstated;
}

bool ReadRegistryString(const std::string& text, const std::string& key, const std::string& value,
                        std::string* utf8, std::string* problem) {
  std::istringstream in(text);
  std::string line;
  bool inKey = false;
  bool keyFound = false;
  const std::string named = "value \"" + value + "\" of [" + key + "]";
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
    } else if (data.compare(0, 7, "hex(1):") == 0 || data.compare(0, 7, "hex(2):") == 0) {
      // A string Wine could not write as text, such as one saved without
      // its terminator.
      std::vector<unsigned char> bytes;
      if (!HexBytes(data.substr(7), in, &bytes) || bytes.size() % 2 != 0) {
        *problem = named + " is not a string (its bytes are no UTF-16 text)";
        return false;
      }
      *utf8 = FromUtf16(bytes);
      return true;
    } else {
      *problem = named + " is not a string";
      return false;
    }
    std::size_t from = quote + 1;
    std::string result;
    if (!Unescape(data, &from, '"', &result)) {
      *problem = named + " is not terminated";
      return false;
    }
    *utf8 = result;
    return true;
  }
  *problem = keyFound ? "no value \"" + value + "\" in key [" + key + "]" : "key [" + key + "] not found";
  return false;
}

std::string ThirtyTwoBitViewOf(const std::string& key, bool win64) {
  const std::string software = "Software\\";
  if (!win64 || key.size() < software.size() || !EqualsIgnoringCase(key.substr(0, software.size()), software))
    return key;
  return software + "Wow6432Node\\" + key.substr(software.size());
}

std::string ShownText(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[at]);
    std::size_t length = Utf8Length(bytes, at);
    if (length == 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0x0F];
      ++at;
      continue;
    }
    shown.append(bytes, at, length);
    at += length;
  }
  return shown;
}

}  // namespace halvint::location
