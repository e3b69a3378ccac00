#include "cli/record_text.h"

namespace halvint::cli {

bool LooksLikePatchRecords(FileHandle handle, FileSystem& files) {
  std::uint8_t bytes[kRecordHeaderSize];
  std::uint32_t got = 0;
  if (!files.ReadAt(handle, 0, bytes, kRecordHeaderSize, &got) || got != kRecordHeaderSize) return false;
  return IsValidRecordHeader(DecodeRecordHeader(bytes));
}

std::string KeyToHex(const RecordKey& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : key.bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

}  // namespace halvint::cli
