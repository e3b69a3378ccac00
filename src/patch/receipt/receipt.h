// What a run changed, kept so that it can be checked and taken back; the
// bytes are laid out in receipt_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/record_header.h"
#include "patch/receipt/patch_identity.h"
#include "patch/receipt/receipt_format.h"
#include "patch/sha256.h"

namespace halvint {

struct ArchiveChange {
  std::int32_t lengthBefore = 0;
  std::uint8_t headerBefore[kArchiveHeaderSize] = {};
  std::uint8_t recordBlockBefore[kRecordBlockHeaderSize] = {};
  std::int32_t appendOffset = 0;
  std::vector<std::uint8_t> tailBefore;  // [appendOffset, lengthBefore) before the run
  std::vector<RecordKey> keys;           // appended, in append order
  std::int32_t lengthAfter = -1;         // -1 until the run completes
  Sha256Digest after{};                  // see receipt_format.h

  // The header and record block header before the run, decoded.
  ArchiveFront FrontBefore() const { return DecodeArchiveFront(headerBefore, recordBlockBefore); }
};

enum class ChangedFileKind : std::uint8_t { kLooseFile = 0, kFixedCopy = 1 };
// kLeftAlone: the run meant to write the file and did not; nothing to take back.
enum class FileAction : std::uint8_t { kAdded = 0, kReplaced = 1, kLeftAlone = 2 };
enum class KeptAs : std::uint8_t { kNothing = 0, kHardLink = 1, kCopy = 2 };

struct ChangedFile {
  ChangedFileKind kind = ChangedFileKind::kLooseFile;
  FileAction action = FileAction::kAdded;
  KeptAs kept = KeptAs::kNothing;
  std::int64_t size = 0;
  Sha256Digest written{};
  std::string path;  // below the game directory, "\" between names
};

// The patch as its manifest names it, UTF-8 of at most 32 characters each;
// empty where the manifest gives none, the patch has no manifest, or the
// receipt is older than kReceiptLabelsVersion.
struct PatchLabels {
  std::string name;
  std::string fromVersion;
  std::string toVersion;
  // Whether any label is kept: a patch without a manifest, or a receipt
  // older than its labels, names none.
  bool Named() const { return !name.empty() || !fromVersion.empty() || !toVersion.empty(); }
};

struct Receipt {
  // What its archive digest covers (receipt_format.h); a new receipt is the newest.
  std::uint8_t version = kReceiptVersion;
  bool complete = false;
  std::int64_t time = 0;
  PatchIdentity patchIdentity{};  // see receipt_format.h
  Sha256Digest looseFileList{};
  PatchLabels patch;
  bool hasArchive = false;
  ArchiveChange archive;
  std::vector<ChangedFile> files;
};

// The file's bytes; false when a field does not fit its width (a tail or a
// path too long, more keys or files than the format counts, a label that is
// none). A receipt older than kReceiptLabelsVersion is written without its
// labels.
bool EncodeReceipt(const Receipt& receipt, std::vector<std::uint8_t>* bytes);

// Why a file is no receipt, in the order the decoder tests.
enum class ReceiptFault {
  kNone,
  kTooShort,     // shorter than the fixed part and the check value
  kMagic,        // not "HVRCPT0" and a known version
  kLength,       // the recorded length is not the file's
  kCheckValue,   // the check value does not match: a damaged or cut file
  kState,        // neither begun nor complete
  kField,        // a section runs past the end or holds an impossible value
};
const char* DescribeReceiptFault(ReceiptFault fault);

ReceiptFault DecodeReceipt(const std::uint8_t* bytes, std::size_t n, Receipt* receipt);

}  // namespace halvint
