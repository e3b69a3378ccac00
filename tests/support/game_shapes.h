// Games written on the disk from a shape: an archive, files and folders that
// may stay empty; and every file below a folder read back, to compare.
#pragma once

#include <map>
#include <set>
#include <string>

#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {

// A game: its archive, its files (paths relative to the game with '/', as
// "New/Sub/a.txt" or "Zandrel.exe") and folders that may stay empty.
struct GameShape {
  ArchiveShape archive;
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

// Writes the game into the folder `name` of dir; a failure fails the test.
void WriteGame(const TempDir& dir, const std::string& name, const GameShape& game);

// A path as the tool reports it, with '/' between names on either system.
std::string Slashes(std::string path);

// Every file below a folder by its path relative to it, with '/'; the
// receipts a run keeps in a game's .halvint folder are left out. Empty when
// the folder does not exist.
std::map<std::string, Bytes> FilesBelow(const std::string& folder);

}  // namespace halvint::test
