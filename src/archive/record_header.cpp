#include "archive/record_header.h"

#include "archive/byte_order.h"

namespace halvint {

RecordHeader DecodeRecordHeader(const std::uint8_t bytes[kRecordHeaderSize]) {
  RecordHeader h;
  h.magic = LoadU32(bytes);
  std::memcpy(h.key.bytes, bytes + 4, 16);
  std::memcpy(h.opaque, bytes + 20, 4);
  h.sizeBound = LoadI32(bytes + 24);
  h.length = LoadI32(bytes + 28);
  return h;
}

void EncodeRecordHeader(const RecordHeader& h, std::uint8_t bytes[kRecordHeaderSize]) {
  StoreU32(bytes, h.magic);
  std::memcpy(bytes + 4, h.key.bytes, 16);
  std::memcpy(bytes + 20, h.opaque, 4);
  StoreI32(bytes + 24, h.sizeBound);
  StoreI32(bytes + 28, h.length);
}

HeaderFault CheckRecordHeader(const RecordHeader& h) {
  if (h.magic != kRecordMagic) return HeaderFault::kMagic;
  if (h.length <= 0) return HeaderFault::kLength;
  if (h.sizeBound < h.length) return HeaderFault::kSizeBound;
  return HeaderFault::kNone;
}

const char* DescribeHeaderFault(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::kMagic: return "magic is not 0x13108019";
    case HeaderFault::kLength: return "length is not greater than 0";
    case HeaderFault::kSizeBound: return "sizeBound is less than length";
    case HeaderFault::kNone: break;
  }
  return "valid";
}

}  // namespace halvint
