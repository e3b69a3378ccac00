#include "support/overlay_archives.h"

#include <cstring>

namespace halvint::test {
namespace {

const Bytes kArchiveMagic = {0x31, 0x4B, 0x52, 0x5A};
const Bytes kBlockMagic = {0x48, 0x35, 0x44, 0x4D};
const Bytes kInfoMagic = {0x46, 0x4E, 0x49, 0x46};
const Bytes kRecordMagic = {0x19, 0x80, 0x10, 0x13};

void Put(Bytes& b, const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }

}  // namespace

void PutPlainRecordHeader(Bytes& b, std::uint8_t keyByte, std::uint32_t length) {
  Put(b, kRecordMagic);
  PutFill(b, 16, keyByte);
  PutFill(b, 4, 0xC0);
  PutU32(b, length);
  PutU32(b, length);
}

void PutFileInfoAt(Bytes& b, std::size_t at) {
  if (b.size() < at + 24) b.resize(at + 24, 0);
  std::memcpy(&b[at], kInfoMagic.data(), 4);
  SetU32(b, at + 4, 4);   // dataSize
  SetU32(b, at + 12, 4);  // sizeBound
  SetU32(b, at + 16, 9);  // must be positive
  std::memcpy(&b[at + 20], "INFO", 4);
}

Bytes BlockOverOffsetsArchive() {
  Bytes b;
  Put(b, kArchiveMagic);
  PutFill(b, 16, 0xAA);
  Put(b, kBlockMagic);
  PutU32(b, 20);
  PutU32(b, 100);
  PutPlainRecordHeader(b, 0x01, 200);
  PutFill(b, 200, 0xD0);
  for (int i = 0; i < 99; ++i) {
    PutPlainRecordHeader(b, static_cast<std::uint8_t>(0x10 + i), 1);
    PutFill(b, 1, 0xD1);
  }
  PutFileInfoAt(b, 100);
  return b;
}

Bytes RecordOverOffsetsArchive() {
  Bytes b;
  Put(b, kArchiveMagic);
  Put(b, kBlockMagic);
  PutU32(b, 52);  // size: 4 .. 56
  PutU32(b, 1);   // count
  Put(b, kRecordMagic);
  PutFill(b, 4, 0x77);  // key bytes 0..3
  PutU32(b, 4);         // key bytes 4..7: recordBlockOffset
  PutU32(b, 56);        // key bytes 8..11: fileInfoOffset
  PutFill(b, 4, 0x77);  // key bytes 12..15
  PutFill(b, 4, 0xC0);
  PutU32(b, 8);
  PutU32(b, 8);
  PutFill(b, 8, 0xD0);
  PutFileInfoAt(b, 56);
  return b;
}

}  // namespace halvint::test
