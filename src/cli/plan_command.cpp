// plan: apply's run told in advance, with nothing written.
#include "cli/game_location.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/patch_plan.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/patch_stream.h"
#include "patch/progress_state.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

const char* FixedAction(PlannedFixedCopy::Action action) {
  switch (action) {
    case PlannedFixedCopy::kCopy: return "copy";
    case PlannedFixedCopy::kAlreadyPresent: return "present";
    case PlannedFixedCopy::kNoSource: return "no-source";
    case PlannedFixedCopy::kPathTooLong: return "path-too-long";
  }
  return "";
}

const char* LooseAction(PlannedLooseFile::Action action) {
  switch (action) {
    case PlannedLooseFile::kCopy: return "copy";
    case PlannedLooseFile::kReplace: return "replace";
    case PlannedLooseFile::kFail: return "fail";
  }
  return "";
}

int ExitCodeOf(const PatchPlan& plan) { return plan.status == kStatusDone ? kExitSuccess : kExitFailure; }

Json HeadToJson(const PatchPlan& plan, const GameLocation& location) {
  Json report;
  AddLocation(report, location);
  report["patchFolder"] = PathToUtf8(DisplayPath(plan.patchFolder));
  report["archive"] = PathToUtf8(DisplayPath(plan.archivePath));
  Json fixed = Json::array();
  for (const PlannedFixedCopy& copy : plan.fixedCopies)
    fixed.push_back({{"source", PathToUtf8(DisplayPath(copy.from))},
                     {"destination", PathToUtf8(DisplayPath(copy.to))},
                     {"action", FixedAction(copy.action)}});
  report["fixedCopies"] = fixed;
  Json loose = Json::array();
  for (const PlannedLooseFile& file : plan.looseFiles) {
    Json entry = {{"source", PathToUtf8(DisplayPath(file.from))},
                  {"destination", PathToUtf8(DisplayPath(file.to))},
                  {"action", LooseAction(file.action)}};
    if (!file.reason.empty()) entry["reason"] = PathToUtf8(file.reason);
    if (file.same) entry["same"] = true;
    loose.push_back(entry);
  }
  report["looseFiles"] = loose;
  if (!plan.archiveReplacedBy.empty()) report["archiveReplacedBy"] = PathToUtf8(DisplayPath(plan.archiveReplacedBy));
  if (!plan.archiveRejected.empty()) report["archiveRejected"] = PathToUtf8(DisplayPath(plan.archiveRejected));
  if (!plan.firstFailedCopy.empty()) report["firstFailedCopy"] = PathToUtf8(DisplayPath(plan.firstFailedCopy));
  report["patchRecordFile"] = plan.patchRecordFile;
  report["ignoredPatchBytes"] = plan.ignoredPatchBytes;
  report["archiveTooLarge"] = plan.archiveTooLarge;
  report["patchRecords"] = plan.patchKeys;
  report["alreadyPresent"] = plan.alreadyPresent;
  Json kept = Json::array();
  for (const KeptRecord& record : plan.keptDiffering)
    kept.push_back({{"key", KeyToHex(record.key)},
                    {"patchLength", record.patchLength},
                    {"archiveLength", record.archiveLength}});
  report["keptArchiveDiffers"] = kept;
  if (!plan.keptUnknown.empty()) report["keptNotCompared"] = plan.keptUnknown;
  // The records to append are written out one by one (PrintPlanJson below): a
  // tree of objects costs far more than the records themselves.
  return report;
}

// What follows the list of records to append.
Json TailToJson(const PatchPlan& plan) {
  Json report = Json::object();
  std::int64_t appendedBytes = 0;
  for (const PlannedRecord& record : plan.append)
    appendedBytes += kRecordHeaderSize + static_cast<std::int64_t>(record.length);
  report["appendedBytes"] = appendedBytes;
  if (plan.patchHasRecords) {
    report["archiveOpened"] = plan.archiveOpened;
    report["archiveValid"] = plan.archiveValid;
    if (!plan.archiveFailure.empty()) report["archiveFailure"] = PathToUtf8(plan.archiveFailure);
  }
  if (plan.mergeStops)
    report["mergeStop"] = {{"key", KeyToHex(plan.stopKey)}, {"reason", plan.stopReason}};
  report["archiveSizeBefore"] = plan.archiveSizeBefore;
  report["archiveSizeAfter"] = plan.archiveSizeAfter;
  report["archiveGrowth"] = plan.archiveSizeAfter >= 0 && plan.archiveSizeBefore >= 0
                                ? Json(plan.archiveSizeAfter - plan.archiveSizeBefore)
                                : Json(nullptr);
  report["status"] = plan.status;
  report["exitCode"] = ExitCodeOf(plan);
  return report;
}

// One object on one line, as PrintJson writes it, with "append" between the
// head's fields and the tail's.
void PrintPlanJson(std::ostream& out, const PatchPlan& plan, const GameLocation& location) {
  std::string head = HeadToJson(plan, location).dump(-1, ' ', false, Json::error_handler_t::replace);
  head.pop_back();  // its closing brace
  out << head << (head.size() > 1 ? "," : "") << "\"append\":[";
  bool first = true;
  for (const PlannedRecord& record : plan.append) {
    out << (first ? "" : ",") << "{\"key\":\"" << KeyToHex(record.key) << "\",\"length\":" << record.length
        << ",\"offset\":" << record.offset << "}";
    first = false;
  }
  out << "]";
  std::string tail = TailToJson(plan).dump(-1, ' ', false, Json::error_handler_t::replace);
  out << (tail.size() > 2 ? "," + tail.substr(1) : std::string("}")) << "\n";
  out.flush();
}

