// list: the records of an archive or a patch record file in file order, as
// the archive's validation or the patch's scan indexes them, duplicates and
// all. Read-only.
#include <cstdio>
#include <optional>
#include <string>

#include "archive/archive_file.h"
#include "archive/record_cursor.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/manifest_text.h"
#include "cli/record_text.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/patch_scan.h"
#include "platform/owned_file.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

struct ListedRecord {
  RecordKey key;
  RecordOffset offset;
  std::int32_t length;
  bool hidden;     // a later record of the same key takes its place in the index
  bool cutShort;   // its data runs past the end of the file
};

// Writes the records one by one, so that a listing of millions of records
// never stands whole in memory.
class RecordPrinter {
 public:
  RecordPrinter(Console& console, bool json, const Json& head) : console_(console) {
    if (json)
      json_.emplace(console_.out, head, "records");
    else
      console_.out << "    offset      length  key                               note\n";
  }
  void Print(const ListedRecord& r) {
    if (json_) {
      Json item;
      item["key"] = KeyToHex(r.key);
      item["offset"] = r.offset;
      item["length"] = r.length;
      item["hidden"] = r.hidden;
      if (r.cutShort) item["cutShort"] = true;
      json_->Add(item);
    } else {
      char line[160];
      std::snprintf(line, sizeof line, "%10ld  %10ld  %s  %s%s\n", static_cast<long>(r.offset),
                    static_cast<long>(r.length), KeyToHex(r.key).c_str(),
                    r.hidden ? "hidden by a later record of the same key" : "",
                    r.cutShort ? "data cut short by the end of the file" : "");
      std::string text = line;
      while (text.size() > 1 && text[text.size() - 2] == ' ') text.erase(text.size() - 2, 1);
      console_.out << text;
    }
  }
  // The fields after the records.
  void Finish(const Json& tail) {
    if (json_) json_->Finish(tail);
    console_.out.flush();
  }

 private:
  Console& console_;
  std::optional<JsonArrayStream> json_;
};

Json Head(const std::string& path, const char* kind) {
  Json head;
  head["file"] = PathToUtf8(DisplayPath(path));
  head["kind"] = kind;
  return head;
}

int ListArchive(const CommandLine& line, Console& console, ArchiveFile& archive) {
  const std::string& path = line.archive;
  if (!line.json)
    console.out << "archive:        " << DisplayPath(path) << "\n"
                << "records:        " << archive.recordBlock.count << " (" << archive.index.Size()
                << " distinct keys)\n";
  RecordPrinter printer(console, line.json, Head(path, "archive"));
  std::int64_t first = static_cast<std::int64_t>(archive.header.recordBlockOffset) + kRecordBlockHeaderSize;
  std::int64_t fileSize = archive.files.FileSize(archive.handle());
  RecordCursor cursor(archive.files, archive.handle(), first, fileSize < 0 ? -1 : fileSize - first);
  for (std::int32_t i = 0; i < archive.recordBlock.count; ++i) {
    // The open has read every header already; only a holder that writes can have changed them since.
    if (!cursor.NextUnchecked()) {
      console.err << "halvint: record " << i + 1 << " at offset " << cursor.At() << " cannot be read again\n";
      return kExitFailure;
    }
    const RecordHeader& header = cursor.Header();
    std::int32_t kept = -1;
    archive.index.Find(header.key, &kept);
    printer.Print({header.key, static_cast<std::int32_t>(cursor.Offset()), header.length, kept != cursor.Offset(),
                   fileSize >= 0 && cursor.At() > fileSize});
  }
  Json tail;
  tail["distinctKeys"] = archive.index.Size();
  tail["endOfLastRecord"] = archive.endOffset;
  printer.Finish(tail);
  return kExitSuccess;
}

