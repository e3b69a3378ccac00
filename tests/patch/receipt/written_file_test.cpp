// The one check of a file against what a receipt says a run wrote there,
// which verify reports and undo decides by.
#include "patch/receipt/written_file.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/sha256.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace halvint {
namespace {

struct WrittenCase {
  const char* name;
  const char* onDisk;  // null: no file
  bool readFails;
  WrittenState state;
};

class WrittenFile : public ::testing::TestWithParam<WrittenCase> {};

// The receipt says the run wrote "launcher v2" (11 bytes).
TEST_P(WrittenFile, TellsWhereTheFileStands) {
  const WrittenCase& c = GetParam();
  test::TempDir game;
  if (c.onDisk) {
    ASSERT_TRUE(game.Write("Zandrel.exe", c.onDisk));
  }
  ChangedFile file;
  const std::string written = "launcher v2";
  file.size = static_cast<std::int64_t>(written.size());
  file.written = Sha256Of(reinterpret_cast<const std::uint8_t*>(written.data()), written.size());
  file.path = "Zandrel.exe";
  test::FaultyFileSystem files;
  if (c.readFails) files.Arm(test::Call::kRead, 1);
  EXPECT_EQ(CheckWritten(files, game.Join("Zandrel.exe"), file), c.state);
  EXPECT_EQ(files.Fired(), c.readFails);
}

INSTANTIATE_TEST_SUITE_P(States, WrittenFile,
                         ::testing::Values(WrittenCase{"AsWritten", "launcher v2", false, WrittenState::kAsWritten},
                                           WrittenCase{"Missing", nullptr, false, WrittenState::kMissing},
                                           WrittenCase{"SameSizeOtherBytes", "launcher v3", false,
                                                       WrittenState::kDiffers},
                                           WrittenCase{"Longer", "launcher v2!", false, WrittenState::kDiffers},
                                           WrittenCase{"Empty", "", false, WrittenState::kDiffers},
                                           WrittenCase{"Unreadable", "launcher v2", true, WrittenState::kUnreadable}),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvint
