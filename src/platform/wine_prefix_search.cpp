#include "platform/wine_prefix_search.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace halvint {
namespace {

// The escape character of Valve's key-value text; no path separator.
constexpr char kEscape = '\\';

namespace fs = std::filesystem;

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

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

std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == extension && it->is_regular_file(error)) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

class Collector {
 public:
  explicit Collector(PrefixSearch* search) : search_(search) {}
  void Consider(const fs::path& prefix) {
    std::error_code error;
    if (!fs::is_regular_file(prefix / "system.reg", error)) return;
    fs::path real = fs::canonical(prefix, error);
    std::string key = error ? prefix.string() : real.string();
    if (seen_.insert(key).second) search_->prefixes.push_back(prefix.string());
  }

 private:
  PrefixSearch* search_;
  std::set<std::string> seen_;
};

}  // namespace

std::vector<std::string> SteamLibraries(const std::string& vdfFile) {
  std::vector<std::string> libraries;
  std::ifstream in(vdfFile);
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

std::string LutrisPrefix(const std::string& gameFile, const std::string& home) {
  std::ifstream in(gameFile);
  std::string line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.compare(0, 7, "prefix:") != 0) continue;
    std::string value = Trim(text.substr(7));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (value == "~" || value.compare(0, 2, "~/") == 0) value = home + value.substr(1);
    return value;
  }
  return std::string();
}

PrefixSearch FindWinePrefixes(const std::string& home) {
  PrefixSearch search;
  Collector collect(&search);
  const fs::path h = home;

  search.places.push_back("~/.wine");
  collect.Consider(h / ".wine");

  // Steam's own folder is a library; the others are named in its lists.
  std::vector<std::pair<fs::path, std::string>> libraries;
  for (const char* root : {".local/share/Steam", ".steam/steam"}) {
    libraries.emplace_back(h / root, std::string("~/") + root);
    for (const char* vdf : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
      for (const std::string& library : SteamLibraries((h / root / vdf).string()))
        libraries.emplace_back(library, library);
  }
  std::set<std::string> listed;
  for (const auto& [library, shown] : libraries) {
    std::error_code error;
    fs::path real = fs::canonical(library, error);
    if (!listed.insert(error ? library.string() : real.string()).second) continue;
    search.places.push_back(shown + "/steamapps/compatdata/*/pfx");
    for (const fs::path& game : Subfolders(library / "steamapps" / "compatdata")) collect.Consider(game / "pfx");
  }

  for (const char* bottles : {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
    search.places.push_back(std::string("~/") + bottles + "/*");
    for (const fs::path& bottle : Subfolders(h / bottles)) collect.Consider(bottle);
  }

  search.places.push_back("~/Games/*");
  for (const fs::path& game : Subfolders(h / "Games")) collect.Consider(game);
  for (const char* games : {".config/lutris/games", ".local/share/lutris/games"}) {
    search.places.push_back(std::string("the prefix: entries of ~/") + games + "/*.yml");
    for (const fs::path& file : FilesEndingIn(h / games, ".yml")) {
      std::string prefix = LutrisPrefix(file.string(), home);
      if (!prefix.empty()) collect.Consider(prefix);
    }
  }
  return search;
}

}  // namespace halvint
