#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace halvint::test {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("halvint-test-" + std::to_string(random() % 1000000000ULL));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Files a test left read-only must not survive it.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& relative) const {
  return (fs::path(path_) / fs::path(relative).make_preferred()).string();
}

bool TempDir::MakeDir(const std::string& relative) const {
  std::error_code ec;
  fs::create_directories(Join(relative), ec);
  return !ec;
}

bool TempDir::Write(const std::string& relative, const std::string& contents) const {
  std::ofstream out(Join(relative), std::ios::binary);
  out << contents;
  return static_cast<bool>(out);
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(Join(relative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(Join(relative), ec);
}

CurrentDirectory::CurrentDirectory(const std::string& path) : previous_(fs::current_path().string()) {
  fs::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace halvint::test
