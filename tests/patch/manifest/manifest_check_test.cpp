// A patch folder held against its manifest: a file missing, cut short or
// changed, the manifest itself damaged or absent, the installer's entry only
// where a file of its name is there, and files the manifest does not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "patch/manifest/manifest_check.h"
#include "support/faulty_file_system.h"
#include "support/manifest_bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A patch folder of a loose file in a subfolder, Data.tmp and the
// installer, with the manifest that lists them.
class ManifestCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.MakeDir("Sub"));
    ASSERT_TRUE(dir.Write("Sub/a.txt", "alpha"));
    ASSERT_TRUE(dir.Write("Data.tmp", "records"));
    ASSERT_TRUE(dir.Write("Halvint.exe", "program"));
    shape.name = "p";
    shape.files = {{0, "Sub\\a.txt", Text("alpha")}, {3, "Data.tmp", Text("records")}, {4, "Halvint.exe", Text("program")}};
    WriteManifest(ManifestBytes(shape));
  }
  void WriteManifest(const Bytes& bytes) {
    dir.MakeDir(".halvint-patch");  // there already after the first
    ASSERT_TRUE(WriteFileBytes(dir.Join(".halvint-patch/manifest"), bytes));
  }
  ManifestCheck Check(bool firstOnly = false) { return CheckAgainstManifest(NativeFiles(), dir.path(), firstOnly); }

  TempDir dir;
  ManifestShape shape;
};

TEST_F(ManifestCheckTest, AFolderAsListedPasses) {
  ManifestCheck check = Check();
  EXPECT_EQ(check.state, ManifestState::kRead);
  EXPECT_TRUE(check.Passed());
  EXPECT_TRUE(check.differences.empty());
  EXPECT_EQ(check.filesChecked, 3);
  EXPECT_TRUE(check.unlisted.empty()) << check.unlisted.front() << ": the manifest's own folder is never walked";
  EXPECT_EQ(check.manifest.name, "p");
}

TEST_F(ManifestCheckTest, AShortAMissingAndAChangedFileAreEachNamed) {
  ASSERT_TRUE(dir.Write("Sub/a.txt", "alp"));         // cut short
  std::filesystem::remove(dir.Join("Data.tmp"));       // missing
  ASSERT_TRUE(dir.Write("Halvint.exe", "progran"));    // same size, other bytes
  ManifestCheck check = Check();
  EXPECT_FALSE(check.Passed());
  ASSERT_EQ(check.differences.size(), 3u);
  EXPECT_EQ(check.differences[0].path, "Sub\\a.txt");
  EXPECT_EQ(check.differences[0].why, ManifestMismatch::kShort);
  EXPECT_EQ(check.differences[1].path, "Data.tmp");
  EXPECT_EQ(check.differences[1].why, ManifestMismatch::kMissing);
  EXPECT_EQ(check.differences[2].path, "Halvint.exe");
  EXPECT_EQ(check.differences[2].why, ManifestMismatch::kChanged);

  // A run needs the first only, in the manifest's order.
  ManifestCheck first = Check(true);
  ASSERT_EQ(first.differences.size(), 1u);
  EXPECT_EQ(first.differences[0].path, "Sub\\a.txt");
  EXPECT_EQ(first.filesChecked, 1);
}

TEST_F(ManifestCheckTest, ALongerFileIsChangedNotShort) {
  ASSERT_TRUE(dir.Write("Data.tmp", "records and more"));
  ManifestCheck check = Check();
  ASSERT_EQ(check.differences.size(), 1u);
  EXPECT_EQ(check.differences[0].why, ManifestMismatch::kChanged);
}

TEST_F(ManifestCheckTest, TheInstallerIsCheckedOnlyWhereAFileOfItsNameIsThere) {
  // Renamed Setup.exe, as players get it: no installer of the listed name.
  std::filesystem::rename(dir.Join("Halvint.exe"), dir.Join("Setup.exe"));
  ManifestCheck check = Check();
  EXPECT_TRUE(check.Passed());
  EXPECT_EQ(check.filesChecked, 2);
  EXPECT_EQ(check.unlisted, (std::vector<std::string>{"Setup.exe"})) << "told, and no failure";
}

TEST_F(ManifestCheckTest, FilesTheManifestDoesNotListAreToldNotFailed) {
  ASSERT_TRUE(dir.Write("Sub/extra.txt", "x"));
  ASSERT_TRUE(dir.MakeDir(".hidden"));
  ASSERT_TRUE(dir.Write(".hidden/skipped.txt", "x"));
  ManifestCheck check = Check();
  EXPECT_TRUE(check.Passed());
  EXPECT_EQ(check.unlisted, (std::vector<std::string>{"Sub\\extra.txt"}));
}

