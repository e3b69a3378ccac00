#include "patch/receipt/receipt_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_format.h"
#include "patch/temporary_name.h"
#include "platform/owned_file.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

constexpr char kReceiptSuffix[] = ".receipt";
constexpr std::size_t kNumberDigits = 8;

// A receipt's number from its file name, or 0 when the name is none.
std::uint32_t NumberOf(const char* name) {
  const std::size_t suffix = sizeof kReceiptSuffix - 1;
  if (std::strlen(name) != kNumberDigits + suffix || std::strcmp(name + kNumberDigits, kReceiptSuffix) != 0)
    return 0;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < kNumberDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + static_cast<std::uint32_t>(name[i] - '0');
  }
  return number;
}



}  // namespace

ReceiptStore::ReceiptStore(const std::string& gameDirectory, FileSystem& files)
    : gameDirectory_(gameDirectory), folder_(JoinPath(gameDirectory, kReceiptFolderName)), files_(files) {}

std::string ReceiptStore::ReceiptPath(std::uint32_t number) const {
  char name[32];
  std::snprintf(name, sizeof name, "\\%08u%s", static_cast<unsigned>(number), kReceiptSuffix);
  return folder_ + name;
}

std::string ReceiptStore::KeptPath(std::uint32_t number, std::size_t index) const {
  char name[40];
  std::snprintf(name, sizeof name, "\\%08u-%05u.kept", static_cast<unsigned>(number), static_cast<unsigned>(index));
  return folder_ + name;
}

std::vector<std::uint32_t> ReceiptStore::List() const {
  std::vector<std::uint32_t> numbers;
  DirectoryEntry entry;
  OwnedSearch search(files_, JoinPath(folder_, "*").c_str(), &entry);
  if (!search.Open()) return numbers;
  do {
    if (entry.attributes & kAttributeDirectory) continue;
    if (std::uint32_t number = NumberOf(entry.name)) numbers.push_back(number);
  } while (search.Next(&entry));
  search.Close();
  std::sort(numbers.rbegin(), numbers.rend());
  return numbers;
}

std::uint32_t ReceiptStore::NextNumber() const {
  if (created_) return 1;
  std::vector<std::uint32_t> numbers = List();
  return numbers.empty() ? 1 : numbers.front() + 1;
}

bool ReceiptStore::Fail(const std::string& problem) {
  problem_ = problem;
  return false;
}

bool ReceiptStore::Prepare() {
  if (prepared_) return true;
  if (files_.Exists(folder_.c_str())) {
    // Receipts cut short by a crash before their rename: nobody else writes
    // names of that shape here.
    std::vector<std::string> leftovers;
    {
      DirectoryEntry entry;
      OwnedSearch search(files_, JoinPath(folder_, "*").c_str(), &entry);
      if (search.Open()) {
        do {
          if (!(entry.attributes & kAttributeDirectory) && IsTemporaryName(entry.name))
            leftovers.push_back(JoinPath(folder_, entry.name));
        } while (search.Next(&entry));
      }
    }
    for (const std::string& leftover : leftovers) files_.RemoveFile(leftover.c_str());
    prepared_ = true;
    return true;
  }
  if (!files_.CreateFolder(folder_.c_str())) return Fail("the folder " + folder_ + " cannot be created");
  files_.SetHidden(folder_.c_str());
  if (!files_.FlushFolder(gameDirectory_.c_str())) return Fail("the folder " + folder_ + " cannot be made durable");
  prepared_ = created_ = true;
  return true;
}

