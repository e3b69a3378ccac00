// Builds file contents byte by byte, independently of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvint::test {

using Bytes = std::vector<std::uint8_t>;

void PutU32(Bytes& b, std::uint32_t v);
void PutBytes(Bytes& b, std::initializer_list<std::uint8_t> bytes);
void PutFill(Bytes& b, std::size_t n, std::uint8_t value);
// A key of 16 bytes: first byte, then fifteen bytes of fill.
Bytes Key(std::uint8_t first, std::uint8_t fill = 0);
// size bytes without a pattern a hash or a reader could be fooled by, the
// same for the same seed.
Bytes ScrambledBytes(std::size_t size, std::uint32_t seed);

// A record: 19 80 10 13, key, 4 opaque bytes, sizeBound, length, data.
struct RecordShape {
  Bytes key;
  std::uint32_t length;
  std::uint8_t dataByte = 0;
  std::int64_t sizeBound = -1;  // -1: equal to length
  std::uint32_t magic = 0x13108019;
  std::uint8_t opaque[4] = {0xA1, 0xB2, 0xC3, 0xD4};
};
void PutRecord(Bytes& b, const RecordShape& r);
// A RecordShape in one expression, the rest of its fields as usual.
RecordShape MakeRecord(const Bytes& key, std::uint32_t length, std::uint8_t dataByte, std::int64_t sizeBound = -1);

// An archive: 48-byte header with the record block at 48, the records, and
// the file-info block directly behind them.
struct ArchiveShape {
  std::vector<RecordShape> records;
  Bytes fileInfoData = Bytes{'i', 'n', 'f', 'o', '!'};
  std::uint32_t fileInfoValue16 = 7;
};
Bytes BuildArchive(const ArchiveShape& shape);
// Offset at which the file-info block of BuildArchive(shape) stands.
std::uint32_t EndOfRecords(const ArchiveShape& shape);

// Little-endian field access for damaging or checking a built file.
std::uint32_t GetU32(const Bytes& b, std::size_t at);
void SetU32(Bytes& b, std::size_t at, std::uint32_t v);

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& b);

}  // namespace halvint::test