TEST_F(ManifestCheckTest, ADamagedManifestIsItsOwnFailure) {
  Bytes bytes = ManifestBytes(shape);
  bytes[30] ^= 0x40;
  WriteManifest(bytes);
  ManifestCheck check = Check();
  EXPECT_EQ(check.state, ManifestState::kDamaged);
  EXPECT_FALSE(check.Passed());
  EXPECT_EQ(check.filesChecked, 0);
  EXPECT_NE(check.fault.what.find("check value"), std::string::npos) << check.fault.what;
}

TEST_F(ManifestCheckTest, AFolderWithoutAManifestPassesAsNone) {
  std::filesystem::remove_all(dir.Join(".halvint-patch"));
  ManifestCheck check = Check();
  EXPECT_EQ(check.state, ManifestState::kNone);
  EXPECT_TRUE(check.Passed());
  EXPECT_EQ(check.filesChecked, 0);
}

TEST_F(ManifestCheckTest, EachFileIsReadOnceInLargePieces) {
  // 3 MiB: three pieces of one MiB and the read that finds the end.
  const std::string big(3 << 20, 'b');
  ASSERT_TRUE(dir.Write("Data.tmp", big));
  shape.files[1] = {3, "Data.tmp", Text(big)};
  WriteManifest(ManifestBytes(shape));
  FaultyFileSystem counting;
  ManifestCheck check = CheckAgainstManifest(counting, dir.path(), true);
  EXPECT_TRUE(check.Passed());
  // The manifest in one read; a.txt and Halvint.exe in one each, a read of
  // a byte more than the file holds falling short at its end; Data.tmp in
  // four, three pieces of a mebibyte and the read that finds the end.
  EXPECT_EQ(counting.Count(Call::kRead), 1 + 1 + 4 + 1);
  EXPECT_EQ(counting.OpenHandles(), 0);
}

TEST_F(ManifestCheckTest, AFileThatCannotBeReadIsNamed) {
  FaultyFileSystem faulty;
  faulty.Arm(Call::kRead, 2);  // the manifest's read first, then a.txt's
  ManifestCheck check = CheckAgainstManifest(faulty, dir.path(), false);
  ASSERT_EQ(check.differences.size(), 1u);
  EXPECT_EQ(check.differences[0].why, ManifestMismatch::kUnreadable);
  EXPECT_EQ(check.differences[0].path, "Sub\\a.txt");
}

// Many loose files, looked at on several threads through the platform's own
// file system: whichever thread meets a difference, the first one reported
// is the first in the manifest's order, the files in front of it counted,
// and without firstOnly every difference comes in that order.
TEST(ManifestCheckConcurrent, TheFirstDifferenceIsTheFirstInTheManifestsOrder) {
  constexpr int kFiles = 300;
  const struct {
    const char* name;
    std::vector<int> damaged;  // files changed, by their place in the manifest
  } rows[] = {
      {"none", {}},
      {"the last", {kFiles - 1}},
      {"one early, one late", {7, kFiles - 3}},
      {"a late one changed before an early one", {250, 40, 41}},
      {"the first", {0, 150}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ManifestShape shape;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(1000 + i) + ".txt";
      const std::string text = std::string(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i % 26));
      ASSERT_TRUE(dir.Write(name, text));
      shape.files.push_back({0, name, Text(text)});
    }
    ASSERT_TRUE(dir.MakeDir(".halvint-patch"));
    ASSERT_TRUE(WriteFileBytes(dir.Join(".halvint-patch/manifest"), ManifestBytes(shape)));
    for (int i : row.damaged) ASSERT_TRUE(dir.Write("f" + std::to_string(1000 + i) + ".txt", "other"));
    std::vector<int> sorted = row.damaged;
    std::sort(sorted.begin(), sorted.end());

    for (int round = 0; round < 5; ++round) {
      ManifestCheck first = CheckAgainstManifest(NativeFiles(), dir.path(), true);
      ManifestCheck all = CheckAgainstManifest(NativeFiles(), dir.path(), false);
      ASSERT_EQ(first.state, ManifestState::kRead);
      ASSERT_EQ(all.differences.size(), sorted.size());
      for (std::size_t d = 0; d < sorted.size(); ++d) {
        EXPECT_EQ(all.differences[d].path, "f" + std::to_string(1000 + sorted[d]) + ".txt");
        EXPECT_EQ(all.differences[d].why, ManifestMismatch::kShort);
      }
      EXPECT_EQ(all.filesChecked, kFiles);
      if (sorted.empty()) {
        EXPECT_TRUE(first.differences.empty());
        EXPECT_EQ(first.filesChecked, kFiles);
        continue;
      }
      ASSERT_EQ(first.differences.size(), 1u);
      EXPECT_EQ(first.differences[0].path, "f" + std::to_string(1000 + sorted[0]) + ".txt");
      EXPECT_EQ(first.filesChecked, sorted[0] + 1);
    }
  }
}

}  // namespace
}  // namespace halvint::test
