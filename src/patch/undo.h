// Taking runs back: the newest receipt's run undone, the receipts listed,
// the oldest forgotten. Nothing is written before every check has passed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/receipt/receipt.h"
#include "platform/file_system.h"

namespace halvint {

// Something the run wrote that is no longer as it wrote it, or that cannot
// be put back: a path below the game directory ("New\Data\Data.zrk" for
// the archive) and why.
struct UndoChange {
  std::string path;
  std::string why;
};

struct UndoReport {
  enum Outcome {
    kUndone,         // the run is taken back, its receipt is gone
    kNothingToUndo,  // no receipt: nothing changed
    kRefused,        // something changed since the run: nothing changed
    kFailed,         // a write failed part-way; what is done stays done and a rerun goes on
  };
  Outcome outcome = kNothingToUndo;
  std::uint32_t receipt = 0;
  PatchLabels patch;  // the patch the receipt's run applied
  // The receipt was never completed (the run stopped part-way, or its
  // receipt could not be finished): the files and records it names were
  // each checked against what the run meant to write.
  bool receiptIncomplete = false;
  std::vector<std::string> restored;  // paths put back, the archive included
  bool archiveRestored = false;       // the archive among them, taken back to before the run
  std::vector<UndoChange> changed;    // refused for these; with force, left as they are
  std::string failure;                // kFailed, or why a receipt cannot be used
};

// Takes back the run of the newest receipt. With force, whatever can still
// be put back exactly is, the rest is left and named, and the receipt goes.
UndoReport UndoNewestRun(const std::string& gameDirectory, bool force, FileSystem& files);

struct ReceiptSummary {
  std::uint32_t number = 0;
  bool readable = false;
  std::string fault;  // why it cannot be read
  Receipt receipt;
  std::int64_t bytesKept = 0;  // the receipt and the old contents it keeps
};
// Newest first.
std::vector<ReceiptSummary> ListReceipts(const std::string& gameDirectory, FileSystem& files);

// Drops the oldest receipt and the old contents it keeps: that run can no
// longer be taken back. False with *problem set when there is none or it
// cannot be removed; *number gets the one dropped.
bool ForgetOldestReceipt(const std::string& gameDirectory, FileSystem& files, std::uint32_t* number,
                         std::string* problem);

}  // namespace halvint
