// A run against an archive whose record block lies inside the header's
// offsets: every rule of Open holds, but writing the header back would change
// the record block or a record. The run treats it as an archive that does not
// validate and leaves it as it is. Found by fuzzing a whole merge.
#include <gtest/gtest.h>

#include "patch_fixture.h"
#include "support/overlay_archives.h"

namespace halvint::test {
namespace {

class PatchWorkerOverlayTest : public PatchFolders {};

TEST_F(PatchWorkerOverlayTest, ArchiveThatCannotBeWrittenBackIsReportedAndLeftAlone) {
  for (Bytes (*build)() : {BlockOverOffsetsArchive, RecordOverOffsetsArchive}) {
    const Bytes original = build();
    ASSERT_TRUE(WriteFileBytes(ArchivePath(), original));
    WritePatch({RecordShape{Key(0xEE), 3, 0x33}, RecordShape{Key(0x01), 2, 0x22}});

    EXPECT_EQ(Run(), 2u);
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(Message(), kTextArchiveInvalid);
    EXPECT_EQ(ReadFileBytes(ArchivePath()), original);
    EXPECT_EQ(files.OpenHandles(), 0u);
  }
}

}  // namespace
}  // namespace halvint::test
