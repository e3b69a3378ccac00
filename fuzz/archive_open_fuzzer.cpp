// ArchiveFile::Open on arbitrary bytes: it must agree with the plain reading
// of the format on validity and on every indexed key, never write, and leave
// nothing open after Close.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/archive_file.h"
#include "memory_file_system.h"
#include "reference.h"

using namespace halvint;
using namespace halvint::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = "Data.zrk";
  MemoryFileSystem files;
  files.Put(path, data, size);
  ReferenceArchive expected = ReadArchive(data, size);

  {
    ArchiveFile archive(files);
    bool opened = false;
    bool valid = archive.Open(path, opened);
    FUZZ_REQUIRE(opened);
    FUZZ_REQUIRE(valid == expected.valid);
    if (valid) {
      FUZZ_REQUIRE(archive.endOffset == expected.endOffset);
      FUZZ_REQUIRE(archive.recordBlock.count == expected.count);
      FUZZ_REQUIRE(archive.fileInfoSize == expected.fileInfoDataSize);
      FUZZ_REQUIRE(archive.index.Size() == expected.index.size());
      auto next = expected.index.begin();
      archive.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
        FUZZ_REQUIRE(next != expected.index.end());
        FUZZ_REQUIRE(std::memcmp(key.bytes, next->first.data(), 16) == 0);
        FUZZ_REQUIRE(offset == next->second);
        ++next;
      });
      FUZZ_REQUIRE(next == expected.index.end());
      for (const auto& entry : expected.index) {
        RecordKey key;
        std::memcpy(key.bytes, entry.first.data(), 16);
        FUZZ_REQUIRE(archive.index.Contains(key));
      }
      // A key set after the lookups, as an append sets it: the file's first
      // bytes, present or not, which must neither duplicate nor disorder.
      if (size >= 16) {
        RecordKey late;
        std::memcpy(late.bytes, data, 16);
        Key lateKey;
        std::memcpy(lateKey.data(), data, 16);
        expected.index[lateKey] = archive.endOffset;
        archive.index.SetOffset(late, archive.endOffset);
        FUZZ_REQUIRE(archive.index.Size() == expected.index.size());
        auto at = expected.index.begin();
        archive.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
          FUZZ_REQUIRE(at != expected.index.end());
          FUZZ_REQUIRE(std::memcmp(key.bytes, at->first.data(), 16) == 0 && offset == at->second);
          ++at;
        });
        FUZZ_REQUIRE(at == expected.index.end());
      }
    }
    archive.Close();
    FUZZ_REQUIRE(archive.handle() == kInvalidFileHandle && archive.index.Size() == 0 && !archive.fileInfoData);
  }
  FUZZ_REQUIRE(!files.AnyOpen());
  FUZZ_REQUIRE(files.Holds(path, data, size));

  {
    // The tool's read-only check says the same, and names a rule when it fails.
    ArchiveFile archive(files);
    bool opened = false;
    ArchiveDiagnosis diagnosis;
    bool valid = archive.OpenReadOnly(path, opened, &diagnosis);
    FUZZ_REQUIRE(opened && valid == expected.valid && diagnosis.failure.empty() == valid);
    archive.Close();
  }
  FUZZ_REQUIRE(!files.AnyOpen());
  return 0;
}
