// Ordered map from record key to the offset of the record's header.
//
// Files are indexed in bulk: entries set before Settle() go to a flat array
// of 24 bytes per key, which Settle() sorts once (the later of equal keys
// wins). Keys set after that go to a small ordered overflow, so insertions
// stay logarithmic while a merge appends records. Lookups never change the
// index; before Settle() they still answer correctly, only slowly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "archive/record_header.h"

namespace halvint {

class KeyIndex {
 public:
  // Empties the index; what is set next is a new bulk load.
  void Clear();
  // Gives a key an offset, replacing the offset it had.
  void SetOffset(const RecordKey& key, std::int32_t offset);
  // Ends the bulk load: sorts the entries set so far. Later calls do nothing.
  void Settle();
  bool Settled() const { return settled_; }
  bool Contains(const RecordKey& key) const;
  // False when the key has no entry.
  bool Find(const RecordKey& key, std::int32_t* offset) const;
  std::size_t Size() const;
  // Room for this many bulk entries, so a known count costs no regrowth.
  void Reserve(std::size_t entries);

  // Visits every entry in ascending key order; visit(key, offset).
  template <typename Visit>
  void Traverse(Visit visit) const;

  // Lookups of keys in ascending order, as a merge asks them: each searches
  // forward from where the last one ended, among entries that are near and
  // mostly cached. The cursor holds that place; the index stays unchanged,
  // and keys set in it meanwhile are found.
  class Cursor {
   public:
    explicit Cursor(const KeyIndex& index) : index_(index) {}
    bool Contains(const RecordKey& key);

   private:
    const KeyIndex& index_;
    std::size_t next_ = 0;  // where the last lookup ended among the bulk entries
  };

 private:
  struct Entry {
    RecordKey key;
    std::int32_t offset;
    std::uint32_t sequence;  // order of setting, so the later of equal keys wins
  };
  static constexpr std::size_t kAnywhere = static_cast<std::size_t>(-1);  // no place to search from
  static void SortKeepingLast(std::vector<Entry>& entries);
  static bool SortInBuckets(std::vector<Entry>& entries);
  const Entry* Locate(const RecordKey& key, std::size_t from, std::size_t* end) const;
  bool FindAdded(const RecordKey& key, std::int32_t* offset) const;
  template <typename Visit>
  void Walk(const std::vector<Entry>& entries, Visit& visit) const;

  std::vector<Entry> entries_;
  bool settled_ = false;
  std::map<RecordKey, std::int32_t> added_;
};

template <typename Visit>
void KeyIndex::Traverse(Visit visit) const {
  if (settled_) {
    Walk(entries_, visit);
    return;
  }
  std::vector<Entry> sorted = entries_;
  SortKeepingLast(sorted);
  Walk(sorted, visit);
}

template <typename Visit>
void KeyIndex::Walk(const std::vector<Entry>& entries, Visit& visit) const {
  auto added = added_.begin();
  for (const Entry& e : entries) {
    for (; added != added_.end() && added->first < e.key; ++added) visit(added->first, added->second);
    visit(e.key, e.offset);
  }
  for (; added != added_.end(); ++added) visit(added->first, added->second);
}

}  // namespace halvint
