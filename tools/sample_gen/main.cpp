// halvint-sample: writes a sample game directory and patch folder.
#include <CLI/CLI.hpp>
#include <iostream>

#include "sample.h"

int main(int argc, char** argv) {
  halvint::sample::SampleLayout shape;
  std::string root;
  CLI::App app{"Writes a sample game directory (ROOT/game) and patch folder (ROOT/patch) for halvint.",
               "halvint-sample"};
  app.add_option("--out", root, "The folder to write the sample into.")->required()->type_name("ROOT");
  app.add_option("--records", shape.archiveRecords, "Records in the game's archive.")->capture_default_str();
  app.add_option("--patch-records", shape.patchRecords, "Records in the patch's Data.tmp.")->capture_default_str();
  app.add_option("--overlap", shape.overlapPercent, "Percent of the patch records whose key the archive holds.")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  app.add_option("--data-size", shape.dataSize, "Mean data bytes per record.")
      ->check(CLI::Range(1u, 0x7FFFFFFFu))
      ->capture_default_str();
  app.add_flag("--fixed-length", shape.fixedLength, "Give every record exactly --data-size bytes.");
  app.add_option("--duplicates", shape.duplicates, "Extra patch records that repeat a new key with other data.")
      ->capture_default_str();
  app.add_option("--file-info-size", shape.fileInfoSize, "Data bytes of the archive's file-info block.")
      ->check(CLI::Range(1u, 0x7FFFFFFFu))
      ->capture_default_str();
  app.add_option("--seed", shape.seed, "Seed of keys, lengths and data.")->capture_default_str();
  app.add_flag("--sparse", shape.sparseData,
               "Leave record data as holes (zeros), so that a sample near 2 GiB takes little disk.");
  app.add_flag("--key-order", shape.patchInKeyOrder, "Write Data.tmp in ascending key order, as a made patch is.");
  app.add_flag("--past-limit", shape.pastLimit, "Allow a patch whose merge would carry the archive past 2 GiB.");
  bool recordsOnly = false;
  app.add_flag("--records-only", recordsOnly, "Write only the archive and Data.tmp, no loose files.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 64;
  }
  shape.looseFiles = !recordsOnly;

  halvint::sample::SampleSummary summary;
  std::string error;
  if (!halvint::sample::WriteSample(shape, root, &summary, &error)) {
    std::cerr << "halvint-sample: " << error << "\n";
    return 2;
  }
  std::cout << "game directory:  " << summary.gameDirectory << "\n"
            << "patch folder:    " << summary.patchFolder << "\n"
            << "archive:         " << summary.archivePath << " (" << shape.archiveRecords << " records, "
            << summary.archiveBytes << " bytes)\n"
            << "patch records:   " << summary.patchRecordFile << " (" << shape.patchRecords + shape.duplicates
            << " records, " << summary.patchRecordBytes << " bytes)\n"
            << "expected merge:  " << summary.newKeys << " new keys appended, " << summary.overlappingKeys
            << " already present, archive grows by " << summary.expectedGrowth << " bytes\n";
  return 0;
}
