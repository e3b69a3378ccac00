#include "archive/key_index.h"

#include <algorithm>
#include <new>

namespace halvint {

void KeyIndex::Clear() {
  std::vector<Entry>().swap(entries_);
  added_.clear();
  settled_ = false;
}

void KeyIndex::Reserve(std::size_t entries) {
  if (!settled_) entries_.reserve(entries);
}

namespace {

constexpr std::size_t kBuckets = 1 << 16;
// Below this a plain sort is as fast as distributing first.
constexpr std::size_t kBucketedFrom = 1 << 14;

template <typename Entry>
bool Before(const Entry& a, const Entry& b) {
  int order = CompareKeys(a.key, b.key);
  return order != 0 ? order < 0 : a.sequence < b.sequence;
}

template <typename Entry>
std::size_t Bucket(const Entry& e) {
  return static_cast<std::size_t>(e.key.bytes[0]) << 8 | e.key.bytes[1];
}

}  // namespace

// Keys are hashes, spread evenly: distributed in place by their first two
// bytes, each bucket holds a handful, and sorting those costs a fraction of
// sorting the whole (a third of opening an archive of 10^5 records was the
// sort). Equal keys share a bucket, so the order within one decides.
bool KeyIndex::SortInBuckets(std::vector<Entry>& entries) {
  std::vector<std::uint32_t> next, end;
  try {
    next.assign(kBuckets, 0);
    end.assign(kBuckets, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const Entry& e : entries) ++end[Bucket(e)];
  std::uint32_t at = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    next[b] = at;
    at += end[b];
    end[b] = at;
  }
  for (std::size_t b = 0; b < kBuckets; ++b) {
    while (next[b] < end[b]) {
      Entry e = entries[next[b]];
      for (std::size_t to = Bucket(e); to != b; to = Bucket(e)) std::swap(e, entries[next[to]++]);
      entries[next[b]++] = e;
    }
  }
  auto begin = entries.begin();
  for (std::size_t b = 0; b < kBuckets; ++b) {
    auto stop = entries.begin() + end[b];
    std::sort(begin, stop, Before<Entry>);
    begin = stop;
  }
  return true;
}

void KeyIndex::SortKeepingLast(std::vector<Entry>& entries) {
  if (entries.size() < kBucketedFrom || entries.size() > 0xFFFFFFFFu || !SortInBuckets(entries))
    std::sort(entries.begin(), entries.end(), Before<Entry>);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

void KeyIndex::Settle() {
  if (settled_) return;
  SortKeepingLast(entries_);
  try {
    entries_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // The spare room stays; the index is whole either way.
  }
  settled_ = true;
}

void KeyIndex::SetOffset(const RecordKey& key, std::int32_t offset) {
  if (!settled_) {
    entries_.push_back(Entry{key, offset, static_cast<std::uint32_t>(entries_.size())});
    return;
  }
  std::size_t at = 0;
  if (Locate(key, kAnywhere, &at)) {
    entries_[at].offset = offset;
    return;
  }
  // A merge appends in ascending order: behind the last key, a known place.
  if (added_.empty() || added_.rbegin()->first < key) {
    added_.emplace_hint(added_.end(), key, offset);
    return;
  }
  added_[key] = offset;
}

// Among the settled entries; *end gets where the search ended. When the key
// lies at or behind the place `from`, the search goes forward from there in
// growing steps before it halves what is left.
const KeyIndex::Entry* KeyIndex::Locate(const RecordKey& key, std::size_t from, std::size_t* end) const {
  std::size_t low = 0, high = entries_.size();
  if (from <= high && (from == 0 || entries_[from - 1].key < key)) {
    low = from;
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
  *end = static_cast<std::size_t>(it - entries_.begin());
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

bool KeyIndex::FindAdded(const RecordKey& key, std::int32_t* offset) const {
  if (added_.empty() || added_.rbegin()->first < key) return false;
  auto it = added_.find(key);
  if (it == added_.end()) return false;
  *offset = it->second;
  return true;
}

bool KeyIndex::Contains(const RecordKey& key) const {
  std::int32_t ignored;
  return Find(key, &ignored);
}

bool KeyIndex::Find(const RecordKey& key, std::int32_t* offset) const {
  if (!settled_) {
    // Nothing is in the overflow before Settle; the last setting wins.
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
      if (e->key == key) {
        *offset = e->offset;
        return true;
      }
    }
    return false;
  }
  std::size_t end = 0;
  if (const Entry* e = Locate(key, kAnywhere, &end)) {
    *offset = e->offset;
    return true;
  }
  return FindAdded(key, offset);
}

std::size_t KeyIndex::Size() const {
  if (settled_) return entries_.size() + added_.size();
  std::vector<Entry> sorted = entries_;
  SortKeepingLast(sorted);
  return sorted.size();
}

bool KeyIndex::Cursor::Contains(const RecordKey& key) {
  if (!index_.settled_) return index_.Contains(key);
  std::int32_t ignored;
  if (index_.Locate(key, next_, &next_)) return true;
  return index_.FindAdded(key, &ignored);
}

}  // namespace halvint
