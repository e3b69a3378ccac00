// What a patch from one archive to another carries: the records of keys the
// old archive lacks, and the keys whose records differ, which a patch cannot
// deliver, since a merge decides by the key alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "patch/read_window.h"

namespace halvint {

// A record of the new archive whose key the old one lacks.
struct AddedRecord {
  RecordKey key;
  RecordOffset offset;  // of its header in the new archive
  std::int32_t length;  // data bytes
};

// A key both archives hold with records that differ in header or data; the
// player's archive keeps the old one.
struct RecordConflict {
  RecordKey key;
  std::int32_t oldLength;
  std::int32_t newLength;
};

struct ArchiveDiff {
  std::vector<AddedRecord> added;         // ascending key order
  std::int64_t addedBytes = 0;            // headers and data of added
  std::vector<RecordConflict> conflicts;  // ascending key order
  std::size_t sameKeys = 0;               // keys in both with equal records
  std::size_t removedKeys = 0;            // keys only the old archive holds
  std::string failure;                    // why the comparison could not be finished
};

// Compares records of two files, header and data, through a read window on
// each: records visited in ascending offsets cost a few large reads. Each
// handle is read through the file system it was opened with.
class RecordComparer {
 public:
  RecordComparer(FileSystem& firstFiles, FileHandle first, FileSystem& secondFiles, FileHandle second);
  // Whether the records at the two offsets are equal. *firstHeader and
  // *secondHeader get their headers; *readable false when either record
  // cannot be read whole or has no valid header. Throws std::bad_alloc.
  bool Same(std::int64_t firstOffset, std::int64_t secondOffset, RecordHeader* firstHeader,
            RecordHeader* secondHeader, bool* readable);
  // The valid header at an offset of the first file, through its window.
  bool FirstHeader(std::int64_t offset, RecordHeader* header);

 private:
  ReadWindow first_;
  ReadWindow second_;
};

// Compares two archives that are open and valid, by the records their
// indexes keep (the last of equal keys), each read through its own file system. Record data is read in pieces, in
// the new archive's file order, never a whole record at once. False with
// diff->failure set when a record cannot be read.
bool DiffArchives(const ArchiveFile& oldArchive, const ArchiveFile& newArchive, ArchiveDiff* diff);

// Writes the records, header and data unchanged, one behind the other at
// out's current position, in the order given, as a patch record file holds
// them; out is written through the source's file system. False with
// *failure set when a read or a write fails.
bool CopyRecords(const ArchiveFile& source, const std::vector<AddedRecord>& records, FileHandle out,
                 std::string* failure);

}  // namespace halvint
