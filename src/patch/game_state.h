// The game as earlier plans of a series would leave it, described rather
// than read: what a plan reads from the disk that an earlier run changes.
// A plan that starts from one reads everything else from the disk as it is,
// which no plan has written to yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/merge_journal.h"
#include "archive/record_header.h"

namespace halvint {

// Paths are as the plans name them: the patch folders of a series are named
// whole (RunRequest::patchFolder), so that one patch's files are found from
// another's folder.

// A file an earlier run puts in place: its destination, as a run builds it
// below the game directory, and its size.
struct PlacedFile {
  std::string path;
  std::int64_t size = 0;
};

// Room an earlier run takes in a folder's volume once it is done: the files
// it leaves there, each in whole units, less the files it replaces.
struct TakenRoom {
  std::string folder;
  std::int64_t bytes = 0;
  std::int64_t frees = 0;
};

struct GameState {
  // In the order the runs place them; a later one of the same path counts.
  std::vector<PlacedFile> placed;
  std::vector<TakenRoom> taken;
  // The file the game's archive holds the contents of before any merge of
  // the series: a shipped archive an earlier run puts in its place, or
  // empty for the game's own.
  std::string archiveFile;
  // Whether an earlier run merges into it; then the keys it appends and the
  // archive's layout behind that merge are these.
  bool merged = false;
  std::vector<RecordKey> appendedKeys;  // ascending
  MergeLayout layout;
};

// The file placed at path, by the latest run that places one there, or null.
const PlacedFile* PlacedAt(const GameState& state, const std::string& path);

}  // namespace halvint
