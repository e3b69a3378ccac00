// The receipt names the patch by a digest of its whole Data.tmp. That digest
// is taken from the scan's own reads, before the run writes anything: the
// merge's own reads of the file never compete with it, and a cold file is
// read from the disk once for both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_worker.h"
#include "patch_fixture.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

// Counts the bytes read from Data.tmp before and after the run's first
// write of any kind, and whether the reads before it began each where the
// one before ended.
class ReadsAroundTheFirstWrite : public FileSystemWrapper {
 public:
  ReadsAroundTheFirstWrite() : FileSystemWrapper(NativeFiles()) {}

  FileHandle OpenExclusiveRead(const char* path) override { return Note(path, target_.OpenExclusiveRead(path)); }
  FileHandle OpenSharedRead(const char* path) override { return Note(path, target_.OpenSharedRead(path)); }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    const std::int64_t reached = target_.Seek(h, offset);
    if (h == patch_) position_ = reached;
    return reached;
  }
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    bool ok = target_.Read(h, b, n, t);
    if (h == patch_) {
      if (!written_ && position_ != next_) unbroken = false;
      position_ += ok ? *t : 0;
      if (!written_) next_ = position_;
      Count(*t);
    }
    return ok;
  }
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    Wrote();
    return target_.Write(h, b, n, t);
  }
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    Wrote();
    return target_.DuplicateFile(from, to, failIfExists);
  }
  FileHandle CreateNewFile(const char* path) override {
    Wrote();
    return target_.CreateNewFile(path);
  }

  std::uint64_t before = 0, after = 0;
  bool unbroken = true;

 private:
  FileHandle Note(const char* path, FileHandle h) {
    const std::string p = path;
    if (p.size() >= 8 && p.compare(p.size() - 8, 8, "Data.tmp") == 0) patch_ = h;
    return h;
  }
  void Count(std::uint32_t n) { (written_ ? after : before) += n; }
  void Wrote() { written_ = true; }

  FileHandle patch_ = kInvalidFileHandle;
  bool written_ = false;
  std::int64_t position_ = 0, next_ = 0;
};

TEST(PatchIdentityPass, DataTmpIsReadOnceAndWholeBeforeTheFirstWrite) {
  TempDir root;
  ASSERT_TRUE(root.MakeDir("game/New/Data"));
  ASSERT_TRUE(root.MakeDir("patch"));
  // 50 records of 4 KiB, of which the archive holds all but one: after the
  // first write only that one record is read.
  ArchiveShape archive;
  Bytes patch;
  for (std::uint8_t i = 0; i < 50; ++i) {
    RecordShape r{Key(i, 0x3C), 4096, i};
    PutRecord(patch, r);
    if (i != 17) archive.records.push_back(r);
  }
  ASSERT_TRUE(WriteFileBytes(root.Join("game/New/Data/Data.zrk"), BuildArchive(archive)));
  ASSERT_TRUE(WriteFileBytes(root.Join("patch/Data.tmp"), patch));

  ReadsAroundTheFirstWrite files;
  ProgressState state;
  {
    CurrentDirectory here(root.Join("patch"));
    RunReport report = ApplyPatch(root.Join("game").c_str(), state, files, true);
    ASSERT_EQ(report.outcome.kind, OutcomeKind::kDone);
    EXPECT_FALSE(report.receiptIncomplete);
  }
  // The scan's reads, which the digest shares, cover it once before; the
  // merge reads its one record after.
  EXPECT_GE(files.before, patch.size());
  EXPECT_LT(files.before, 2 * patch.size());
  EXPECT_LE(files.after, 32u + 4096u);
  // Read through from the start in one sequence, each byte once: nothing is
  // stepped over by the scan and fetched by the digest afterwards.
  EXPECT_TRUE(files.unbroken);
  EXPECT_EQ(files.before, patch.size());
}

}  // namespace
}  // namespace halvint::test
