// check: the archive's validation, read-only, with the rule that failed.
#include "archive/archive_file.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/record_text.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "platform/system.h"

namespace halvint::cli {

int RunCheck(const CommandLine& line, Console& console, const GameLocation&) {
  // The name as given, shown as given; opened as exactly that file.
  const std::string& shown = line.archive;
  NamedFile file(line.archive);
  const std::string& path = file.ForFiles();
  Json report;
  report["archive"] = PathToUtf8(shown);

  // Read beside whoever has the file open: a running game keeps its archive open.
  SharedReadFiles shared(console.Files());
  if (file.Problem().empty()) console.err << HeldFileNote(path, shown);
  ArchiveFile archive(shared);
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  bool valid = file.Problem().empty() && archive.OpenReadOnly(path.c_str(), opened, &diagnosis);
  if (!opened) {
    std::string reason = file.Problem().empty() ? OpenFailureReason(path, false, console.Files()) : file.Problem();
    console.err << "halvint: cannot open " << shown << ": " << reason << "\n";
    if (line.json) {
      report["opened"] = false;
      report["valid"] = false;
      report["error"] = reason;
      PrintJson(console.out, report);
    }
    return kExitFailure;
  }
  if (!valid && diagnosis.outOfMemory) {
    // Nothing is known of the archive's validity then.
    console.err << "halvint: not enough memory to check " << shown << " (" << diagnosis.failure << ")\n";
    if (line.json) {
      report["opened"] = true;
      report["valid"] = nullptr;
      report["error"] = "not enough memory";
      report["failure"] = diagnosis.failure;
      PrintJson(console.out, report);
    }
    return kExitFailure;
  }
  if (!valid) {
    const bool patch = archive.header.magic != kArchiveMagic && LooksLikePatchRecords(archive.handle(), console.Files());
    archive.Close();
    if (patch) {
      console.err << "halvint: " << shown
                  << " is a patch record file (a patch's Data.tmp), not an archive; 'halvint list --patch "
                  << shown << "' shows its records\n";
    } else {
      console.err << "halvint: " << shown << " is not a valid archive: " << diagnosis.failure << "\n";
    }
    if (line.json) {
      report["opened"] = true;
      report["valid"] = false;
      report["failure"] = diagnosis.failure;
      report["patchRecordFile"] = patch;
      report["recordsRead"] = diagnosis.recordsRead;
      PrintJson(console.out, report);
    }
    return kExitFailure;
  }

  const std::int32_t records = archive.recordBlock.count;
  const std::size_t keys = archive.index.Size();
  const std::int32_t end = archive.endOffset;
  const std::int32_t infoOffset = archive.header.fileInfoOffset;
  const std::int64_t infoSize = static_cast<std::int64_t>(kFileInfoHeaderSize) + archive.fileInfo.dataSize;
  const bool behind = infoOffset == end;
  archive.Close();

  if (line.json) {
    report["opened"] = true;
    report["valid"] = true;
    report["records"] = records;
    report["distinctKeys"] = keys;
    report["recordBlockOffset"] = archive.header.recordBlockOffset;
    report["recordBlockSize"] = archive.recordBlock.size;
    report["endOfLastRecord"] = end;
    report["fileInfoOffset"] = infoOffset;
    report["fileInfoSize"] = infoSize;
    report["fileInfoDataSize"] = archive.fileInfo.dataSize;
    report["fileInfoBehindLastRecord"] = behind;
    PrintJson(console.out, report);
    return kExitSuccess;
  }
  console.out << "archive:             " << shown << "\n"
              << "valid:               yes\n"
              << "records:             " << records << "\n"
              << "distinct keys:       " << keys << "\n"
              << "record block:        offset " << archive.header.recordBlockOffset << ", size "
              << archive.recordBlock.size << "\n"
              << "end of last record:  " << end << "\n"
              << "file-info block:     offset " << infoOffset << ", size " << infoSize << " (20-byte header and "
              << archive.fileInfo.dataSize << " data bytes)\n"
              << "file-info block directly behind the last record: " << (behind ? "yes" : "no") << "\n";
  console.out.flush();
  return kExitSuccess;
}

}  // namespace halvint::cli
