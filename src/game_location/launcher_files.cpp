#include "game_location/launcher_files.h"

#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace halvint::location {
namespace {

// The escape character of Valve's key-value text; no path separator.
constexpr char kEscape = '\\';

// The quoted strings of a line of Valve's key-value text, escapes undone.
std::vector<std::string> QuotedStrings(const std::string& line) {
  std::vector<std::string> strings;
  std::size_t at = 0;
  while ((at = line.find('"', at)) != std::string::npos) {
    std::string text;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == kEscape && at + 1 < line.size()) ++at;
      text.push_back(line[at]);
    }
    strings.push_back(text);
    ++at;
  }
  return strings;
}

// A scalar below the given keys of a YAML document; empty when the text is
// no YAML or the entry is missing or no scalar.
std::string YamlScalar(const std::string& text, const char* outer, const char* inner) {
  try {
    YAML::Node node = YAML::Load(text);
    if (!node.IsMap()) return std::string();
    node = node[outer];
    if (inner && node.IsMap()) node = node[inner];
    if (!node.IsDefined() || !node.IsScalar()) return std::string();
    return node.Scalar();
  } catch (const std::exception&) {
    // The library reports a text it cannot read, or memory, by throwing.
    return std::string();
  }
}

}  // namespace

std::vector<std::string> SteamLibraries(const std::string& vdfText) {
  std::vector<std::string> libraries;
  std::istringstream in(vdfText);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> strings = QuotedStrings(line);
    if (strings.size() != 2 || strings[1].empty()) continue;
    bool numbered = strings[0].find_first_not_of("0123456789") == std::string::npos;
    // The older form numbers its libraries; the current one has a "path" in
    // each numbered block.
    if (strings[0] == "path" || (numbered && strings[1][0] == '/')) libraries.push_back(strings[1]);
  }
  return libraries;
}

std::vector<std::string> HeroicWinePrefixes(const std::string& jsonText) {
  std::vector<std::string> prefixes;
  nlohmann::json settings = nlohmann::json::parse(jsonText, nullptr, false);
  if (!settings.is_object()) return prefixes;
  // One object per game, beside entries such as "version" and "explicit".
  for (const auto& game : settings.items()) {
    if (!game.value().is_object()) continue;
    auto prefix = game.value().find("winePrefix");
    if (prefix != game.value().end() && prefix->is_string() && !prefix->get<std::string>().empty())
      prefixes.push_back(prefix->get<std::string>());
  }
  return prefixes;
}

std::string LutrisPrefix(const std::string& yamlText) { return YamlScalar(yamlText, "game", "prefix"); }

std::string BottlesCustomPath(const std::string& yamlText) {
  return YamlScalar(yamlText, "custom_bottles_path", nullptr);
}

std::string ExpandHome(const std::string& path, const std::string& home) {
  if (path == "~" || path.compare(0, 2, "~/") == 0) return home + path.substr(1);
  return path;
}

}  // namespace halvint::location
