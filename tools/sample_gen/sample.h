// Writes a sample game directory and patch folder:
//
//   ROOT/game/New/Data/Data.zrk   a valid archive of `archiveRecords` records
//   ROOT/game/New/config.ini      an older copy that the patch replaces
//   ROOT/game/AutoUpdate.bin      already present, so the patch's is not copied
//   ROOT/patch/Data.tmp           `patchRecords` records (plus duplicates), of
//                                 which `overlapPercent` % have keys the
//                                 archive holds, in no particular key order
//   ROOT/patch/...                loose files, the launcher, AutoUpdate.bin and
//                                 files the deployment excludes
//
// Keys are distinct by construction, record lengths and data come from the
// seed, so a sample is the same on every machine. Files are written through
// large buffers, so a million records or an archive near 2 GiB take seconds.
#pragma once

#include <cstdint>
#include <string>

namespace halvint::sample {

struct SampleLayout {
  std::uint32_t archiveRecords = 1000;
  std::uint32_t patchRecords = 200;
  std::uint32_t overlapPercent = 50;  // of patchRecords, with a key already in the archive
  std::uint32_t dataSize = 256;       // mean data bytes per record
  bool fixedLength = false;           // every record exactly dataSize bytes
  std::uint32_t duplicates = 0;       // extra patch records repeating a new key with other data
  std::uint32_t fileInfoSize = 64;    // data bytes of the archive's file-info block
  std::uint64_t seed = 1;
  bool looseFiles = true;             // the loose and fixed files besides Data.tmp
  bool pastLimit = false;             // allow a merge that would pass 2 GiB, to see where it stops
  bool sparseData = false;            // record data left as holes (zeros): a sample near 2 GiB
                                      // then takes little disk where the file system allows
  bool patchInKeyOrder = false;       // Data.tmp in ascending key order, as a patch made from two
                                      // games is; otherwise in no order
};

struct SampleSummary {
  std::string root;
  std::string gameDirectory;
  std::string patchFolder;
  std::string archivePath;
  std::string patchRecordFile;
  std::uint64_t archiveBytes = 0;
  std::uint64_t patchRecordBytes = 0;
  std::uint32_t overlappingKeys = 0;  // patch keys the archive holds
  std::uint32_t newKeys = 0;          // distinct patch keys the archive lacks
  std::uint64_t expectedGrowth = 0;   // bytes a complete merge adds to the archive
};

// Writes the sample below root, replacing an earlier sample there. False with
// *error set when the parameters do not fit the formats (offsets below 2 GiB,
// also after the merge) or a file cannot be written.
bool WriteSample(const SampleLayout& shape, const std::string& root, SampleSummary* summary, std::string* error);

}  // namespace halvint::sample
