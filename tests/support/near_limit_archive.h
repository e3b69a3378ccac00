// An archive just short of the format's 2 GiB: one record whose data is a
// hole, so that the file takes almost nothing on the disk.
#pragma once

#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace halvint::test {

struct NearLimitArchive {
  std::uint32_t recordsEnd = 0;  // where the one record ends: 2 GiB - 1 - shortBy
  Bytes head;   // the header, the record block header and the record's header
  Bytes block;  // the file-info block (5 bytes of data) behind the record
};

// Writes it to path, its records ending shortBy bytes before 0x7FFFFFFF and
// the file-info block behind them; false when the file cannot be written.
bool WriteNearLimitArchive(const std::string& path, std::uint32_t shortBy, NearLimitArchive* made);

}  // namespace halvint::test
