// The least a merge of a patch into the archive can do from cold files, as a
// baseline for apply: Data.tmp read through once in pieces of 1 MiB, its
// headers taken from them (the scan that finds its keys), the archive's
// record headers read through a 1 MiB buffer, the missing records read in
// key order and appended through a 1 MiB buffer, and the file-info block
// and header written around them with
// the four flushes the crash-safe merge makes. No validation beyond what
// keeps it from running wild, no receipt, no platform layer; written apart
// from the core, so that it is a baseline.
//
// With --place, for a patch the memory cannot keep: Data.tmp is read through
// once more in file order and each record written straight to its place, in
// whole pages (a part of a page would make the system read the rest back),
// the parts of a page that two records share kept until both have come.
//
//   halvint-bare-merge [--place] ARCHIVE DATA.TMP
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kPiece = 1 << 20;
constexpr std::uint32_t kRecordMagic = 0x13108019;

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
bool ReadAt(int fd, std::int64_t at, void* out, std::size_t n) {
  return ::pread(fd, out, n, at) == static_cast<ssize_t>(n);
}
bool WriteAt(int fd, std::int64_t at, const void* bytes, std::size_t n) {
  return ::pwrite(fd, bytes, n, at) == static_cast<ssize_t>(n);
}

struct Entry {
  std::array<std::uint8_t, 16> key;
  std::int64_t offset;
  std::int64_t span;
};

// The record whose header h is, at offset; false for no valid header.
bool Decode(const std::uint8_t* h, std::int64_t offset, Entry* e) {
  const std::int64_t length = static_cast<std::int32_t>(U32(h + 28));
  if (U32(h) != kRecordMagic || length <= 0) return false;
  std::memcpy(e->key.data(), h + 4, 16);
  e->offset = offset;
  e->span = 32 + length;
  return true;
}

