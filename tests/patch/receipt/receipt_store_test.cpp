// The store that keeps receipts in the game directory's folder .halvint.
#include "patch/receipt/receipt_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "patch/receipt/receipt_samples.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

using test::Bytes;
using test::receipt_bytes::SampleBytes;
using test::receipt_bytes::SampleReceipt;

TEST(ReceiptStoreTest, WritesReadsAndListsNewestFirstInAHiddenFolder) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  EXPECT_TRUE(store.List().empty());
  EXPECT_EQ(store.NextNumber(), 1u);
  Receipt r = SampleReceipt();
  ASSERT_TRUE(store.Write(1, r)) << store.Problem();
  r.time = 77;
  ASSERT_TRUE(store.Write(2, r));
  r.complete = false;
  ASSERT_TRUE(store.Write(2, r));  // a later state of the same run replaces the earlier one
  EXPECT_EQ(store.List(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(store.NextNumber(), 3u);
  EXPECT_TRUE(game.Exists(".halvint/00000001.receipt"));
  EXPECT_EQ(test::ReadFileBytes(game.Join(".halvint/00000001.receipt")), SampleBytes());

  Receipt back;
  ReceiptFault fault;
  ASSERT_TRUE(store.Read(2, &back, &fault));
  EXPECT_EQ(back.time, 77);
  EXPECT_FALSE(back.complete);
  const ReceiptRead read = store.ReadReceipt(2);
  EXPECT_TRUE(read.readable);
  EXPECT_FALSE(read.fileUnreadable);
  EXPECT_EQ(read.receipt.time, 77);
  EXPECT_EQ(read.fault, "");

  // Nothing but the receipts is left in the folder: no temporary copy.
  int entries = 0;
  DirectoryEntry entry;
  FindHandle search = NativeFiles().FindFirst((store.Folder() + "\\*").c_str(), &entry);
  ASSERT_NE(search, kInvalidFindHandle);
  do {
    if (std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0) ++entries;
  } while (NativeFiles().FindNext(search, &entry));
  NativeFiles().FindClose(search);
  EXPECT_EQ(entries, 2);

  // The folder is hidden: by its attribute on Windows, by its name elsewhere.
  bool found = false;
  search = NativeFiles().FindFirst((game.path() + "\\*").c_str(), &entry);
  ASSERT_NE(search, kInvalidFindHandle);
  do {
    if (std::strcmp(entry.name, ".halvint") != 0) continue;
    found = true;
#ifdef _WIN32
    EXPECT_NE(entry.attributes & kAttributeHidden, 0u);
#endif
  } while (NativeFiles().FindNext(search, &entry));
  NativeFiles().FindClose(search);
  EXPECT_TRUE(found);
}

TEST(ReceiptStoreTest, ADamagedReceiptIsNamedNotTrusted) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  ASSERT_TRUE(store.Write(4, SampleReceipt()));
  Bytes b = test::ReadFileBytes(game.Join(".halvint/00000004.receipt"));
  b.resize(b.size() / 2);
  ASSERT_TRUE(test::WriteFileBytes(game.Join(".halvint/00000004.receipt"), b));
  Receipt r;
  ReceiptFault fault;
  EXPECT_FALSE(store.Read(4, &r, &fault));
  EXPECT_EQ(fault, ReceiptFault::kLength);
  EXPECT_FALSE(store.Read(5, &r, &fault));
  EXPECT_EQ(fault, ReceiptFault::kNone);
  // In words: the rule it breaks, or that the file itself cannot be read.
  const ReceiptRead damaged = store.ReadReceipt(4);
  EXPECT_FALSE(damaged.readable);
  EXPECT_FALSE(damaged.fileUnreadable);
  EXPECT_EQ(damaged.fault, "its recorded length is not the file's: it was cut short or extended");
  const ReceiptRead missing = store.ReadReceipt(5);
  EXPECT_FALSE(missing.readable);
  EXPECT_TRUE(missing.fileUnreadable);
  EXPECT_EQ(missing.fault, "it cannot be read");
}

TEST(ReceiptStoreTest, ForgetDropsTheReceiptAndItsKeptFiles) {
  test::TempDir game;
  ReceiptStore store(game.path(), NativeFiles());
  Receipt r = SampleReceipt();
  ASSERT_TRUE(store.Write(1, r));
  ASSERT_TRUE(game.Write(".halvint/00000001-00001.kept", "old launcher"));
  EXPECT_EQ(store.BytesKept(1), static_cast<std::int64_t>(SampleBytes().size() + 12));
  ASSERT_TRUE(store.Forget(1));
  EXPECT_FALSE(game.Exists(".halvint/00000001.receipt"));
  EXPECT_FALSE(game.Exists(".halvint/00000001-00001.kept"));
  EXPECT_TRUE(store.List().empty());
}

}  // namespace
}  // namespace halvint
