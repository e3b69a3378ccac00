// Ordered map from record key to the offset of the record's header.
//
// Files are indexed in bulk: entries set before the first query are sorted
// once (the later of equal keys wins), which keeps the index a flat array of
// 24 bytes per key. Keys set after that go to a small ordered overflow, so
// lookups and insertions stay logarithmic while a merge appends records, and
// cost less where keys come in ascending order, as a merge asks for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "archive/record_header.h"

namespace halvint {

class KeyIndex {
 public:
  void Clear();
  // Gives a key an offset, replacing the offset it had.
  void SetOffset(const RecordKey& key, std::int32_t offset);
  bool Contains(const RecordKey& key) const;
  // False when the key has no entry.
  bool Find(const RecordKey& key, std::int32_t* offset) const;
  std::size_t Size() const;
  // Room for this many bulk entries, so a known count costs no regrowth.
  void Reserve(std::size_t entries);

  // Visits every entry in ascending key order; visit(key, offset).
  template <typename Visit>
  void Traverse(Visit visit) const;

 private:
  struct Entry {
    RecordKey key;
    std::int32_t offset;
    std::uint32_t sequence;  // order of setting, so the later of equal keys wins
  };
  void Settle() const;
  Entry* Locate(const RecordKey& key) const;

  mutable std::vector<Entry> entries_;
  mutable bool settled_ = false;
  mutable std::size_t hint_ = 0;  // where the last lookup ended in entries_
  std::map<RecordKey, std::int32_t> added_;
};

template <typename Visit>
void KeyIndex::Traverse(Visit visit) const {
  Settle();
  auto added = added_.begin();
  for (const Entry& e : entries_) {
    for (; added != added_.end() && added->first < e.key; ++added) visit(added->first, added->second);
    visit(e.key, e.offset);
  }
  for (; added != added_.end(); ++added) visit(added->first, added->second);
}

}  // namespace halvint