// Every record header of the run from `from` on, through a buffer refilled
// where the next header lies outside it; sequential reads where records are
// small, as the file is read through.
std::vector<Entry> Headers(int fd, std::int64_t from, std::int64_t end, std::uint8_t* buffer) {
  std::vector<Entry> entries;
  std::int64_t start = 0, filled = 0, offset = from;
  while (offset + 32 <= end) {
    if (offset < start || offset + 32 > start + filled) {
      ssize_t got = ::pread(fd, buffer, kPiece, offset);
      start = offset;
      filled = got < 0 ? 0 : got;
      if (filled < 32) break;
    }
    Entry e;
    if (!Decode(buffer + (offset - start), offset, &e)) break;
    entries.push_back(e);
    offset += e.span;
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const bool place = argc == 4 && std::strcmp(argv[1], "--place") == 0;
  if (place) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvint-bare-merge [--place] ARCHIVE DATA.TMP\n");
    return 2;
  }
  int archive = ::open(argv[1], O_RDWR);
  int patch = ::open(argv[2], O_RDONLY);
  if (archive < 0 || patch < 0) return 1;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kPiece]);
  // The patch, read through once in file order, its headers taken from the
  // pieces as they come (a header cut by a piece's end joined with the rest).
  std::vector<Entry> patchEntries;
  {
    std::int64_t at = 0, next = 0;
    std::uint8_t cut[32];
    for (bool ended = false; !ended;) {
      ssize_t got = ::read(patch, buffer.get(), kPiece);
      if (got <= 0) break;
      const std::int64_t end = at + got;
      while (next + 32 <= end) {
        std::uint8_t joined[32];
        const std::uint8_t* h = buffer.get() + (next - at);
        if (next < at) {
          std::memcpy(joined, cut, static_cast<std::size_t>(at - next));
          std::memcpy(joined + (at - next), buffer.get(), static_cast<std::size_t>(32 - (at - next)));
          h = joined;
        }
        Entry e;
        if (!Decode(h, next, &e)) {
          ended = true;
          break;
        }
        patchEntries.push_back(e);
        next += e.span;
      }
      if (next >= at && next < end) std::memcpy(cut, buffer.get() + (next - at), static_cast<std::size_t>(end - next));
      at = end;
    }
  }
  std::uint8_t head[48], block[12], info[20];
  if (!ReadAt(archive, 0, head, 48)) return 1;
  const std::int64_t blockAt = static_cast<std::int32_t>(U32(head + 24));
  const std::int64_t infoAt = static_cast<std::int32_t>(U32(head + 28));
  if (!ReadAt(archive, blockAt, block, 12) || !ReadAt(archive, infoAt, info, 20)) return 1;
  const std::int64_t infoSize = 20 + static_cast<std::int64_t>(U32(info + 4));
  std::vector<std::uint8_t> infoBlock(static_cast<std::size_t>(infoSize));
  if (!ReadAt(archive, infoAt, infoBlock.data(), infoBlock.size())) return 1;
  const std::int64_t endOffset = blockAt + static_cast<std::int32_t>(U32(block + 4));
  std::vector<Entry> held = Headers(archive, blockAt + 12, endOffset, buffer.get());
  auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::sort(held.begin(), held.end(), byKey);
  std::sort(patchEntries.begin(), patchEntries.end(), byKey);
  std::vector<Entry> missing;
  std::int64_t total = 0;
  for (const Entry& e : patchEntries)
    if (!std::binary_search(held.begin(), held.end(), e, byKey)) {
      missing.push_back(e);
      total += e.span;
    }

  // The file-info block staged behind the planned end, the header pointed at it.
  const std::int64_t staged = endOffset + total;
  if (!WriteAt(archive, staged, infoBlock.data(), infoBlock.size())) return 1;
  Put32(head + 28, static_cast<std::uint32_t>(staged));
  if (!WriteAt(archive, 0, head, 48) || ::fdatasync(archive) != 0) return 1;
  std::int64_t out = endOffset;
  if (place) {
    // Each record's place, then the file read through in file order.
    std::vector<std::pair<Entry, std::int64_t>> places;
    for (const Entry& e : missing) {
      places.emplace_back(e, out);
      out += e.span;
    }
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
    constexpr std::int64_t kPage = 4096;
    const std::int64_t regionEnd = out;
    struct Part {
      std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPage);
      std::int64_t filled = 0;
    };
    std::unordered_map<std::int64_t, Part> parts;
    // Bytes [at, at + n) within one page.
    auto toPage = [&](std::int64_t at, const std::uint8_t* bytes, std::int64_t n) {
      const std::int64_t page = at / kPage * kPage;
      const std::int64_t from = std::max(page, endOffset), whole = std::min(page + kPage, regionEnd) - from;
      Part& p = parts[page];
      std::memcpy(p.bytes.data() + (at - page), bytes, static_cast<std::size_t>(n));
      p.filled += n;
      if (p.filled < whole) return true;
      const bool ok = WriteAt(archive, from, p.bytes.data() + (from - page), static_cast<std::size_t>(whole));
      parts.erase(page);
      return ok;
    };
    auto place = [&](std::int64_t at, const std::uint8_t* bytes, std::int64_t n) {
      const std::int64_t end = at + n, inner = std::min(end, (at + kPage - 1) / kPage * kPage);
      const std::int64_t outer = std::max(inner, end / kPage * kPage);
      return (inner == at || toPage(at, bytes, inner - at)) &&
             (outer == inner || WriteAt(archive, inner, bytes + (inner - at), static_cast<std::size_t>(outer - inner))) &&
             (end == outer || toPage(outer, bytes + (outer - at), end - outer));
    };
    std::size_t next = 0;
    for (std::int64_t at = 0; next < places.size();) {
      ssize_t got = ::pread(patch, buffer.get(), kPiece, at);
      if (got <= 0) return 1;
      const std::int64_t end = at + got;
      while (next < places.size()) {
        const Entry& e = places[next].first;
        const std::int64_t from = std::max(e.offset, at), to = std::min(e.offset + e.span, end);
        if (from < to && !place(places[next].second + (from - e.offset), buffer.get() + (from - at), to - from))
          return 1;
        if (e.offset + e.span > end) break;
        ++next;
      }
      at = end;
    }
  }
  // The records in key order, gathered; then the file-info block behind them.
  std::size_t gathered = 0;
  std::vector<std::uint8_t> one;
  for (const Entry& e : missing) {
    if (place) break;
    if (gathered + static_cast<std::size_t>(e.span) > kPiece) {
      if (!WriteAt(archive, out, buffer.get(), gathered)) return 1;
      out += static_cast<std::int64_t>(gathered);
      gathered = 0;
    }
    if (static_cast<std::size_t>(e.span) > kPiece) {
      one.resize(static_cast<std::size_t>(e.span));
      if (!ReadAt(patch, e.offset, one.data(), one.size()) || !WriteAt(archive, out, one.data(), one.size())) return 1;
      out += e.span;
      continue;
    }
    if (!ReadAt(patch, e.offset, buffer.get() + gathered, static_cast<std::size_t>(e.span))) return 1;
    gathered += static_cast<std::size_t>(e.span);
  }
  if (!WriteAt(archive, out, buffer.get(), gathered)) return 1;
  out += static_cast<std::int64_t>(gathered);
  if (!WriteAt(archive, out, infoBlock.data(), infoBlock.size()) || ::fdatasync(archive) != 0) return 1;
  // The commit, and the staged copy cut off.
  Put32(head + 28, static_cast<std::uint32_t>(out));
  Put32(block + 4, static_cast<std::uint32_t>(out - blockAt));
  Put32(block + 8, U32(block + 8) + static_cast<std::uint32_t>(missing.size()));
  if (!WriteAt(archive, 0, head, 48) || !WriteAt(archive, blockAt, block, 12) || ::fdatasync(archive) != 0) return 1;
  if (::ftruncate(archive, out + infoSize) != 0 || ::fdatasync(archive) != 0) return 1;
  ::close(patch);
  ::close(archive);
  return 0;
}
