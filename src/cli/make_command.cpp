// make: the patch folder the core makes from an old and a new game, or the
// list of what such a patch could not deliver, shown as text or JSON.
#include <string>
#include <utility>

#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/record_text.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/make/make_patch.h"
#include "patch/patch_folder.h"
#include "patch/receipt/receipt_store.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

// What makes the old game no clean base, as the tool tells it.
std::string WarningText(const MakeNote& note) {
  const std::string n = std::to_string(note.count);
  switch (note.warning) {
    case MakeWarning::kOldKeysRemoved:
      return "the old game's archive holds " + n + (note.count == 1 ? " key" : " keys") +
             " that the new one lacks: it is no clean copy of the version the patch goes from";
    case MakeWarning::kOldGameHasReceipts:
      return std::string("the old game holds ") + n + (note.count == 1 ? " receipt" : " receipts") +
             " of patch runs in its " + kReceiptFolderName +
             " folder: it is no clean copy of the version the patch goes from";
  }
  return std::string();
}

const char* WarningName(MakeWarning warning) {
  switch (warning) {
    case MakeWarning::kOldKeysRemoved: return "old-keys-removed";
    case MakeWarning::kOldGameHasReceipts: return "old-game-has-receipts";
  }
  return "unknown";
}

std::string GameLabel(MakeGame game) { return game == MakeGame::kOld ? "old" : "new"; }

// Why make ended without a patch, as the tool says it.
std::string StopText(const MadePatch& made, const CommandLine& line, FileSystem& files) {
  const std::string game = GameLabel(made.game);
  const std::string shown = DisplayPath(made.path);
  switch (made.stop) {
    case MakeStop::kNone: return std::string();
    case MakeStop::kLabelNotValid: return "the label \"" + made.detail + "\" is no UTF-8 of at most 32 characters";
    case MakeStop::kInstallerNotFile: return "the installer " + shown + " is not a file";
    case MakeStop::kSameGame: return "the old and the new game are the same folder";
    case MakeStop::kNoPlaceForPatch: return "the folder that is to hold " + shown + " does not exist";
    case MakeStop::kPatchFolderInGame:
      return "the patch folder " + DisplayPath(line.patchOut) + " lies inside the game folder " + shown;
    case MakeStop::kPatchFolderNotFolder: return shown + " exists and is no folder";
    case MakeStop::kPatchFolderNotEmpty: return "the patch folder " + shown + " is not empty";
    case MakeStop::kGameMissing: return "the " + game + " game folder " + shown + " does not exist";
    case MakeStop::kGamePathTooLong: return "the " + game + " game folder's path is too long";
    case MakeStop::kArchiveNotOpened:
      return "cannot open the " + game + " game's archive " + shown + ": " + OpenFailureReason(made.path, false, files);
    case MakeStop::kArchiveInvalid: return "the " + game + " game's archive " + shown + " is not valid: " + made.detail;
    case MakeStop::kArchivesNotCompared: return "cannot compare the archives: " + made.detail;
    case MakeStop::kFilesNotCompared: return "cannot compare the games' files: " + made.detail;
    case MakeStop::kFolderNotCreated:
    case MakeStop::kRecordFileNotCreated: return "cannot create " + shown;
    case MakeStop::kLooseFileNotCopied: return "cannot copy New\\" + made.path + " into the patch";
    case MakeStop::kFixedCopyNotCopied: return "cannot copy " + made.path + " into the patch";
    case MakeStop::kInstallerNotCopied: return "cannot copy " + shown + " into the patch";
    case MakeStop::kRecordsNotWritten: return made.detail;
    case MakeStop::kRecordsNotFlushed: return "cannot write " + shown + " to the disk";
    case MakeStop::kRecordsNotReadBack: return std::string("the written ") + kPatchRecordName + " cannot be read back";
    case MakeStop::kRecordsWouldNotMerge:
      return std::string("the written ") + kPatchRecordName + " would not merge into the old game's archive as planned";
    case MakeStop::kManifestFileNotRead: return "cannot read " + shown + " for the patch's manifest";
    case MakeStop::kManifestNotWritten: return "cannot write the manifest " + shown;
    case MakeStop::kOutOfMemory: return "out of memory while " + made.detail;
    case MakeStop::kNotMovedIntoPlace: return "cannot move the finished patch to " + DisplayPath(line.patchOut);
  }
  return std::string();
}

