#include "patch/receipt/written_file.h"

#include <cstdint>

#include "patch/file_digest.h"

namespace halvint {

WrittenState CheckWritten(FileSystem& files, const std::string& path, const ChangedFile& file) {
  if (!files.Exists(path.c_str())) return WrittenState::kMissing;
  Sha256Digest digest{};
  std::int64_t size = -1;
  if (!HashFile(files, path.c_str(), &digest, &size)) return WrittenState::kUnreadable;
  return size == file.size && digest == file.written ? WrittenState::kAsWritten : WrittenState::kDiffers;
}

}  // namespace halvint
