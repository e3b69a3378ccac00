// The identity of a whole open file (patch_identity.h), taken on a second
// thread while the caller goes on with its run, where the file system can
// read beside it; elsewhere, or when no thread can be started, taken when it
// is asked for.
#pragma once

#include <atomic>
#include <thread>

#include "patch/receipt/patch_identity.h"
#include "platform/file_system.h"

namespace halvint {

class BackgroundDigest {
 public:
  BackgroundDigest() = default;
  ~BackgroundDigest();
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // The file must stay open until Finish or Abandon has returned.
  void Start(FileSystem& files, FileHandle file);
  // The identity of the file as far as it reaches; false when it could not
  // be read whole.
  bool Finish(PatchIdentity* identity);
  // Stops the reading without a result.
  void Abandon();
  // Between Start and Finish or Abandon.
  bool Started() const { return files_ != nullptr; }

 private:
  void Run();
  // Reads the file from its start with read(at, buffer, n, &got) and hashes it.
  template <typename Read>
  bool Identify(Read read);

  FileSystem* files_ = nullptr;
  FileHandle file_ = kInvalidFileHandle;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Written by the thread, read only after it is joined.
  bool read_ = false;
  PatchIdentity identity_{};
};

}  // namespace halvint
