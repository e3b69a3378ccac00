#include "patch/record_placement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "archive/record_header.h"

namespace halvint {
namespace {

// Large enough that a cold file is read at the disk's pace, small enough to
// cost few page faults.
constexpr std::uint32_t kPiece = 1u << 20;

// The bytes of records written to their places. A write that covers part
// of a page makes the system read the rest of that page first, from the
// disk where it was written back and dropped, as it is under a tight memory
// limit: a disk request a record again. So only whole pages go out at once;
// the parts of a page that records share wait here until the page is whole,
// which its neighbour in key order makes it, up to kPendingBytes of them.
class PlacedWrites {
 public:
  PlacedWrites(ArchiveMerge& merge, std::int64_t regionStart, std::int64_t regionEnd)
      : merge_(merge), start_(regionStart), end_(regionEnd) {}

  bool Add(std::int64_t at, const std::uint8_t* bytes, std::int64_t n) {
    const std::int64_t end = at + n;
    const std::int64_t inner = std::min(end, RoundUp(at));
    const std::int64_t outer = std::max(inner, end / kPage * kPage);
    if (inner > at && !AddToPage(at, bytes, inner - at)) return false;
    if (outer > inner && !Write(inner, bytes + (inner - at), outer - inner)) return false;
    if (end > outer && !AddToPage(outer, bytes + (outer - at), end - outer)) return false;
    return true;
  }
  // What waits, written as it is: the placing is over, or stopped.
  bool Flush() {
    bool ok = true;
    for (auto& [index, page] : pages_)
      for (const auto& [from, to] : page.parts)
        ok = ok && Write(index * kPage + from, page.bytes.get() + from, to - from);
    pages_.clear();
    pending_ = 0;
    return ok;
  }

 private:
  static constexpr std::int64_t kPage = 4096;
  static constexpr std::int64_t kPendingBytes = std::int64_t{48} << 20;
  struct Page {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;  // filled, within the page
    std::int64_t filled = 0;
  };
  static std::int64_t RoundUp(std::int64_t at) { return (at + kPage - 1) / kPage * kPage; }

  bool Write(std::int64_t at, const std::uint8_t* bytes, std::int64_t n) {
    return merge_.PlaceRecord(at, bytes, static_cast<std::int32_t>(n));
  }
  // n bytes within one page.
  bool AddToPage(std::int64_t at, const std::uint8_t* bytes, std::int64_t n) {
    const std::int64_t index = at / kPage, pageStart = index * kPage;
    // Of the region's first and last pages only the region's part is written.
    const std::int64_t whole = std::min(end_, pageStart + kPage) - std::max(start_, pageStart);
    auto found = pages_.find(index);
    if (found == pages_.end()) {
      if (n == whole) return Write(at, bytes, n);
      if (pending_ >= kPendingBytes && !Flush()) return false;
      Page page;
      page.bytes.reset(new (std::nothrow) std::uint8_t[kPage]);
      // Without the memory the part goes out alone, at the cost of a read.
      if (!page.bytes) return Write(at, bytes, n);
      try {
        page.parts.reserve(2);
        found = pages_.emplace(index, std::move(page)).first;
      } catch (const std::bad_alloc&) {
        return Write(at, bytes, n);
      }
      pending_ += kPage;
    }
    Page& page = found->second;
    try {
      page.parts.emplace_back(at - pageStart, at - pageStart + n);
    } catch (const std::bad_alloc&) {
      return Write(at, bytes, n);
    }
    std::memcpy(page.bytes.get() + (at - pageStart), bytes, static_cast<std::size_t>(n));
    page.filled += n;
    if (page.filled < whole) return true;
    const std::int64_t from = std::max(start_, pageStart) - pageStart;
    const bool ok = Write(pageStart + from, page.bytes.get() + from, whole);
    pages_.erase(found);
    pending_ -= kPage;
    return ok;
  }

  ArchiveMerge& merge_;
  const std::int64_t start_, end_;
  std::unordered_map<std::int64_t, Page> pages_;
  std::int64_t pending_ = 0;
};

}  // namespace

bool MergePlacesRecords(std::int64_t fileSize, std::int64_t appendBytes, std::int64_t cacheRoom) {
  // What the merge writes is cached too until it reaches the disk.
  return cacheRoom >= 0 && fileSize + appendBytes > cacheRoom;
}

PlacementEnd PlaceRecords(const MergePlan& plan, PatchStream& patch, ArchiveMerge& merge, std::vector<bool>* placed,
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
  const ArchiveFile& archive = merge.Archive();
  PlacedWrites writes(merge, archive.endOffset, std::int64_t{archive.endOffset} + plan.bytes);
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
    if (!files.ReadAt(patch.handle(), position, piece.get(), want, &got) || got == 0)
      return writes.Flush() ? PlacementEnd::kReadFailed : PlacementEnd::kWriteFailed;
    const std::int64_t pieceEnd = position + got;
    // Read for the last time: the memory the run may use goes to the pages
    // being written rather than to these.
    files.DropFromCache(patch.handle(), position, got);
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
      if (!writes.Add(e.archiveOffset + into, bytes, to - from)) return PlacementEnd::kWriteFailed;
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
    position = pieceEnd;
  }
  return writes.Flush() ? PlacementEnd::kDone : PlacementEnd::kWriteFailed;
}

}  // namespace halvint
