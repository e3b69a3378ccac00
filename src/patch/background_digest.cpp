#include "patch/background_digest.h"

#include <memory>
#include <new>
#include <system_error>

#include "patch/receipt_store.h"

namespace halvint {

BackgroundDigest::~BackgroundDigest() { Abandon(); }

void BackgroundDigest::Start(FileSystem& files, FileHandle file) {
  Abandon();
  files_ = &files;
  file_ = file;
  read_ = false;
  stop_.store(false, std::memory_order_relaxed);
  if (!files.CanReadBeside()) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Read when asked for instead.
  }
}

void BackgroundDigest::Run() {
  // Small enough that the page faults of a buffer fresh from the allocator
  // cost less than the reads a larger one would spare.
  constexpr std::uint32_t kPiece = 128 * 1024;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece]);
  if (!buffer) return;
  Sha256 hash;
  for (std::int64_t at = 0;;) {
    if (stop_.load(std::memory_order_relaxed)) return;
    std::uint32_t got = 0;
    if (!files_->ReadBeside(file_, at, buffer.get(), kPiece, &got)) return;
    hash.Update(buffer.get(), got);
    at += got;
    if (got < kPiece) break;
  }
  digest_ = hash.Finish();
  read_ = true;
}

bool BackgroundDigest::Finish(Sha256Digest* digest) {
  if (!files_) return false;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    read_ = HashOpenFile(*files_, file_, &digest_, nullptr);
  }
  files_ = nullptr;
  if (read_) *digest = digest_;
  return read_;
}

void BackgroundDigest::Abandon() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  files_ = nullptr;
}

}  // namespace halvint
