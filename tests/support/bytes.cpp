#include "support/bytes.h"

#include <cstdio>

namespace halvint::test {

void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutBytes(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }

void PutFill(Bytes& b, std::size_t n, std::uint8_t value) { b.insert(b.end(), n, value); }

Bytes Key(std::uint8_t first, std::uint8_t fill) {
  Bytes k(16, fill);
  k[0] = first;
  return k;
}

Bytes ScrambledBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed;
  for (std::uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

void PutRecord(Bytes& b, const RecordShape& r) {
  PutU32(b, r.magic);
  b.insert(b.end(), r.key.begin(), r.key.end());
  b.insert(b.end(), r.opaque, r.opaque + 4);
  PutU32(b, static_cast<std::uint32_t>(r.sizeBound < 0 ? r.length : r.sizeBound));
  PutU32(b, r.length);
  PutFill(b, r.length, r.dataByte);
}

RecordShape MakeRecord(const Bytes& key, std::uint32_t length, std::uint8_t dataByte, std::int64_t sizeBound) {
  RecordShape r;
  r.key = key;
  r.length = length;
  r.dataByte = dataByte;
  r.sizeBound = sizeBound;
  return r;
}

std::uint32_t EndOfRecords(const ArchiveShape& shape) {
  std::uint32_t end = 48 + 12;
  for (const RecordShape& r : shape.records) end += 32 + r.length;
  return end;
}

Bytes BuildArchive(const ArchiveShape& shape) {
  Bytes b;
  std::uint32_t end = EndOfRecords(shape);
  PutBytes(b, {0x31, 0x4B, 0x52, 0x5A});  // "1KRZ"
  for (int i = 0; i < 20; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + i));
  PutU32(b, 48);
  PutU32(b, end);
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(0x60 + i));
  PutBytes(b, {0x48, 0x35, 0x44, 0x4D});  // "H5DM"
  PutU32(b, end - 48);
  PutU32(b, static_cast<std::uint32_t>(shape.records.size()));
  for (const RecordShape& r : shape.records) PutRecord(b, r);
  PutBytes(b, {0x46, 0x4E, 0x49, 0x46});  // "FNIF"
  PutU32(b, static_cast<std::uint32_t>(shape.fileInfoData.size()));
  PutBytes(b, {0xEE, 0xEE, 0xEE, 0xEE});
  PutU32(b, static_cast<std::uint32_t>(shape.fileInfoData.size()));
  PutU32(b, shape.fileInfoValue16);
  b.insert(b.end(), shape.fileInfoData.begin(), shape.fileInfoData.end());
  return b;
}

std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes b;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return b;
}

bool WriteFileBytes(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace halvint::test