void PrintText(const PatchPlan& plan, const GameLocation& location, std::ostream& out) {
  out << "game directory:  " << DisplayPath(plan.gameDirectory) << "\n";
  if (!location.winePrefix.empty()) out << "wine prefix:     " << location.winePrefix << " (" << SourceName(location.source) << ")\n";
  out
      << "patch folder:    " << DisplayPath(plan.patchFolder) << "\n"
      << "archive:         " << DisplayPath(plan.archivePath) << "\n\n";

  out << "fixed copies into the game directory (only where missing there):\n";
  for (const PlannedFixedCopy& copy : plan.fixedCopies) {
    switch (copy.action) {
      case PlannedFixedCopy::kCopy:
        out << "  copy     " << copy.from << " -> " << DisplayPath(copy.to) << "\n";
        break;
      case PlannedFixedCopy::kAlreadyPresent:
        out << "  keep     " << DisplayPath(copy.to) << " (already there)\n";
        break;
      case PlannedFixedCopy::kNoSource:
        out << "  none     " << copy.from << " is not in the patch folder\n";
        break;
      case PlannedFixedCopy::kPathTooLong:
        out << "  none     " << copy.from << ": the destination path is too long\n";
        break;
    }
  }

  out << "\nloose files into the update directory, in the order they would be copied:\n";
  if (plan.looseFiles.empty()) out << "  (none)\n";
  for (const PlannedLooseFile& file : plan.looseFiles) {
    out << "  " << LooseAction(file.action) << std::string(9 - std::string(LooseAction(file.action)).size(), ' ')
        << DisplayPath(file.from) << " -> " << DisplayPath(file.to);
    if (!file.reason.empty()) out << "  (" << file.reason << ")";
    if (file.same) out << "  (same: the destination holds these bytes already)";
    out << "\n";
  }
  if (!plan.archiveReplacedBy.empty())
    out << "  note: " << DisplayPath(plan.archiveReplacedBy)
        << " replaces the archive before the merge; the merge below is planned against it\n";

  if (!plan.archiveRejected.empty())
    out << "  note: " << DisplayPath(plan.archiveRejected)
        << " would replace the archive but is not a valid one: it is not copied, and the run ends with the "
           "patch damaged\n";
  if (!plan.firstFailedCopy.empty())
    out << "  note: " << DisplayPath(plan.firstFailedCopy)
        << " would not be put in place, and the run would end naming it\n";

  out << "\npatch records (Data.tmp): ";
  if (plan.patchRecordFile == "unreadable") {
    out << "the file is there but cannot be opened or read; the run would fail naming it\n";
  } else if (plan.patchRecordFile == "out-of-memory") {
    out << "no memory to index it; the run would fail\n";
  } else if (!plan.patchHasRecords) {
    out << (plan.patchRecordFile == "no-valid-record" ? "the file holds no valid record"
                                                       : "none")
        << "; the archive would not be opened\n";
  } else {
    out << plan.patchKeys << " distinct keys, " << plan.alreadyPresent << " already in the archive, "
        << plan.append.size() << " to append\n";
    if (plan.patchRecordFile == "in-use") out << "the file is in use by another program; the run would fail naming it\n";
    if (!plan.archiveValid || !plan.archiveOpened)
      out << "the archive " << (plan.archiveOpened ? "does not validate: " : "cannot be opened: ")
          << plan.archiveFailure << "\n";
    if (plan.archiveValid && !plan.append.empty()) {
      out << "records to append, in this order:\n  key                               length      at offset\n";
      for (const PlannedRecord& record : plan.append) {
        std::string length = std::to_string(record.length);
        out << "  " << KeyToHex(record.key) << "  " << std::string(length.size() < 10 ? 10 - length.size() : 0, ' ')
            << length << "  " << record.offset << "\n";
      }
    }
    if (plan.ignoredPatchBytes > 0)
      out << plan.ignoredPatchBytes << " bytes behind the last valid record are ignored\n";
    for (const KeptRecord& record : plan.keptDiffering)
      out << "kept: archive differs  " << KeyToHex(record.key) << "  (patch record " << record.patchLength
          << " bytes, archive's " << record.archiveLength << " bytes; the archive keeps its own)\n";
    if (!plan.keptUnknown.empty()) out << "not all present records could be compared: " << plan.keptUnknown << "\n";
    if (plan.archiveTooLarge)
      out << "the merge would pass the archive's 2 GiB limit: " << plan.stopReason << "\n";
    else if (plan.mergeStops)
      out << "the merge would stop at key " << KeyToHex(plan.stopKey) << ": " << plan.stopReason << "\n";
  }

  if (plan.archiveSizeBefore >= 0 && plan.archiveSizeAfter >= 0)
    out << "\narchive size:    " << plan.archiveSizeBefore << " -> " << plan.archiveSizeAfter << " bytes (grows by "
        << plan.archiveSizeAfter - plan.archiveSizeBefore << ")\n";
  out << "apply would end with status " << plan.status << " (exit " << ExitCodeOf(plan) << ")\n";
}

}  // namespace

int RunPlan(const CommandLine& line, Console& console) {
  GameLocation location;
  ScopedCurrentDirectory patchFolder;
  int exitCode = kExitFailure;
  if (!EnterRun(line, console, patchFolder, &location, &exitCode)) return exitCode;
  PatchPlan plan = PlanPatch(location.directory);
  console.err << HeldFileNote(kPatchRecordFile, DisplayPath(JoinPath(plan.patchFolder, "Data.tmp")))
              << HeldFileNote(plan.archivePath, DisplayPath(plan.archivePath));
  if (line.json) {
    PrintPlanJson(console.out, plan, location);
  } else {
    PrintText(plan, location, console.out);
    console.out.flush();
  }
  return ExitCodeOf(plan);
}

}  // namespace halvint::cli
