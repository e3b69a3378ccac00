// A whole patch run over an arbitrary archive and an arbitrary patch record
// file. The input is a 4-byte little-endian length, that many archive bytes,
// and the patch record file after them.
//
// Afterwards: an archive that was valid is valid still, holds every record it
// held, unchanged and where it was, and behind them the records of the
// missing keys in ascending key order, each a copy of the patch's last record
// with that key; a run that reports success appended them all, a run that
// stopped at a record cut short appended those before it; a run that would
// pass 2 GiB committed nothing. An archive that was not valid, that met
// a patch without records, or whose header cannot be rewritten without
// changing its record block, has not changed by one byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "memory_file_system.h"
#include "patch/game_paths.h"
#include "patch/patch_stream.h"
#include "patch/patch_worker.h"
#include "reference.h"

using namespace halvint;
using namespace halvint::fuzz;

namespace {

const char kGameDirectory[] = "G";

ReadAt Reader(const MemoryFileSystem& files, const std::string& path) {
  return [&files, path](std::int64_t offset, std::size_t n, std::uint8_t* out) {
    std::vector<std::uint8_t> bytes = files.Slice(path, offset, n);
    if (bytes.size() != n) return false;
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
  };
}

// The model keeps its own limit, apart from the code it checks.
constexpr std::int64_t kModelMaxOffset = 0x7FFFFFFF;

// The archive's own record of a merge cut short: "HVMERGE1", the length to
// cut back to, and its complement, in the last 16 bytes. A merge that finds
// one cuts the file back to that length rather than keeping its length.
bool EndsWithMergeTrailer(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return false;
  const std::uint8_t* t = data + size - 16;
  return std::memcmp(t, "HVMERGE1", 8) == 0 && LoadU32(t + 12) == ~LoadU32(t + 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t archiveSize = size >= 4 ? std::min<std::size_t>(LoadU32(data), size - 4) : 0;
  const std::uint8_t* archiveBytes = data + std::min<std::size_t>(size, 4);
  const std::uint8_t* patchBytes = archiveBytes + archiveSize;
  std::size_t patchSize = size - static_cast<std::size_t>(patchBytes - data);

  const GamePaths paths = BuildGamePaths(kGameDirectory);
  const char* archivePath = paths.archive;
  FUZZ_REQUIRE(GamePaths::Has(archivePath));

  MemoryFileSystem files;
  files.Put(archivePath, archiveBytes, archiveSize);
  files.Put(kPatchRecordFile, patchBytes, patchSize);

  ReferenceArchive before = ReadArchive(archiveBytes, archiveSize);
  KeyOffsets patch = ScanPatchFile(patchBytes, patchSize);

  ProgressState state;
  std::uint32_t code = static_cast<std::uint32_t>(StatusOf(ApplyPatch(kGameDirectory, state, files).outcome));
  std::int32_t status = state.status.load();
  char message[kMessageSize];
  state.message.CopyTo(message);
  FUZZ_REQUIRE(static_cast<std::int32_t>(code) == status);
  FUZZ_REQUIRE(status == kStatusDone || status == kStatusFailed);
  FUZZ_REQUIRE((status == kStatusDone) == (message[0] == '\0'));
  FUZZ_REQUIRE(!files.AnyOpen());
  FUZZ_REQUIRE(files.Holds(kPatchRecordFile, patchBytes, patchSize));

  if (patch.empty() || !before.valid) {
    FUZZ_REQUIRE(status == (patch.empty() ? kStatusDone : kStatusFailed));
    FUZZ_REQUIRE(files.Holds(archivePath, archiveBytes, archiveSize));
    return 0;
  }

  if (before.recordBlockOffset < 32) {
    // The record block reaches into the header's fileInfoOffset field, which
    // a rewrite of the header changes: such an archive is never written.
    FUZZ_REQUIRE(status == kStatusFailed);
    FUZZ_REQUIRE(files.Holds(archivePath, archiveBytes, archiveSize));
    return 0;
  }

  // What the run can do: append the missing records in ascending key order
  // up to the first whose data the patch file does not hold whole, where it
  // stops and commits what it has; unless a record or the file-info block
  // would end past 2 GiB, in which case it commits nothing.
  std::vector<Key> missing;
  for (const auto& entry : patch)
    if (!before.index.count(entry.first)) missing.push_back(entry.first);
  std::size_t appendable = 0;
  bool cut = false, tooLarge = false;
  std::int64_t end = before.endOffset;
  for (const Key& key : missing) {
    std::int32_t from = patch.at(key);
    std::int64_t span = 32 + static_cast<std::int64_t>(DecodeHeader(patchBytes + from).length);
    if (from + span > static_cast<std::int64_t>(patchSize)) {
      cut = true;
      break;
    }
    if (end + span > kModelMaxOffset) {
      tooLarge = true;
      break;
    }
    end += span;
    ++appendable;
  }
  std::size_t blockSize = 20 + static_cast<std::size_t>(before.fileInfoDataSize);
  tooLarge = tooLarge || end + static_cast<std::int64_t>(blockSize) > kModelMaxOffset;

  ReferenceArchive after = ReadArchive(Reader(files, archivePath));
  FUZZ_REQUIRE(after.valid);
  if (tooLarge) {
    FUZZ_REQUIRE(status == kStatusFailed);
    FUZZ_REQUIRE(after.index == before.index && after.count == before.count &&
                 after.fileInfoOffset == before.fileInfoOffset && after.endOffset == before.endOffset);
    return 0;
  }
  FUZZ_REQUIRE(status == (cut ? kStatusFailed : kStatusDone));
  FUZZ_REQUIRE(after.recordBlockOffset == before.recordBlockOffset);
  FUZZ_REQUIRE(after.fileInfoOffset == after.endOffset);
  FUZZ_REQUIRE(after.fileInfoDataSize == before.fileInfoDataSize);
  std::size_t appended = appendable;
  FUZZ_REQUIRE(after.count == before.count + static_cast<std::int64_t>(appended));
  FUZZ_REQUIRE(after.index.size() == before.index.size() + appended);

  // The old records: same keys, same offsets, same bytes, also where the
  // first of them shares the header's last bytes, which go back as read.
  for (const auto& entry : before.index) {
    auto it = after.index.find(entry.first);
    FUZZ_REQUIRE(it != after.index.end() && it->second == entry.second);
  }
  std::int64_t oldStart = static_cast<std::int64_t>(before.recordBlockOffset) + 12;
  std::size_t span = static_cast<std::size_t>(std::min<std::int64_t>(before.endOffset, archiveSize) - oldStart);
  FUZZ_REQUIRE(files.Slice(archivePath, oldStart, span) ==
               std::vector<std::uint8_t>(archiveBytes + oldStart, archiveBytes + oldStart + span));

  // The new records, back to back behind the old ones in ascending key order.
  std::int64_t at = before.endOffset;
  for (std::size_t i = 0; i < appended; ++i) {
    auto it = after.index.find(missing[i]);
    FUZZ_REQUIRE(it != after.index.end() && it->second == at);
    std::int32_t from = patch.at(missing[i]);
    ReferenceHeader header = DecodeHeader(patchBytes + from);
    std::size_t recordSize = 32 + static_cast<std::size_t>(header.length);
    FUZZ_REQUIRE(from + recordSize <= patchSize);
    FUZZ_REQUIRE(files.Slice(archivePath, at, recordSize) ==
                 std::vector<std::uint8_t>(patchBytes + from, patchBytes + from + recordSize));
    at += static_cast<std::int64_t>(recordSize);
  }
  FUZZ_REQUIRE(at == after.endOffset);

  // The file-info block, moved whole behind the last record; the file as
  // long as before, or up to the block's end if that lies further.
  const std::uint8_t* oldBlock = archiveBytes + before.fileInfoOffset;
  FUZZ_REQUIRE(files.Slice(archivePath, after.fileInfoOffset, blockSize) ==
               std::vector<std::uint8_t>(oldBlock, oldBlock + blockSize));
  if (!EndsWithMergeTrailer(archiveBytes, archiveSize))
    FUZZ_REQUIRE(files.Length(archivePath) ==
                 std::max<std::int64_t>(archiveSize, after.fileInfoOffset + static_cast<std::int64_t>(blockSize)));
  return 0;
}
