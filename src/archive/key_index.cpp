#include "archive/key_index.h"

#include <algorithm>

namespace halvint {

void KeyIndex::Clear() {
  std::vector<Entry>().swap(entries_);
  added_.clear();
  settled_ = false;
  hint_ = 0;
}

void KeyIndex::Reserve(std::size_t entries) {
  if (!settled_) entries_.reserve(entries);
}

void KeyIndex::SetOffset(const RecordKey& key, std::int32_t offset) {
  if (!settled_) {
    entries_.push_back(Entry{key, offset, static_cast<std::uint32_t>(entries_.size())});
    return;
  }
  if (Entry* e = Locate(key)) {
    e->offset = offset;
    return;
  }
  // A merge appends in ascending order: behind the last key, a known place.
  if (added_.empty() || added_.rbegin()->first < key) {
    added_.emplace_hint(added_.end(), key, offset);
    return;
  }
  added_[key] = offset;
}

void KeyIndex::Settle() const {
  if (settled_) return;
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    int order = CompareKeys(a.key, b.key);
    return order != 0 ? order < 0 : a.sequence < b.sequence;
  });
  // Keep the last of each run of equal keys.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].key == entries_[i].key) continue;
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
  settled_ = true;
}

KeyIndex::Entry* KeyIndex::Locate(const RecordKey& key) const {
  Settle();
  std::size_t low = 0, high = entries_.size();
  if (hint_ <= high && (hint_ == 0 || entries_[hint_ - 1].key < key)) {
    // At or behind the last place found, as in a merge that looks keys up in
    // ascending order: search forward from there in growing steps, among
    // entries that are near and mostly cached, before halving what is left.
    low = hint_;
    for (std::size_t step = 1;; step *= 2) {
      std::size_t probe = low + step - 1;
      if (probe >= high) break;
      if (!(entries_[probe].key < key)) {
        high = probe + 1;
        break;
      }
      low = probe + 1;
    }
  }
  auto it = std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(low),
                             entries_.begin() + static_cast<std::ptrdiff_t>(high), key,
                             [](const Entry& e, const RecordKey& k) { return e.key < k; });
  hint_ = static_cast<std::size_t>(it - entries_.begin());
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

bool KeyIndex::Contains(const RecordKey& key) const {
  std::int32_t ignored;
  return Find(key, &ignored);
}

bool KeyIndex::Find(const RecordKey& key, std::int32_t* offset) const {
  if (const Entry* e = Locate(key)) {
    *offset = e->offset;
    return true;
  }
  if (added_.empty() || added_.rbegin()->first < key) return false;
  auto it = added_.find(key);
  if (it == added_.end()) return false;
  *offset = it->second;
  return true;
}

std::size_t KeyIndex::Size() const {
  Settle();
  return entries_.size() + added_.size();
}

}  // namespace halvint
