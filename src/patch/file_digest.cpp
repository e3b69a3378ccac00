#include "patch/file_digest.h"

#include "patch/hash_pipeline.h"
#include "platform/owned_file.h"

namespace halvint {

bool HashOpenFile(FileSystem& files, FileHandle file, Sha256Digest* digest, std::int64_t* size) {
  HashPipeline hash(HashPipeline::Pays(files.FileSize(file)));
  std::int64_t total = 0;
  if (files.Seek(file, 0) != 0) return false;
  for (;;) {
    std::uint8_t* buffer = hash.Next();
    std::uint32_t got = 0;
    if (!buffer || !files.Read(file, buffer, HashPipeline::kPiece, &got)) return false;
    if (got == 0) break;
    hash.Hand(got);
    total += got;
  }
  *digest = hash.Finish();
  if (size) *size = total;
  return true;
}

bool HashFile(FileSystem& files, const char* path, Sha256Digest* digest, std::int64_t* size) {
  OwnedFile owned(files, files.OpenExclusiveRead(path));
  const FileHandle file = owned.get();
  if (file == kInvalidFileHandle) return false;
  const bool hashed = HashOpenFile(files, file, digest, size);
  return hashed;
}

}  // namespace halvint
