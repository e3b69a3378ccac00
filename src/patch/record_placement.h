// The records of a merge placed in file order, for a patch record file that
// the cache cannot keep for the run. Read through once by the scan, such a
// file is gone from the cache again by the time the merge asks for its
// records in key order, and each record would then cost the disk a request
// of its own. Every record's place in the archive is known once the keys are
// sorted, so the file is read once more, in file order and in large pieces,
// and each record's bytes are written straight to their place behind the
// archive's committed end, where nothing is part of the archive until the
// merge commits. The merge then takes the placed records in key order, as
// it appends them otherwise. Memory: one piece, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_file.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"

namespace halvint {

// Whether a merge of appendBytes from a patch record file of fileSize bytes
// places its records, where the cache can keep cacheRoom bytes for the run
// (-1: unknown, and taken to be plenty).
bool MergePlacesRecords(std::int64_t fileSize, std::int64_t appendBytes, std::int64_t cacheRoom);

enum class PlacementEnd {
  kDone,         // every record was read; placed says which were whole and as the scan saw them
  kReadFailed,   // a read of the patch failed: the records read before it are placed
  kWriteFailed,  // a write to the archive failed: nothing of the merge may be committed
  kOutOfMemory,  // no memory for the piece or the order
};

// Places every record the plan appends (those before its stop) through
// merge, a crash-safe merge of plan.bytes begun on the archive.
// placed[i] tells whether entry i was placed; placedOne is called for each
// record placed, in file order.
PlacementEnd PlaceRecords(const MergePlan& plan, PatchStream& patch, ArchiveMerge& merge, std::vector<bool>* placed,
                          const std::function<void()>& placedOne);

}  // namespace halvint
