#include "patch/archive_diff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/exact_io.h"
#include "patch/read_window.h"

namespace halvint {
namespace {

// One distinct key of the new archive, visited in its file order.
struct Visit {
  std::int32_t newOffset;
  std::int32_t oldOffset;   // -1: the old archive lacks the key
  std::uint32_t addedSlot;  // for a lacking key: its place in ArchiveDiff::added
};

std::string Where(const char* which, std::int64_t offset) {
  return std::string("the record at offset ") + std::to_string(offset) + " of the " + which +
         " archive cannot be read";
}

bool ReadHeader(ReadWindow& window, std::int64_t offset, RecordHeader* header) {
  const std::uint8_t* bytes = window.View(offset, kRecordHeaderSize);
  if (!bytes) return false;
  *header = DecodeRecordHeader(bytes);
  return IsValidRecordHeader(*header);
}

// Whether the data of two records of equal headers is equal; *readable
// false when either cannot be read whole.
bool SameData(ReadWindow& a, std::int64_t aData, ReadWindow& b, std::int64_t bData, std::int32_t length,
              bool* readable) {
  *readable = true;
  for (std::int64_t done = 0; done < length;) {
    std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::int64_t>(ReadWindow::kMaxView, length - done));
    const std::uint8_t* x = a.View(aData + done, piece);
    const std::uint8_t* y = x ? b.View(bData + done, piece) : nullptr;
    if (!y) {
      *readable = false;
      return false;
    }
    if (std::memcmp(x, y, piece) != 0) return false;
    done += piece;
  }
  return true;
}

}  // namespace

RecordComparer::RecordComparer(FileSystem& firstFiles, FileHandle first, FileSystem& secondFiles, FileHandle second)
    : first_(firstFiles, first, firstFiles.FileSize(first)), second_(secondFiles, second, secondFiles.FileSize(second)) {}

bool RecordComparer::Same(std::int64_t firstOffset, std::int64_t secondOffset, RecordHeader* firstHeader,
                          RecordHeader* secondHeader, bool* readable) {
  *readable = ReadHeader(first_, firstOffset, firstHeader) && ReadHeader(second_, secondOffset, secondHeader);
  if (!*readable) return false;
  std::uint8_t a[kRecordHeaderSize], b[kRecordHeaderSize];
  EncodeRecordHeader(*firstHeader, a);
  EncodeRecordHeader(*secondHeader, b);
  if (std::memcmp(a, b, kRecordHeaderSize) != 0) return false;
  return SameData(first_, firstOffset + kRecordHeaderSize, second_, secondOffset + kRecordHeaderSize,
                  firstHeader->length, readable);
}

bool RecordComparer::FirstHeader(std::int64_t offset, RecordHeader* header) {
  return ReadHeader(first_, offset, header);
}

bool DiffArchives(const ArchiveFile& oldArchive, const ArchiveFile& newArchive, ArchiveDiff* diff) {
  *diff = ArchiveDiff{};
  try {
    std::vector<Visit> visits;
    visits.reserve(newArchive.index.Size());
    newArchive.index.Traverse([&](const RecordKey& key, RecordOffset offset) {
      std::int32_t old = -1;
      if (oldArchive.index.Find(key, &old)) {
        visits.push_back({offset, old, 0});
      } else {
        visits.push_back({offset, -1, static_cast<std::uint32_t>(diff->added.size())});
        diff->added.push_back({key, offset, 0});
      }
    });
    std::size_t common = visits.size() - diff->added.size();
    diff->removedKeys = oldArchive.index.Size() - common;
    // File order of the new archive: one pass over it, and over the old one
    // as far as it keeps the same order.
    std::sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) { return a.newOffset < b.newOffset; });

    // Added records are read through the comparer's window on the new
    // archive, so that the pass over it stays one pass.
    RecordComparer compare(newArchive.files, newArchive.handle(), oldArchive.files, oldArchive.handle());
    for (const Visit& v : visits) {
      RecordHeader header, oldHeader;
      if (v.oldOffset < 0) {
        if (!compare.FirstHeader(v.newOffset, &header)) {
          diff->failure = Where("new", v.newOffset);
          return false;
        }
        diff->added[v.addedSlot].length = header.length;
        diff->addedBytes += RecordSize(header.length);
        continue;
      }
      bool readable = true;
      bool same = compare.Same(v.newOffset, v.oldOffset, &header, &oldHeader, &readable);
      if (!readable) {
        diff->failure = "the record at offset " + std::to_string(v.newOffset) +
                        " of the new archive, or its old record at offset " + std::to_string(v.oldOffset) +
                        ", cannot be read";
        return false;
      }
      if (same)
        ++diff->sameKeys;
      else
        diff->conflicts.push_back({header.key, oldHeader.length, header.length});
    }
    std::sort(diff->conflicts.begin(), diff->conflicts.end(),
              [](const RecordConflict& a, const RecordConflict& b) { return a.key < b.key; });
  } catch (const std::bad_alloc&) {
    diff->failure = "out of memory while comparing the archives";
    return false;
  }
  return true;
}

namespace {

// Gathers output into large writes.
class WriteGather {
 public:
  WriteGather(FileSystem& files, FileHandle out) : files_(files), out_(out), buffer_(new std::uint8_t[kSize]) {}
  bool Put(const std::uint8_t* bytes, std::uint32_t n) {
    while (n > 0) {
      std::uint32_t room = kSize - used_;
      std::uint32_t piece = std::min(room, n);
      std::memcpy(buffer_.get() + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      n -= piece;
      if (used_ == kSize && !Drain()) return false;
    }
    return true;
  }
  bool Drain() {
    bool ok = used_ == 0 || WriteExact(files_, out_, buffer_.get(), static_cast<std::int32_t>(used_));
    used_ = 0;
    return ok;
  }

 private:
  static constexpr std::uint32_t kSize = 1u << 20;
  FileSystem& files_;
  FileHandle out_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t used_ = 0;
};

}  // namespace

bool CopyRecords(const ArchiveFile& source, const std::vector<AddedRecord>& records, FileHandle out,
                 std::string* failure) {
  try {
    ReadWindow window(source.files, source.handle(), source.files.FileSize(source.handle()));
    WriteGather gather(source.files, out);
    for (const AddedRecord& r : records) {
      // The header as the file holds it now; it must still say what the
      // comparison saw.
      RecordHeader header;
      if (!ReadHeader(window, r.offset, &header) || header.length != r.length) {
        *failure = Where("new", r.offset);
        return false;
      }
      std::int64_t span = RecordSize(r.length);
      for (std::int64_t done = 0; done < span;) {
        std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::int64_t>(ReadWindow::kMaxView, span - done));
        const std::uint8_t* bytes = window.View(r.offset + done, piece);
        if (!bytes) {
          *failure = Where("new", r.offset);
          return false;
        }
        if (!gather.Put(bytes, piece)) {
          *failure = "the patch record file cannot be written";
          return false;
        }
        done += piece;
      }
    }
    if (!gather.Drain()) {
      *failure = "the patch record file cannot be written";
      return false;
    }
  } catch (const std::bad_alloc&) {
    *failure = "out of memory while writing the patch record file";
    return false;
  }
  return true;
}

}  // namespace halvint
