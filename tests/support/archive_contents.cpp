#include "support/archive_contents.h"

#include <algorithm>
#include <cstring>

namespace halvint::test {

RecordKey RecordKeyOf(const Bytes& key) {
  RecordKey k;
  std::memcpy(k.bytes, key.data(), 16);
  return k;
}

std::map<Bytes, std::int32_t> IndexEntries(const KeyIndex& index) {
  std::map<Bytes, std::int32_t> out;
  index.Traverse([&](const RecordKey& k, std::int32_t offset) { out[Bytes(k.bytes, k.bytes + 16)] = offset; });
  return out;
}

bool HoldsExactly(const ArchiveFile& archive, const Bytes& file, const std::vector<RecordShape>& records) {
  if (archive.index.Size() != records.size() || archive.recordBlock.count != static_cast<int>(records.size()))
    return false;
  for (const RecordShape& r : records) {
    std::int32_t at = 0;
    Bytes want;
    PutRecord(want, r);
    if (!archive.index.Find(RecordKeyOf(r.key), &at) || file.size() < at + want.size() ||
        !std::equal(want.begin(), want.end(), file.begin() + at))
      return false;
  }
  return true;
}

}  // namespace halvint::test
