#include "patch/patch_worker.h"

#include <gtest/gtest.h>

#include "patch_fixture.h"
#include "support/bytes.h"

namespace halvint::test {
namespace {

class PatchWorkerTest : public PatchFolders {};

TEST_F(PatchWorkerTest, MergesMissingRecordsInKeyOrderAndFinalizes) {
  ArchiveSpec archive;
  archive.records = {{Key(0x10), 5, 0x11}, {Key(0x30), 7, 0x33}, {Key(0x50), 3, 0x55}};
  WriteArchive(archive);

  RecordSpec present{Key(0x50), 9, 0xF5};
  RecordSpec low{Key(0x05), 4, 0xA5};
  RecordSpec middleEarly{Key(0x20), 6, 0xB0};
  RecordSpec middleLate{Key(0x20), 2, 0xB2};
  RecordSpec high{Key(0x90), 1, 0xC9};
  RecordSpec highBit{Key(0x80, 0xFF), 8, 0xD8};
  for (RecordSpec* r : {&low, &middleLate, &high, &highBit}) {
    r->opaque[0] = 0x01;
    r->opaque[3] = r->dataByte;
  }
  high.sizeBound = 100;
  WritePatch({high, middleEarly, present, low, highBit, middleLate});

  EXPECT_EQ(Run(), 100u);
  EXPECT_EQ(Status(), 100);
  EXPECT_EQ(ProgressValue(), 100.0f);
  EXPECT_EQ(Message(), "");

  // The archive as it must read: the old records, then the missing ones in
  // ascending key order (the later of two equal keys), then the file-info block.
  ArchiveSpec expected = archive;
  for (const RecordSpec& r : {low, middleLate, highBit, high}) expected.records.push_back(r);
  EXPECT_EQ(ReadFileBytes(ArchivePath()), BuildArchive(expected));
}

}  // namespace
}  // namespace halvint::test
