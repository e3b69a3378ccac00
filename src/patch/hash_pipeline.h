// SHA-256 of bytes read in pieces, each piece hashed on a second thread while
// the caller reads the next: reading a large file and hashing it then take
// about as long as the hashing alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "patch/sha256.h"

namespace halvint {

class HashPipeline {
 public:
  static constexpr std::size_t kPiece = 1 << 20;
  // Whether bytes this many are worth a second thread; smaller ones are
  // hashed as they come.
  static bool Pays(std::int64_t bytes) { return bytes >= 4 * static_cast<std::int64_t>(kPiece); }

  // threaded: hash on a second thread where one can be started.
  explicit HashPipeline(bool threaded);
  ~HashPipeline();
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  // A buffer of kPiece bytes to read the next piece into; null without the
  // memory for it.
  std::uint8_t* Next();
  // The first n bytes of the buffer Next gave, to be hashed.
  void Hand(std::size_t n);
  // The digest of everything handed; the object must not be used again.
  Sha256Digest Finish();

 private:
  void Run();

  Sha256 hash_;
  std::unique_ptr<std::uint8_t[]> buffers_[2];
  std::size_t sizes_[2] = {0, 0};
  bool full_[2] = {false, false};
  int filling_ = 0;
  bool closing_ = false;
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace halvint
