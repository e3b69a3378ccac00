// The dry run of a patch: what apply would copy, append and grow, found with
// the worker's own rules and readers while a file seam that refuses every
// write is in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/record_header.h"
#include "platform/file_system.h"

namespace halvint::cli {

struct PlannedFixedCopy {
  enum Action { kCopy, kAlreadyPresent, kNoSource, kPathTooLong };
  std::string from;
  std::string to;
  Action action;
};

struct PlannedLooseFile {
  enum Action { kCopy, kReplace, kFail };
  std::string from;
  std::string to;
  Action action;
  std::string reason;  // for kFail
  bool quiet = false;  // a kFail that passes in silence: its destination folder is missing
  bool same = false;   // kReplace: the destination holds these very bytes already
};

struct PlannedRecord {
  RecordKey key;
  std::int32_t length;
  std::int32_t offset;  // where its header would land in the archive
};

// A key the archive holds whose record differs from the patch's: the
// archive keeps its own, since the key alone decides.
struct KeptRecord {
  RecordKey key;
  std::int32_t patchLength;
  std::int32_t archiveLength;
};

struct PatchPlan {
  std::string gameDirectory;
  std::string patchFolder;
  std::string archivePath;
  std::vector<PlannedFixedCopy> fixedCopies;
  std::vector<PlannedLooseFile> looseFiles;
  // A loose file that would replace the archive before the merge; the merge
  // is then planned against it.
  std::string archiveReplacedBy;
  // A loose file in the archive's place that does not validate: it would not
  // be copied, and the run would end with the patch damaged.
  std::string archiveRejected;
  // A loose file or fixed copy foreseen not to arrive, other than for a
  // missing destination folder; the run would end with it.
  std::string firstFailedCopy;

  // What .\Data.tmp is: "missing", "unreadable", "out-of-memory", "no-valid-record", "records", or
  // "in-use" (records, read beside another program that holds the file, which apply could not open).
  std::string patchRecordFile;
  std::int64_t ignoredPatchBytes = 0;  // behind its last valid record

  bool patchHasRecords = false;  // .\Data.tmp gave at least one record
  std::size_t patchKeys = 0;     // distinct keys in .\Data.tmp
  std::size_t alreadyPresent = 0;
  std::vector<KeptRecord> keptDiffering;  // of those, ascending key order
  std::string keptUnknown;  // why records could not be compared, if so
  std::vector<PlannedRecord> append;  // in the order they would be appended

  bool archiveOpened = false;  // the file itself opens
  bool archiveValid = false;
  std::string archiveFailure;  // the rule that failed, or why it cannot be opened

  bool archiveTooLarge = false;  // the merge would pass the archive's 2 GiB limit
  bool mergeStops = false;  // the merge would end before its last entry
  RecordKey stopKey{};
  std::string stopReason;

  std::int64_t archiveSizeBefore = -1;
  std::int64_t archiveSizeAfter = -1;

  std::int32_t status = 0;  // the final status apply would report: 100 or 2
};

// Plans the run of gameDirectory with the patch folder as the current
// directory. Writes nothing.
PatchPlan PlanPatch(const std::string& gameDirectory);

// 32 lower-case hex digits.
std::string KeyToHex(const RecordKey& key);

// A file that is no archive but starts with a valid record header, as a
// patch's Data.tmp does. The handle is read at offset 0.
bool LooksLikePatchRecords(FileHandle handle);

}  // namespace halvint::cli
