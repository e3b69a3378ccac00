// Long runs of records for readers that scan headers through a buffer: one
// header begins at a chosen offset (say, where a buffer ends), and a mix of
// small and large records (data above 16 KiB) follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace halvint::test {

struct RecordRun {
  std::vector<RecordShape> records;
  std::vector<std::uint32_t> offsets;  // header offset of each record
  std::uint32_t end;                   // offset just behind the last record
};

// Records laid out from start, all small up to the one whose header begins at
// headerAt (headerAt - start must be at least 1100), then mixed. Keys are
// distinct and not in offset order; each record's data bytes are its number.
RecordRun MixedRun(std::uint32_t start, std::uint32_t headerAt);
void PutRun(Bytes& b, const RecordRun& run);

}  // namespace halvint::test
