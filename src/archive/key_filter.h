// The keys of one index, asked after by the many records of another file:
// most answers are "no", and a bit table gives them without searching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/key_index.h"
#include "archive/record_header.h"

namespace halvint {

class KeyFilter {
 public:
  // keys must stay unchanged while the filter is asked.
  explicit KeyFilter(const KeyIndex& keys);
  bool Contains(const RecordKey& key) const;
  std::size_t Size() const { return keys_.Size(); }

 private:
  std::size_t Slot(const RecordKey& key) const;

  const KeyIndex& keys_;
  int shift_ = 64;
  std::vector<std::uint64_t> bits_;
};

}  // namespace halvint
