#include "support/near_limit_archive.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace halvint::test {

bool WriteNearLimitArchive(const std::string& path, std::uint32_t shortBy, NearLimitArchive* made) {
  const std::uint32_t end = 0x7FFFFFFF - shortBy;
  const std::uint32_t length = end - 60 - 32;
  Bytes head;
  PutBytes(head, {0x31, 0x4B, 0x52, 0x5A});
  PutFill(head, 20, 0);
  PutU32(head, 48);
  PutU32(head, end);
  PutFill(head, 16, 0);
  PutBytes(head, {0x48, 0x35, 0x44, 0x4D});
  PutU32(head, end - 48);
  PutU32(head, 1);
  PutBytes(head, {0x19, 0x80, 0x10, 0x13});
  Bytes key = Key(2);
  head.insert(head.end(), key.begin(), key.end());
  PutFill(head, 4, 0);
  PutU32(head, length);
  PutU32(head, length);
  Bytes block;
  PutBytes(block, {0x46, 0x4E, 0x49, 0x46});
  PutU32(block, 5);
  PutFill(block, 4, 0);
  PutU32(block, 5);
  PutU32(block, 7);
  PutBytes(block, {'i', 'n', 'f', 'o', '!'});
  if (!WriteFileBytes(path, head)) return false;
  std::error_code failed;
  std::filesystem::resize_file(path, end, failed);
  if (failed) return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  out.close();
  if (!out) return false;
  made->recordsEnd = end;
  made->head = head;
  made->block = block;
  return true;
}

}  // namespace halvint::test
