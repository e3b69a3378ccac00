// The receipts of the runs on one game, in the game directory's folder
// ".halvint" (hidden on Windows): each run's receipt and the old contents of
// the files it replaced, named as receipt_format.h says. A receipt is
// written under a name of its own, made durable, and renamed into place, so
// that a reader finds the old receipt or the new one whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/receipt/receipt.h"
#include "platform/file_system.h"

namespace halvint {

constexpr char kReceiptFolderName[] = ".halvint";

// A receipt as read from its file, or why it cannot be used.
struct ReceiptRead {
  bool readable = false;
  Receipt receipt;
  bool fileUnreadable = false;  // the file itself cannot be read
  std::string fault;            // "it cannot be read", or the rule the receipt breaks
};

class ReceiptStore {
 public:
  // gameDirectory as the run uses it: a trailing separator yields a doubled one.
  ReceiptStore(const std::string& gameDirectory, FileSystem& files);

  const std::string& Folder() const { return folder_; }
  std::string ReceiptPath(std::uint32_t number) const;
  std::string KeptPath(std::uint32_t number, std::size_t index) const;

  // The numbers of the receipts kept, newest first; none when the folder is missing.
  std::vector<std::uint32_t> List() const;
  // The number the next run's receipt gets.
  std::uint32_t NextNumber() const;

  // Creates the folder when missing, hides it and makes its name durable;
  // once for this store, which clears what a run cut short left there.
  bool Prepare();
  // Writes the receipt under its number, replacing an older state of it.
  bool Write(std::uint32_t number, const Receipt& receipt);
  // False with *fault kNone when the file cannot be read at all.
  bool Read(std::uint32_t number, Receipt* receipt, ReceiptFault* fault) const;
  // The same, with the fault told in words.
  ReceiptRead ReadReceipt(std::uint32_t number) const;
  // Bytes on disk that the receipt and the old contents kept under its
  // number take, found by their names: a damaged receipt's too.
  std::int64_t BytesKept(std::uint32_t number) const;
  // Drops the receipt, then every old content kept under its number, found
  // by their names, so that a damaged receipt leaves none behind: a stop in
  // between leaves files no receipt names, never a receipt naming a missing
  // file. False with Problem() naming each kept file that stays.
  bool Forget(std::uint32_t number);
  // The receipt's file alone, removed durably.
  bool RemoveReceipt(std::uint32_t number);

  // Why the last call failed, for the user.
  const std::string& Problem() const { return problem_; }

 private:
  bool Fail(const std::string& problem);
  // The names of the old contents kept under a receipt's number.
  std::vector<std::string> KeptFiles(std::uint32_t number) const;
  std::string gameDirectory_;
  std::string folder_;
  FileSystem& files_;
  std::string problem_;
  bool prepared_ = false;
  bool created_ = false;  // by Prepare: it holds nothing yet
};

}  // namespace halvint
