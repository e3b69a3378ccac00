#include "patch/record_placement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/record_header.h"

namespace halvint {
namespace {

// Large enough that a cold file is read at the disk's pace, small enough to
// cost few page faults.
constexpr std::uint32_t kPiece = 1u << 20;

// Writes that continue one another in the archive, as records in key order
// do, gathered into one.
class PlacedWrites {
 public:
  explicit PlacedWrites(ArchiveFile& archive) : archive_(archive) {}
  bool Add(std::int64_t at, const std::uint8_t* bytes, std::int32_t n) {
    if (n_ > 0 && at == at_ + n_ && bytes == bytes_ + n_) {
      n_ += n;
      return true;
    }
    if (!Flush()) return false;
    at_ = at;
    bytes_ = bytes;
    n_ = n;
    return true;
  }
  // Before the piece the bytes come from is read over.
  bool Flush() {
    const std::int32_t n = n_;
    n_ = 0;
    return n == 0 || archive_.PlaceRecord(at_, bytes_, n);
  }

 private:
  ArchiveFile& archive_;
  std::int64_t at_ = 0;
  const std::uint8_t* bytes_ = nullptr;
  std::int32_t n_ = 0;
};

}  // namespace

bool MergePlacesRecords(std::int64_t fileSize, std::int64_t appendBytes, std::int64_t cacheRoom) {
  // What the merge writes is cached too until it reaches the disk.
  return cacheRoom >= 0 && fileSize + appendBytes > cacheRoom;
}

PlacementEnd PlaceRecords(const MergePlan& plan, PatchStream& patch, ArchiveFile& archive, std::vector<bool>* placed,
                          const std::function<void()>& placedOne) {
  const std::vector<MergeEntry>& entries = plan.entries;
  const MergeEntry* stop = plan.StopEntry();
  std::vector<std::size_t> order;
  std::unique_ptr<std::uint8_t[]> piece;
  try {
    placed->assign(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].present && &entries[i] != stop) order.push_back(i);
  } catch (const std::bad_alloc&) {
    return PlacementEnd::kOutOfMemory;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].patchOffset < entries[b].patchOffset; });
  if (order.empty()) return PlacementEnd::kDone;
  piece.reset(new (std::nothrow) std::uint8_t[kPiece]);
  if (!piece) return PlacementEnd::kOutOfMemory;

  FileSystem& files = patch.files();
  PlacedWrites writes(archive);
  const MergeEntry& last = entries[order.back()];
  const std::int64_t end = std::int64_t{last.patchOffset} + last.span;
  // The record being read, how much of it has arrived, and its header as it
  // arrives, which may be cut by the end of a piece.
  std::size_t next = 0;
  std::int64_t filled = 0;
  std::uint8_t head[kRecordHeaderSize];
  std::int64_t position = entries[order.front()].patchOffset;
  while (next < order.size()) {
    // A gap larger than a piece is stepped over; a smaller one is read through.
    const std::int64_t start = entries[order[next]].patchOffset + filled;
    if (start > position + kPiece) position = start;
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(kPiece, end - position));
    std::uint32_t got = 0;
    if (!files.ReadAt(patch.handle, static_cast<std::int32_t>(position), piece.get(), want, &got) || got == 0)
      return writes.Flush() ? PlacementEnd::kReadFailed : PlacementEnd::kWriteFailed;
    const std::int64_t pieceEnd = position + got;
    while (next < order.size()) {
      const std::size_t i = order[next];
      const MergeEntry& e = entries[i];
      const std::int64_t from = std::max<std::int64_t>(e.patchOffset + filled, position);
      if (from >= pieceEnd) break;
      const std::int64_t to = std::min<std::int64_t>(std::int64_t{e.patchOffset} + e.span, pieceEnd);
      const std::uint8_t* bytes = piece.get() + (from - position);
      const std::int64_t into = from - e.patchOffset;
      if (into < kRecordHeaderSize)
        std::memcpy(head + into, bytes, static_cast<std::size_t>(std::min<std::int64_t>(kRecordHeaderSize, to - e.patchOffset) - into));
      if (!writes.Add(e.archiveOffset + into, bytes, static_cast<std::int32_t>(to - from))) return PlacementEnd::kWriteFailed;
      filled = to - e.patchOffset;
      if (filled < e.span) break;
      // Whole: it counts where it is still what the scan saw.
      const RecordHeader h = DecodeRecordHeader(head);
      if (IsValidRecordHeader(h) && h.length == e.span - kRecordHeaderSize && CompareKeys(h.key, e.key) == 0) {
        (*placed)[i] = true;
        if (placedOne) placedOne();
      }
      ++next;
      filled = 0;
    }
    if (!writes.Flush()) return PlacementEnd::kWriteFailed;
    position = pieceEnd;
  }
  return PlacementEnd::kDone;
}

}  // namespace halvint
