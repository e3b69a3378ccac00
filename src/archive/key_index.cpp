#include "archive/key_index.h"

#include <algorithm>

namespace halvint {

void KeyIndex::Clear() {
  std::vector<Entry>().swap(entries_);
  added_.clear();
  settled_ = false;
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
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const RecordKey& k) { return e.key < k; });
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
