// The patch record file ".\Data.tmp": a bare run of records from offset 0,
// each a 32-byte record header followed by its data. The first header that is
// not valid, or that cannot be read whole, ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/key_index.h"
#include "archive/record_header.h"
#include "patch/receipt/patch_identity.h"
#include "patch/patch_folder.h"
#include "platform/file_system.h"
#include "platform/owned_file.h"

namespace halvint {

// What Open found beyond the records themselves.
enum class PatchFileState {
  kMissing,      // no file of that name
  kUnreadable,   // there, but it could not be opened, or a read of it failed
  kOutOfMemory,  // no memory for the index or the scan
  kScanned,      // read to its end or to its first header that is not valid
};

struct PatchStream {
  KeyIndex index;

  PatchStream() = default;
  PatchStream(const PatchStream&) = delete;
  PatchStream& operator=(const PatchStream&) = delete;
  ~PatchStream() { Close(); }

  // The open file; kInvalidFileHandle when none is.
  FileHandle handle() const { return file_ ? file_->get() : kInvalidFileHandle; }

  // Opens ".\Data.tmp" (attributes reset to normal first) through files, which
  // the stream then uses until Close, and indexes it; true when at least one
  // record was indexed. The file stays open either way. A failed read or a
  // lack of memory ends the scan like its end does, and leaves no record
  // indexed; state() tells them apart. Shared, the file is read beside
  // whoever else has it open and left as it is: a look at it, never the
  // run's own open. identify: the file's identity (FinishDigest) is taken
  // from the same reads as the scan, and the rest of the file read for it
  // before Open returns. Another path opens the patch record file of another
  // folder than the current directory.
  bool Open(FileSystem& files, bool shared = false, bool identify = false, const char* path = kPatchRecordFile);
  PatchFileState state() const { return state_; }
  // The file system the handle belongs to; only while the stream is open.
  FileSystem& files() const { return *files_; }
  // Bytes behind the last valid record, which the scan ignored; 0 when none
  // or when the file is not scanned.
  std::int64_t IgnoredBytes() const;
  // Reads the record whose header lies at offset. On success *data is a new
  // buffer of exactly header->length bytes that the caller releases with
  // delete[]; on failure nothing is handed out. *outOfMemory tells a buffer
  // that could not be had from a damaged record.
  bool ReadRecord(RecordOffset offset, RecordHeader* header, std::uint8_t** data, bool* outOfMemory = nullptr);
  // Reads the record the scan found whole at offset, header and data, its
  // RecordSpan bytes, into into; false when it is not there as the scan saw it.
  bool ReadRecordInto(RecordOffset offset, std::uint8_t* into);
  // Bytes of the record whose header lies at offset, header included, as the
  // scan found them; -1 for an offset that was not indexed or a record whose
  // data runs past the end of the file. Reads nothing.
  std::int32_t RecordSpan(RecordOffset offset) const;
  // The identity of the whole file, by which a receipt names the patch: the
  // one Open took, or, where it took none, read now; false when the file
  // could not be read whole.
  bool FinishDigest(PatchIdentity* identity);
  void Close();

 private:
  bool ReadScanned(RecordOffset offset, std::int32_t length, RecordHeader* header, std::uint8_t** data,
                   bool* outOfMemory);
  // Every header the scan accepted, in file order, and the end of the last
  // record: the sizes a merge is planned with before it writes anything.
  std::vector<std::int32_t> starts_;
  std::int32_t scanEnd_ = 0;
  std::int64_t fileSize_ = -1;
  FileSystem* files_ = nullptr;  // null while closed
  std::optional<OwnedFile> file_;
  PatchFileState state_ = PatchFileState::kMissing;
  bool identified_ = false;  // identity_ and identityRead_ hold the identity's result
  bool identityRead_ = false;
  PatchIdentity identity_{};
};

}  // namespace halvint