int ListPatch(const CommandLine& line, Console& console) {
  const std::string& path = line.archive;
  // Read beside whoever has the file open.
  FileSystem& files = console.Files();
  OwnedFile file(files, files.OpenSharedRead(path.c_str()));
  const FileHandle handle = file.get();
  if (handle == kInvalidFileHandle) {
    console.err << "halvint: cannot open " << DisplayPath(path) << ": " << OpenFailureReason(path, false, files) << "\n";
    return kExitFailure;
  }
  std::int64_t fileSize = files.FileSize(handle);
  // First the index the scan builds, to tell which records it keeps; then the
  // same scan again for the listing.
  KeyIndex index;
  long long records = 0;
  ScanEnd end = ScanRecordRun(files, handle, fileSize, [&](RecordOffset offset, const RecordHeader& header) {
    index.SetOffset(header.key, offset);
    ++records;
  });
  index.Settle();
  if (records == 0) {
    file.Close();
    console.err << "halvint: " << DisplayPath(path) << " holds no patch record: at offset 0, "
                << DescribeScanStop(end) << "\n";
    return kExitFailure;
  }
  if (!line.json)
    console.out << "patch records:  " << DisplayPath(path) << "\n"
                << "records:        " << records << " (" << index.Size() << " distinct keys)\n";
  RecordPrinter printer(console, line.json, Head(path, "patch"));
  // The scan reads on from where the file stands, which is at its start.
  files.Seek(handle, 0);
  ScanRecordRun(files, handle, fileSize, [&](RecordOffset offset, const RecordHeader& header) {
    std::int32_t kept = -1;
    index.Find(header.key, &kept);
    printer.Print({header.key, offset, header.length, kept != offset,
                   fileSize >= 0 && offset + RecordSize(header.length) > fileSize});
  });
  file.Close();
  bool clean = end.why == ScanStop::kEndOfFile;
  Json tail;
  tail["distinctKeys"] = index.Size();
  tail["scanStop"] = {{"offset", end.offset}, {"endOfFile", clean}, {"reason", DescribeScanStop(end)}};
  printer.Finish(tail);
  if (!line.json) {
    if (clean)
      console.out << "scan ended at the end of the file, offset " << end.offset << "\n";
    else
      console.out << "scan stopped at offset " << end.offset << ": " << DescribeScanStop(end)
                  << "; everything from there on is ignored\n";
  }
  console.out.flush();
  return kExitSuccess;
}

// A patch folder: its manifest, checked against the files beside it.
int ListPatchFolder(const CommandLine& line, Console& console) {
  SharedReadFiles shared(console.Files());
  NamedFile folder(line.archive);
  if (!folder.Problem().empty()) {
    console.err << "halvint: cannot read " << DisplayPath(line.archive) << ": " << folder.Problem() << "\n";
    return kExitFailure;
  }
  ManifestCheck check = CheckAgainstManifest(shared, folder.ForFiles(), false);
  const bool trusted = check.state == ManifestState::kRead || check.state == ManifestState::kNone;
  if (line.json) {
    Json out = Head(line.archive, "patch-folder");
    out["manifest"] = ManifestJson(check);
    PrintJson(console.out, out);
  } else {
    console.out << "patch folder:   " << DisplayPath(line.archive) << "\n";
    PrintManifest(console.out, check, console.codeset);
    console.out.flush();
  }
  return trusted ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunList(const CommandLine& line, Console& console, const GameLocation&) {
  if (IsDirectory(line.archive, console.Files())) return ListPatchFolder(line, console);
  console.err << HeldFileNote(line.archive, DisplayPath(line.archive));
  if (line.listPatch) return ListPatch(line, console);
  const std::string& path = line.archive;
  // Read beside whoever has the file open: a running game keeps its archive open.
  SharedReadFiles shared(console.Files());
  ArchiveFile archive(shared);
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  if (archive.OpenReadOnly(path.c_str(), opened, &diagnosis)) return ListArchive(line, console, archive);
  if (!opened) {
    console.err << "halvint: cannot open " << DisplayPath(path) << ": " << OpenFailureReason(path, false, console.Files()) << "\n";
    return kExitFailure;
  }
  bool patch = archive.header.magic != kArchiveMagic && LooksLikePatchRecords(archive.handle(), console.Files());
  archive.Close();
  if (patch) return ListPatch(line, console);
  console.err << "halvint: " << DisplayPath(path) << " is not a valid archive: " << diagnosis.failure
              << " (--patch lists a patch record file)\n";
  return kExitFailure;
}

}  // namespace halvint::cli
