// Whether a patch is in place in a game: everything a patch folder delivers,
// or everything the receipts of earlier runs say was written. Reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/record_header.h"
#include "patch/manifest/manifest_check.h"
#include "patch/receipt/receipt.h"
#include "platform/file_system.h"

namespace halvint {

struct VerifyDifference {
  enum Reason {
    kMissing,         // a file that should be there is not
    kDiffers,         // a file holds other bytes than the patch's or the run's
    kUnreadable,      // a file cannot be read to compare it
    kKeyMissing,      // a record's key is not in the archive
    kReceiptIncomplete,  // a receipt never completed: the run stopped part-way, or
                         // its receipt could not be finished after it
    kReceiptDamaged,  // a receipt that cannot be read or decoded
    // The patch folder against its manifest; path relative to the folder.
    kPatchFileMissing,     // a file the manifest lists is not in the folder
    kPatchFileShort,       // shorter than the manifest lists it
    kPatchFileChanged,     // other bytes than the manifest lists
    kPatchFileUnreadable,  // it cannot be read
    kManifestDamaged,      // the manifest itself cannot be read or trusted
  };
  Reason reason;
  std::string path;  // below the game directory, "\" between names; empty for a key
  RecordKey key{};   // kKeyMissing only
  std::string detail;
};
const char* DescribeVerifyReason(VerifyDifference::Reason reason);

// Against the receipts: one receipt, and the patch its run applied.
struct VerifiedReceipt {
  std::uint32_t number = 0;
  bool readable = false;
  bool complete = false;
  PatchLabels patch;
  // Of the report's differences, those of the files and keys this receipt
  // is the newest to name, and of the receipt itself.
  std::size_t differences = 0;
};

struct VerifyReport {
  // Empty when the comparison was made; otherwise why it could not be
  // (the archive does not open, Data.tmp cannot be read, no receipt).
  std::string failure;
  std::vector<VerifyDifference> differences;
  std::int64_t filesChecked = 0;
  std::int64_t keysChecked = 0;
  // Against a patch folder: the folder held against its manifest, whose
  // differences are among the differences above.
  ManifestCheck manifest;
  // Against the receipts: each receipt, newest first.
  std::vector<VerifiedReceipt> receipts;
};

// Against the patch folder that is the current directory: each loose file
// byte for byte at its destination (a file whose destination folder is
// missing is one no run delivers, and is passed over), each fixed copy the
// patch ships present, every key of Data.tmp in the archive.
VerifyReport VerifyPatchFolder(const char* gameDirectory, FileSystem& files);

// Against the receipts in the game directory: every file they say was
// written still holds what the newest of them wrote, every key they say was
// appended is in the archive.
VerifyReport VerifyReceipts(const char* gameDirectory, FileSystem& files);

}  // namespace halvint