Json Report(const CommandLine& line, const ArchiveDiff& records, const GameFilesDiff& files,
            const ArchiveGrowth& growth) {
  Json report;
  report["oldGame"] = PathToUtf8(DisplayPath(line.fromGame));
  report["newGame"] = PathToUtf8(DisplayPath(line.toGame));
  report["patchFolder"] = PathToUtf8(DisplayPath(line.patchOut));
  report["recordsAdded"] = records.added.size();
  report["recordBytes"] = records.addedBytes;
  Json list = Json::array();
  std::int64_t offset = 0;
  // Only where it is printed: a list of every record costs far more memory
  // than the records' index.
  if (line.json)
    for (const AddedRecord& r : records.added) {
      list.push_back({{"key", KeyToHex(r.key)}, {"length", r.length}, {"offset", offset}});
      offset += RecordSize(r.length);
    }
  report["records"] = std::move(list);
  list = Json::array();
  for (const LooseFileChange& f : files.looseFiles)
    list.push_back({{"path", PathToUtf8(DisplayPath("New\\" + f.path))},
                    {"action", f.replaces ? "replace" : "new"},
                    {"bytes", f.bytes}});
  report["files"] = std::move(list);
  list = Json::array();
  for (const std::string& name : files.fixedCopies) list.push_back(name);
  if (!line.installer.empty()) list.push_back(kInstallerName);
  report["fixedCopies"] = std::move(list);
  list = Json::array();
  for (const RecordConflict& c : records.conflicts)
    list.push_back({{"key", KeyToHex(c.key)}, {"oldLength", c.oldLength}, {"newLength", c.newLength}});
  report["conflicts"] = std::move(list);
  list = Json::array();
  for (const UndeliverableFile& u : files.undeliverable)
    list.push_back({{"path", PathToUtf8(DisplayPath(u.path))}, {"reason", DescribeUndeliverable(u.kind)}});
  report["undeliverable"] = std::move(list);
  list = Json::array();
  for (const std::string& path : files.removedFiles) list.push_back(PathToUtf8(DisplayPath(path)));
  report["removedFiles"] = std::move(list);
  report["removedKeys"] = records.removedKeys;
  report["unchangedKeys"] = records.sameKeys;
  report["archiveSizeBefore"] = growth.before;
  if (growth.after < 0)
    report["archiveSizeAfter"] = nullptr;
  else
    report["archiveSizeAfter"] = growth.after;
  if (growth.after < 0 || growth.before < 0)
    report["archiveGrowth"] = nullptr;
  else
    report["archiveGrowth"] = growth.after - growth.before;
  report["archiveTooLarge"] = growth.pastLimit;
  return report;
}

