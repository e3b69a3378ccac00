// The merge worked out once, before anything is read or written: which patch
// entries the archive already holds, which records are appended where, where
// and why the merge would stop, and whether the result stays addressable.
// The worker merges along it and the dry run reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_file.h"
#include "archive/merge_journal.h"
#include "archive/record_header.h"
#include "patch/patch_stream.h"

namespace halvint {

struct MergeEntry {
  RecordKey key;
  std::int32_t patchOffset;    // of its header in the patch record file
  bool present;                // the archive holds the key; nothing is appended
  std::int32_t span;           // header and data; 0 for a present entry
  std::int32_t archiveOffset;  // where its header goes; -1 for a present entry
};

enum class MergeStop {
  kNone,
  kPatchCutShort,  // the record's data runs past the end of the patch file
  kPastLimit,      // the record would end beyond the archive's 32-bit offsets
};

struct MergePlan {
  // Every patch entry in ascending key order, up to and including the one
  // the merge stops at.
  std::vector<MergeEntry> entries;
  std::size_t patchEntries = 0;  // all of them, those past a stop included
  std::size_t present = 0;
  std::size_t appended = 0;      // records appended before any stop
  MergeStop stop = MergeStop::kNone;
  std::int64_t bytes = 0;        // records appended, headers included
  std::int64_t recordsEnd = -1;  // the archive's endOffset behind them
  std::int64_t finalEnd = -1;    // behind the file-info block written there
  MergeSizes sizes;              // the archive's length before, during and after
  // Whether everything the merge writes stays within the archive's signed
  // 32-bit offsets.
  bool fitsLimit = false;
  // Nothing to append, and the merge's commit would write back the bytes
  // the archive holds: the file-info block lies directly behind the
  // records, the record block's size is exact, and no merge cut short left
  // a trailer to cut off. Such a merge need not be made.
  bool writesNothing = false;

  // The entry the merge stops at, or null.
  const MergeEntry* StopEntry() const { return stop == MergeStop::kNone ? nullptr : &entries.back(); }
};

// The plan for merging the open patch into the open, valid archive. Reads
// nothing of the records, only the archive's length and any trailer at its
// end; leaves the archive's position anywhere. Throws std::bad_alloc when the entries cannot be held.
MergePlan PlanMerge(const PatchStream& patch, const ArchiveFile& archive);
// The same for the archive as an earlier merge leaves it: it holds the keys
// of alsoPresent too (ascending), and has that layout, not the file's.
MergePlan PlanMerge(const PatchStream& patch, const ArchiveFile& archive, const std::vector<RecordKey>& alsoPresent,
                    const MergeLayout& layout);

}  // namespace halvint
