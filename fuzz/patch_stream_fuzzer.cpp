// PatchStream::Open and ReadRecord on arbitrary bytes: the index must be the
// plain scan's, every indexed record must read back exactly when its data is
// all there, and a read at any other offset must fail or return what lies
// there, never more.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory_file_system.h"
#include "patch/patch_stream.h"
#include "reference.h"

using namespace halvint;
using namespace halvint::fuzz;

namespace {

// What ReadRecord must do at offset: succeed exactly when a valid header and
// all its data lie there, and hand out those bytes.
void CheckReadAt(PatchStream& stream, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  bool whole = false;
  ReferenceHeader expected{};
  if (offset >= 0 && offset + 32 <= static_cast<std::int64_t>(size)) {
    expected = DecodeHeader(data + offset);
    whole = expected.Valid() && offset + 32 + expected.length <= static_cast<std::int64_t>(size);
  }
  RecordHeader header;
  std::uint8_t* record = reinterpret_cast<std::uint8_t*>(1);
  bool read = stream.ReadRecord(static_cast<std::int32_t>(offset), &header, &record);
  FUZZ_REQUIRE(read == whole);
  if (!read) {
    FUZZ_REQUIRE(record == nullptr);
    return;
  }
  FUZZ_REQUIRE(header.length == expected.length && header.sizeBound == expected.sizeBound);
  FUZZ_REQUIRE(std::memcmp(header.key.bytes, expected.key.data(), 16) == 0);
  FUZZ_REQUIRE(std::memcmp(header.opaque, data + offset + 20, 4) == 0);
  FUZZ_REQUIRE(std::memcmp(record, data + offset + 32, static_cast<std::size_t>(header.length)) == 0);
  delete[] record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem files;
  files.Put(kPatchRecordFile, data, size);
  KeyOffsets expected = ScanPatchFile(data, size);

  {
    PatchStream stream;
    bool indexed = stream.Open(files);
    FUZZ_REQUIRE(indexed == !expected.empty());
    FUZZ_REQUIRE(stream.handle() != kInvalidFileHandle);
    FUZZ_REQUIRE(stream.index.Size() == expected.size());
    auto next = expected.begin();
    stream.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
      FUZZ_REQUIRE(next != expected.end());
      FUZZ_REQUIRE(std::memcmp(key.bytes, next->first.data(), 16) == 0 && offset == next->second);
      ++next;
    });
    FUZZ_REQUIRE(next == expected.end());
    for (const auto& entry : expected) CheckReadAt(stream, data, size, entry.second);
    // Offsets the index never names: the input's first words, and the edges.
    for (std::size_t at = 0; at + 4 <= size && at < 32; at += 4)
      CheckReadAt(stream, data, size, LoadU32(data + at) % (size + 64));
    CheckReadAt(stream, data, size, static_cast<std::int64_t>(size));
    CheckReadAt(stream, data, size, 0x7FFFFFFF);
    stream.Close();
    FUZZ_REQUIRE(stream.handle() == kInvalidFileHandle && stream.index.Size() == 0);
    RecordHeader header;
    std::uint8_t* record = nullptr;
    FUZZ_REQUIRE(!stream.ReadRecord(0, &header, &record) && record == nullptr);
  }
  FUZZ_REQUIRE(!files.AnyOpen());
  FUZZ_REQUIRE(files.Holds(kPatchRecordFile, data, size));
  return 0;
}
