// What an archive's index and records hold, in the terms the tests build
// files in: 16-byte keys and record shapes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "archive/archive_file.h"
#include "archive/key_index.h"
#include "support/bytes.h"

namespace halvint::test {

// The index's form of a 16-byte key.
RecordKey RecordKeyOf(const Bytes& key);

// Every key of the index with the offset it gives.
std::map<Bytes, std::int32_t> IndexEntries(const KeyIndex& index);

// True when the opened archive holds exactly these records: as many in its
// index and record block, and each one found by its key at an offset where
// file (the archive's bytes, read beside it) has the whole record.
bool HoldsExactly(const ArchiveFile& archive, const Bytes& file, const std::vector<RecordShape>& records);

}  // namespace halvint::test