bool ReceiptStore::Write(std::uint32_t number, const Receipt& receipt) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeReceipt(receipt, &bytes)) return Fail("the receipt would be larger than its format allows");
  if (!Prepare()) return false;
  created_ = false;
  TemporaryNamer namer;
  char name[kTemporaryNameLength + 1];
  namer.Next(name);
  const std::string temporary = JoinPath(folder_, name);
  const std::string path = ReceiptPath(number);
  OwnedFile file(files_, files_.CreateNewFile(temporary.c_str()));
  if (file.get() == kInvalidFileHandle) return Fail("the receipt " + temporary + " cannot be created");
  bool written = file.WriteAll(bytes.data(), bytes.size()) && files_.Flush(file.get());
  file.Close();
  if (!written || !files_.RenameFile(temporary.c_str(), path.c_str(), false)) {
    files_.RemoveFile(temporary.c_str());
    return Fail("the receipt " + path + " cannot be written");
  }
  if (!files_.FlushFolder(folder_.c_str())) return Fail("the receipt " + path + " cannot be made durable");
  return true;
}

bool ReceiptStore::Read(std::uint32_t number, Receipt* receipt, ReceiptFault* fault) const {
  *fault = ReceiptFault::kNone;
  OwnedFile file(files_, files_.OpenExclusiveRead(ReceiptPath(number).c_str()));
  if (file.get() == kInvalidFileHandle) return false;
  const std::int64_t size = files_.FileSize(file.get());
  if (size < 0 || size > kMaxOffset) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::uint32_t got = 0;
  if (size > 0 && (!files_.ReadAt(file.get(), 0, bytes.data(), static_cast<std::uint32_t>(size), &got) || got != size))
    return false;
  *fault = DecodeReceipt(bytes.data(), bytes.size(), receipt);
  return *fault == ReceiptFault::kNone;
}

ReceiptRead ReceiptStore::ReadReceipt(std::uint32_t number) const {
  ReceiptRead read;
  ReceiptFault fault;
  read.readable = Read(number, &read.receipt, &fault);
  if (!read.readable) {
    read.fileUnreadable = fault == ReceiptFault::kNone;
    read.fault = read.fileUnreadable ? "it cannot be read" : DescribeReceiptFault(fault);
  }
  return read;
}

std::vector<std::string> ReceiptStore::KeptFiles(std::uint32_t number) const {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08u-", static_cast<unsigned>(number));
  constexpr char kKeptSuffix[] = ".kept";
  std::vector<std::string> names;
  DirectoryEntry entry;
  OwnedSearch search(files_, JoinPath(folder_, "*").c_str(), &entry);
  if (!search.Open()) return names;
  do {
    const std::size_t length = std::strlen(entry.name);
    if (!(entry.attributes & kAttributeDirectory) && std::strncmp(entry.name, prefix, 9) == 0 &&
        length > 9 + sizeof kKeptSuffix - 1 &&
        std::strcmp(entry.name + length - (sizeof kKeptSuffix - 1), kKeptSuffix) == 0)
      names.push_back(JoinPath(folder_, entry.name));
  } while (search.Next(&entry));
  return names;
}

std::int64_t ReceiptStore::BytesKept(std::uint32_t number) const {
  auto sizeOf = [this](const std::string& path) -> std::int64_t {
    OwnedFile file(files_, files_.OpenSharedRead(path.c_str()));
    if (file.get() == kInvalidFileHandle) return 0;
    std::int64_t size = files_.FileSize(file.get());
    return size < 0 ? 0 : size;
  };
  std::int64_t total = sizeOf(ReceiptPath(number));
  for (const std::string& kept : KeptFiles(number)) total += sizeOf(kept);
  return total;
}

bool ReceiptStore::RemoveReceipt(std::uint32_t number) {
  const std::string path = ReceiptPath(number);
  if (!files_.RemoveFile(path.c_str()) || !files_.FlushFolder(folder_.c_str()))
    return Fail("the receipt " + path + " cannot be removed");
  return true;
}

bool ReceiptStore::Forget(std::uint32_t number) {
  if (files_.Exists(ReceiptPath(number).c_str()) && !RemoveReceipt(number)) return false;
  std::string left;
  for (const std::string& kept : KeptFiles(number))
    if (!files_.RemoveFile(kept.c_str())) left += (left.empty() ? "" : ", ") + kept;
  return left.empty() || Fail("the kept files " + left + " cannot be removed: they take room and can go by hand");
}

}  // namespace halvint
