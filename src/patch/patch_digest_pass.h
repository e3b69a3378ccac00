// The identity of the whole patch record file (patch_identity.h), taken from
// the scan's own reads: every piece the scan reads is hashed as it comes,
// what it steps over is read where it lies, and the rest of the file once the
// scan has ended. One reader in file order, so that a cold file costs the
// disk one pass, read ahead as one stream, for both.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/header_reader.h"
#include "patch/receipt/patch_identity.h"
#include "patch/xxh3_hash.h"
#include "platform/file_system.h"

namespace halvint {

class PatchDigestPass : public ReadObserver {
 public:
  PatchDigestPass(FileSystem& files, FileHandle file) : files_(files), file_(file) {}
  void Saw(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n) override;
  // Reads what is left to the end and gives the identity; false when the
  // file could not be read whole.
  bool Finish(PatchIdentity* identity);

 private:
  // Reads and hashes the bytes up to offset that no piece has shown.
  bool ReadUpTo(std::int64_t offset);

  FileSystem& files_;
  FileHandle file_;
  Xxh3Hash hash_;
  std::int64_t at_ = 0;  // hashed up to here
  bool failed_ = false;
  std::unique_ptr<std::uint8_t[]> piece_;
};

}  // namespace halvint
