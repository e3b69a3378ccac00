#include "patch/background_digest.h"

#include <memory>
#include <new>
#include <system_error>

namespace halvint {
namespace {

// Small enough that the page faults of a buffer fresh from the allocator
// cost less than the reads a larger one would spare.
constexpr std::uint32_t kPiece = 128 * 1024;

}  // namespace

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

template <typename Read>
bool BackgroundDigest::Identify(Read read) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece]);
  if (!buffer) return false;
  Xxh3Hash hash;
  if (!hash.Ready()) return false;
  std::uint64_t at = 0;
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    std::uint32_t got = 0;
    if (!read(at, buffer.get(), &got)) return false;
    // A read may fall short before the end; only nothing read is the end.
    if (got == 0) break;
    hash.Update(buffer.get(), got);
    at += got;
  }
  identity_ = MakePatchIdentity(hash.Finish(), at);
  return true;
}

void BackgroundDigest::Run() {
  read_ = Identify([this](std::uint64_t at, std::uint8_t* buffer, std::uint32_t* got) {
    return files_->ReadBeside(file_, static_cast<std::int64_t>(at), buffer, kPiece, got);
  });
}

bool BackgroundDigest::Finish(PatchIdentity* identity) {
  if (!files_) return false;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    // In the run's own path: the handle's one position is the run's, and the
    // run has done with it.
    read_ = files_->Seek(file_, 0) == 0 && Identify([this](std::uint64_t, std::uint8_t* buffer, std::uint32_t* got) {
              return files_->Read(file_, buffer, kPiece, got);
            });
  }
  files_ = nullptr;
  if (read_) *identity = identity_;
  return read_;
}

void BackgroundDigest::Abandon() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  files_ = nullptr;
}

}  // namespace halvint