void PrintSummary(Console& console, const Json& report, const ArchiveDiff& records, const GameFilesDiff& files,
                  const ArchiveGrowth& growth, const CommandLine& line) {
  std::ostream& out = console.out;
  std::size_t replaced = 0;
  for (const LooseFileChange& f : files.looseFiles) replaced += f.replaces;
  std::string fixed;
  for (const auto& name : report["fixedCopies"]) fixed += (fixed.empty() ? "" : ", ") + name.get<std::string>();
  out << "old game:             " << DisplayPath(line.fromGame) << "\n"
      << "new game:             " << DisplayPath(line.toGame) << "\n"
      << "patch folder:         " << DisplayPath(line.patchOut) << "\n"
      << "records added:        " << records.added.size() << " (" << records.addedBytes
      << " bytes with their headers)\n"
      << "loose files:          " << files.looseFiles.size() << " (" << files.looseFiles.size() - replaced
      << " new, " << replaced << " replacing the old game's)\n"
      << "fixed copies:         " << (fixed.empty() ? "none" : fixed) << "\n"
      << "conflicts:            " << records.conflicts.size() << "\n"
      << "undeliverable files:  " << files.undeliverable.size() << "\n"
      << "removed files:        " << files.removedFiles.size() << " (a patch deletes nothing)\n"
      << "removed keys:         " << records.removedKeys << " (a patch deletes nothing)\n";
  if (growth.pastLimit)
    out << "archive growth:       none: the old archive would pass 2 GiB, so apply would commit none of the records\n";
  else
    out << "archive growth:       " << growth.after - growth.before << " bytes (" << growth.before << " to "
        << growth.after << ")\n";
  for (const LooseFileChange& f : files.looseFiles)
    out << (f.replaces ? "  replace  " : "  new      ") << DisplayPath("New\\" + f.path) << "\n";
  for (const RecordConflict& c : records.conflicts)
    out << "  conflict " << KeyToHex(c.key) << ": old record " << c.oldLength << " bytes, new record "
        << c.newLength << " bytes; the player's archive keeps the old record\n";
  for (const UndeliverableFile& u : files.undeliverable)
    out << "  undeliverable " << DisplayPath(u.path) << ": " << DescribeUndeliverable(u.kind) << "\n";
  for (const std::string& path : files.removedFiles)
    out << "  not removed " << DisplayPath(path) << ": the new game lacks it\n";
  out.flush();
}

}  // namespace

int RunMake(const CommandLine& line, Console& console, const GameLocation&) {
  MakeRequest request;
  request.oldGame = line.fromGame;
  request.newGame = line.toGame;
  request.patchFolder = line.patchOut;
  request.installer = line.installer;
  request.allowConflicts = line.allowConflicts;
  request.name = line.patchName;
  request.fromVersion = line.fromVersion;
  request.toVersion = line.toVersion;
  MadePatch made;
  MakePatch(console.Files(), request, &made,
            [&console](const char* archive) { console.err << HeldFileNote(archive, DisplayPath(archive)); });
  if (!made.compared) {
    console.err << "halvint: " << StopText(made, line, console.Files()) << "\n";
    return kExitFailure;
  }
  const ArchiveDiff& records = made.records;
  const GameFilesDiff& files = made.files;
  const ArchiveGrowth& growth = made.growth;
  int code = made.written ? kExitSuccess : kExitFailure;
  Json report = Report(line, records, files, growth);
  Json warnings = Json::array();
  for (const MakeNote& note : made.warnings) {
    warnings.push_back({{"warning", WarningName(note.warning)}, {"count", note.count}, {"text", WarningText(note)}});
    console.err << "halvint: warning: " << WarningText(note) << "\n";
  }
  report["warnings"] = std::move(warnings);
  report["written"] = made.written;
  report["exitCode"] = code;

  if (line.json)
    PrintJson(console.out, report);
  else
    PrintSummary(console, report, records, files, growth, line);
  if (made.stop != MakeStop::kNone) {
    console.err << "halvint: " << StopText(made, line, console.Files()) << "; nothing was written\n";
  } else if (growth.pastLimit) {
    console.err << "halvint: the old game's archive would pass 2 GiB with these records; nothing was written\n";
  } else if (!made.write) {
    console.err << "halvint: " << made.refused << " change" << (made.refused == 1 ? "" : "s")
                << " cannot reach the player; nothing was written (--allow-conflicts writes the patch anyway)\n";
  } else if (!line.json) {
    console.out << "patch written to " << DisplayPath(line.patchOut)
                << (made.refused ? " (" + std::to_string(made.refused) + " changes will not reach the player)" : "")
                << "\n";
  }
  console.out.flush();
  return code;
}

}  // namespace halvint::cli
