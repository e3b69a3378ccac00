#include "support/game_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace halvint::test {

void WriteGame(const TempDir& dir, const std::string& name, const GameShape& game) {
  fs::path root = dir.Join(name);
  fs::create_directories(root / "New" / "Data");
  ASSERT_TRUE(WriteFileBytes((root / "New" / "Data" / "Data.zrk").string(), BuildArchive(game.archive)));
  for (const std::string& folder : game.folders) fs::create_directories(root / fs::path(folder).make_preferred());
  for (const auto& [path, text] : game.files) {
    fs::path file = root / fs::path(path).make_preferred();
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(WriteFileBytes(file.string(), Bytes(text.begin(), text.end())));
  }
}

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".halvint") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[Slashes(fs::relative(it->path(), folder).string())] = ReadFileBytes(it->path().string());
  }
  return files;
}

}  // namespace halvint::test
