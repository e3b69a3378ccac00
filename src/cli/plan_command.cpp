// plan: apply's run told in advance, with nothing written: the core's own
// plan of the run, printed.
#include <new>

#include "archive/archive_file.h"
#include "cli/game_location.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/outcome_text.h"
#include "cli/patch_series.h"
#include "cli/record_text.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/archive_diff.h"
#include "patch/game_paths.h"
#include "patch/manifest/manifest_check.h"
#include "patch/patch_checks.h"
#include "patch/patch_folder.h"
#include "patch/run_log/run_log_recorder.h"
#include "patch/run_preparation.h"
#include "patch/series.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

// A key the archive holds whose record differs from the patch's: the
// archive keeps its own, since the key alone decides.
struct KeptRecord {
  RecordKey key;
  std::int32_t patchLength;
  std::int32_t archiveLength;
};

struct Kept {
  std::vector<KeptRecord> differing;  // ascending key order
  std::string unknown;                // why records could not be compared, if so
};

// The keys the archive holds whose records differ from the patch's. Only
// these records' data is read, the archive's and the patch's side by side.
Kept CompareKeptRecords(const RunPlan& plan, FileSystem& files) {
  Kept kept;
  if (plan.archive != ArchiveState::kValid || !plan.patch) return kept;
  // Held by the plan for the run, or read beside whoever has it open, as
  // the plan read it.
  SharedReadFiles shared(files);
  ArchiveFile reopened(shared);
  const ArchiveFile* archive = plan.archiveOpen.get();
  bool opened = false;
  if (!archive && !reopened.OpenReadOnly(plan.archiveSource.c_str(), opened, nullptr)) {
    kept.unknown = "the archive could not be read again";
    return kept;
  }
  if (!archive) archive = &reopened;
  try {
    RecordComparer compare(plan.patch->files(), plan.patch->handle(), archive->files, archive->handle());
    for (const MergeEntry& entry : plan.merge.entries) {
      RecordOffset offset = -1;
      if (!entry.present || !archive->index.Find(entry.key, &offset)) continue;
      RecordHeader ours, theirs;
      bool readable = false;
      if (compare.Same(entry.patchOffset, offset, &ours, &theirs, &readable)) continue;
      if (!readable) {
        // A damaged record the merge never reads is no concern of apply's.
        kept.unknown = "the patch record of key " + KeyToHex(entry.key) + " cannot be read whole";
        continue;
      }
      kept.differing.push_back({entry.key, ours.length, theirs.length});
    }
  } catch (const std::bad_alloc&) {
    kept.unknown = "out of memory while comparing records";
  }
  return kept;
}

const char* FixedAction(const PlannedCopy& copy) {
  switch (copy.reason) {
    case CopyReason::kAlreadyPresent: return "present";
    case CopyReason::kNoSource: return "no-source";
    case CopyReason::kPathTooLong: return "path-too-long";
    case CopyReason::kNone:
    case CopyReason::kFolderMissing:
    case CopyReason::kFolderInTheWay:
    case CopyReason::kNotAnArchive:
    case CopyReason::kAccessDenied:
    case CopyReason::kAlreadyPatched:
    case CopyReason::kNotTheBase: break;
  }
  return CopyActionName(copy.action);
}

// A replacement by the same bytes is still a replacement; "same" says so.
const char* LooseAction(const PlannedCopy& copy) {
  return copy.action == CopyAction::kSame ? CopyActionName(CopyAction::kReplace) : CopyActionName(copy.action);
}

std::string Reason(const PlannedCopy& copy) {
  if (copy.reason == CopyReason::kFolderMissing) return "missing destination directory " + DisplayPath(copy.folder);
  return CopyReasonText(copy.reason);
}

const char* PatchRecordFile(const RunPlan& plan) {
  // Records read beside another program that holds the file, which apply could not open.
  if (plan.patchHeld) return "in-use";
  switch (plan.patchState) {
    case PatchFileState::kMissing: return "missing";
    case PatchFileState::kUnreadable: return "unreadable";
    case PatchFileState::kOutOfMemory: return "out-of-memory";
    case PatchFileState::kScanned: break;
  }
  return plan.patchHasRecords ? "records" : "no-valid-record";
}

// The loose file that replaces the archive before the merge, or a refused
// one in the archive's place; empty when none.
std::string LooseArchive(const RunPlan& plan, bool refused) {
  const PlannedCopy* copy = refused ? plan.RejectedArchive() : plan.ArchiveReplacement();
  return copy ? copy->from : std::string();
}

std::string MergeStopReason(const RunPlan& plan) {
  if (plan.mergeOutOfMemory) return "out of memory";
  switch (plan.merge.stop) {
    case MergeStop::kPatchCutShort: return "the patch record cannot be read whole (damaged or cut short)";
    case MergeStop::kPastLimit:
      return "the archive would grow past 2 GiB, which its offsets cannot address; the merge would not be begun";
    case MergeStop::kNone: break;
  }
  if (!plan.merge.fitsLimit)
    return "the file-info block would not fit below 2 GiB behind the new records; the merge would not be begun";
  return std::string();
}

bool MergeStops(const RunPlan& plan) {
  return plan.archive == ArchiveState::kValid &&
         (plan.mergeOutOfMemory || plan.merge.stop != MergeStop::kNone || !plan.merge.fitsLimit);
}

std::int64_t SizeBefore(const RunPlan& plan) {
  return plan.archiveSizeBefore >= 0 ? plan.archiveSizeBefore : FileSizeByName(plan.paths.archive);
}

std::int64_t SizeAfter(const RunPlan& plan) {
  if (plan.Refused() || plan.archiveSizeBefore < 0) return SizeBefore(plan);
  return plan.archiveSizeAfter;
}

// Why the run would keep no receipt; empty when it keeps one.
std::string NoReceipt(const RunPlan& plan, bool noReceipt) {
  if (plan.receipt) return std::string();
  if (noReceipt) return "--no-receipt";
  if (plan.refusal.kind == OutcomeKind::kReceiptFailed) return "it cannot be written, and the run would not begin";
  if (plan.Refused()) return "the run would not begin";
  if (!ReceiptFits(plan.gameDirectory)) return "the game directory is too long for its files";
  return "a file the run needs is held by another program";
}

int ExitCodeOf(const RunPlan& plan) { return plan.foreseen.kind == OutcomeKind::kDone ? kExitSuccess : kExitFailure; }

// Whether apply would open the archive at all; one held by another program
// is read by the plan alone.
bool ArchiveOpened(const RunPlan& plan) {
  return !plan.archiveHeld && (plan.archive == ArchiveState::kValid || plan.archive == ArchiveState::kInvalid);
}

Json CopyToJson(const PlannedCopy& copy, const char* action) {
  Json entry = {{"source", PathToUtf8(DisplayPath(copy.from))},
                {"destination", PathToUtf8(DisplayPath(copy.to))},
                {"action", action}};
  return entry;
}

Json HeadToJson(const RunPlan& plan, const Kept& kept, const GameLocation& location, const std::string& patchFolder) {
  Json report;
  AddLocation(report, location);
  report["patchFolder"] = PathToUtf8(patchFolder);
  report["archive"] = PathToUtf8(DisplayPath(plan.paths.archive));
  Json fixed = Json::array();
  for (const PlannedCopy& copy : plan.fixedCopies) fixed.push_back(CopyToJson(copy, FixedAction(copy)));
  report["fixedCopies"] = fixed;
  Json loose = Json::array();
  for (const PlannedCopy& file : plan.looseFiles) {
    Json entry = CopyToJson(file, LooseAction(file));
    if (file.reason != CopyReason::kNone) entry["reason"] = PathToUtf8(Reason(file));
    if (file.action == CopyAction::kSame) entry["same"] = true;
    if (file.notTheBase) entry["notTheBase"] = true;
    loose.push_back(entry);
  }
  report["looseFiles"] = loose;
  std::string replacedBy = LooseArchive(plan, false);
  std::string rejected = LooseArchive(plan, true);
  std::string firstFailed = plan.FirstFailedCopy();
  if (!replacedBy.empty()) report["archiveReplacedBy"] = PathToUtf8(DisplayPath(replacedBy));
  if (!rejected.empty()) report["archiveRejected"] = PathToUtf8(DisplayPath(rejected));
  if (!firstFailed.empty()) report["firstFailedCopy"] = PathToUtf8(DisplayPath(firstFailed));
  report["patchRecordFile"] = PatchRecordFile(plan);
  report["ignoredPatchBytes"] = plan.ignoredPatchBytes;
  report["archiveTooLarge"] = plan.archive == ArchiveState::kValid && !plan.merge.fitsLimit;
  report["patchRecords"] = plan.patchKeys;
  report["alreadyPresent"] = plan.merge.present;
  Json keptJson = Json::array();
  for (const KeptRecord& record : kept.differing)
    keptJson.push_back({{"key", KeyToHex(record.key)},
                        {"patchLength", record.patchLength},
                        {"archiveLength", record.archiveLength}});
  report["keptArchiveDiffers"] = keptJson;
  if (!kept.unknown.empty()) report["keptNotCompared"] = kept.unknown;
  // The records to append are written out one by one (PrintPlanJson below): a
  // tree of objects costs far more than the records themselves.
  return report;
}

std::string ArchiveFailure(const RunPlan& plan, FileSystem& files) {
  if (plan.archiveHeld) return OpenFailureReason(plan.paths.archive, true, files);
  switch (plan.archive) {
    case ArchiveState::kRefused: return OpenFailureReason(plan.paths.archive, true, files);
    case ArchiveState::kInvalid: {
      // The same rules again, this time saying which one failed.
      SharedReadFiles shared(files);
      ArchiveFile diagnosed(shared);
      bool opened = false;
      ArchiveDiagnosis diagnosis;
      diagnosed.OpenReadOnly(plan.archiveSource.c_str(), opened, &diagnosis);
      return diagnosis.failure.empty() ? "the archive cannot be written back unharmed" : diagnosis.failure;
    }
    case ArchiveState::kNotOpened:
      return GamePaths::Has(plan.paths.archive) ? "" : "the game directory is too long for the archive's path";
    case ArchiveState::kValid: break;
  }
  return std::string();
}

// What follows the list of records to append.
Json TailToJson(const RunPlan& plan, FileSystem& files) {
  Json report = Json::object();
  report["appendedBytes"] = plan.Appends() ? plan.merge.bytes : 0;
  if (plan.patchHasRecords) {
    report["archiveOpened"] = ArchiveOpened(plan);
    report["archiveValid"] = plan.archive == ArchiveState::kValid;
    std::string failure = ArchiveFailure(plan, files);
    if (!failure.empty()) report["archiveFailure"] = PathToUtf8(failure);
  }
  if (MergeStops(plan)) {
    const MergeEntry* stop = plan.merge.StopEntry();
    report["mergeStop"] = {{"key", stop ? KeyToHex(stop->key) : std::string()}, {"reason", MergeStopReason(plan)}};
  }
  const std::int64_t before = SizeBefore(plan), after = SizeAfter(plan);
  report["archiveSizeBefore"] = before;
  report["archiveSizeAfter"] = after;
  report["archiveGrowth"] = after >= 0 && before >= 0 ? Json(after - before) : Json(nullptr);
  if (plan.Refused()) report["refusal"] = OutcomeKindName(plan.refusal.kind);
  report["outcome"] = OutcomeKindName(plan.foreseen.kind);
  report["text"] = OutcomeToUtf8(plan.foreseen);
  report["status"] = StatusOf(plan.foreseen);
  report["exitCode"] = ExitCodeOf(plan);
  return report;
}

// The files of the patch folder its manifest does not list; none for a
// patch without one.
std::vector<std::string> UnlistedFiles(const RunPlan& plan, FileSystem& files) {
  if (plan.manifestState != ManifestState::kRead) return {};
  return CheckAgainstManifest(files, ManifestFolderOf(plan), false).unlisted;
}

void AddManifest(Json& report, const RunPlan& plan, FileSystem& files) {
  report["manifest"] = plan.manifestState == ManifestState::kRead ? Json(PatchManifestText(plan)) : Json(nullptr);
  report["alreadyApplied"] = plan.alreadyApplied;
  report["baseIgnored"] = plan.baseIgnored;
  Json unlisted = Json::array();
  for (const std::string& path : UnlistedFiles(plan, files)) unlisted.push_back(path);
  report["unlisted"] = unlisted;
}

void AddReceipt(Json& report, const RunPlan& plan, bool noReceipt) {
  if (plan.receipt) {
    report["receipt"] = {{"folder", PathToUtf8(DisplayPath(plan.receipt->Folder()))},
                         {"bytes", plan.receipt->BytesKept()}};
  } else {
    report["receipt"] = nullptr;
    report["receiptNotKept"] = NoReceipt(plan, noReceipt);
  }
}

// One object, with "append" between the head's fields and the tail's; on a
// line of its own unless it is an element of a series'.
void PrintPlanJson(std::ostream& out, const RunPlan& plan, const Kept& kept, const GameLocation& location,
                   const std::string& patchFolder, bool noReceipt, FileSystem& files, bool lineEnd = true) {
  Json head = HeadToJson(plan, kept, location, patchFolder);
  AddReceipt(head, plan, noReceipt);
  AddManifest(head, plan, files);
  JsonArrayStream json(out, head, "append");
  if (plan.Appends()) {
    for (const MergeEntry& record : plan.merge.entries) {
      if (record.present || record.archiveOffset < 0) continue;
      json.Add({{"key", KeyToHex(record.key)},
                {"length", record.span - kRecordHeaderSize},
                {"offset", record.archiveOffset}});
    }
  }
  json.Finish(TailToJson(plan, files), lineEnd);
}

void PrintText(const RunPlan& plan, const Kept& kept, const GameLocation& location, const std::string& patchFolder,
               bool noReceipt, FileSystem& files, Console& console) {
  std::ostream& out = console.out;
  out << "game directory:  " << DisplayPath(plan.gameDirectory) << "\n";
  if (!location.winePrefix.empty()) {
    out << "wine prefix:     " << location.winePrefix << " (" << SourceName(location.source);
    if (!location.launcher.empty()) out << ": " << location.launcher;
    if (!location.through.empty()) out << ", named in " << location.through;
    out << ")\n";
  }
  out << "patch folder:    " << patchFolder << "\n"
      << "manifest:        " << PatchManifestText(plan) << "\n";
  for (const std::string& path : UnlistedFiles(plan, files))
    out << "  not in the manifest: " << path << "\n";
  out << "archive:         " << DisplayPath(plan.paths.archive) << "\n\n";

  out << "fixed copies into the game directory (only where missing there):\n";
  for (const PlannedCopy& copy : plan.fixedCopies) {
    switch (copy.reason) {
      case CopyReason::kAlreadyPresent: out << "  keep     " << DisplayPath(copy.to) << " (already there)\n"; break;
      case CopyReason::kNoSource: out << "  none     " << copy.from << " is not in the patch folder\n"; break;
      case CopyReason::kPathTooLong:
        out << "  none     " << copy.from << ": the destination path is too long\n";
        break;
      case CopyReason::kNone:
      case CopyReason::kFolderMissing:
      case CopyReason::kFolderInTheWay:
      case CopyReason::kNotAnArchive:
      case CopyReason::kAccessDenied:
      case CopyReason::kAlreadyPatched:
      case CopyReason::kNotTheBase:
        out << "  copy     " << copy.from << " -> " << DisplayPath(copy.to) << "\n";
        break;
    }
  }

  out << "\nloose files into the update directory, in the order they would be copied:\n";
  if (plan.looseFiles.empty()) out << "  (none)\n";
  for (const PlannedCopy& file : plan.looseFiles) {
    std::string action = LooseAction(file);
    out << "  " << action << std::string(action.size() < 9 ? 9 - action.size() : 1, ' ') << DisplayPath(file.from)
        << " -> " << DisplayPath(file.to);
    if (file.reason != CopyReason::kNone) out << "  (" << Reason(file) << ")";
    if (file.action == CopyAction::kSame) out << "  (same: the destination holds these bytes already)";
    if (file.notTheBase) out << "  (the file there is neither the base's nor the patch's)";
    out << "\n";
  }
  std::string replacedBy = LooseArchive(plan, false);
  if (!replacedBy.empty())
    out << "  note: " << DisplayPath(replacedBy)
        << " replaces the archive before the merge; the merge below is planned against it\n";
  std::string rejected = LooseArchive(plan, true);
  if (!rejected.empty())
    out << "  note: " << DisplayPath(rejected)
        << " would replace the archive but is not a valid one: it is not copied, and the run ends with the "
           "patch damaged\n";
  std::string firstFailed = plan.FirstFailedCopy();
  if (!firstFailed.empty())
    out << "  note: " << DisplayPath(firstFailed) << " would not be put in place, and the run would end naming it\n";

  out << "\npatch records (Data.tmp): ";
  if (plan.patchState == PatchFileState::kUnreadable) {
    out << "the file is there but cannot be opened or read; the run would fail naming it\n";
  } else if (plan.patchState == PatchFileState::kOutOfMemory) {
    out << "no memory to index it; the run would fail\n";
  } else if (!plan.patchHasRecords) {
    out << (plan.patchState == PatchFileState::kScanned ? "the file holds no valid record" : "none")
        << "; the archive would not be opened\n";
  } else {
    std::size_t appended = plan.Appends() ? plan.merge.appended : 0;
    out << plan.patchKeys << " distinct keys, " << plan.merge.present << " already in the archive, " << appended
        << " to append\n";
    if (plan.patchHeld) out << "the file is in use by another program; the run would fail naming it\n";
    if (plan.archive != ArchiveState::kValid || plan.archiveHeld)
      out << "the archive " << (plan.archive == ArchiveState::kInvalid && !plan.archiveHeld ? "does not validate: " : "cannot be opened: ")
          << ArchiveFailure(plan, files) << "\n";
    if (plan.archive == ArchiveState::kValid && appended > 0) {
      out << "records to append, in this order:\n  key                               length      at offset\n";
      for (const MergeEntry& record : plan.merge.entries) {
        if (record.present || record.archiveOffset < 0) continue;
        std::string length = std::to_string(record.span - kRecordHeaderSize);
        out << "  " << KeyToHex(record.key) << "  " << std::string(length.size() < 10 ? 10 - length.size() : 0, ' ')
            << length << "  " << record.archiveOffset << "\n";
      }
    }
    if (plan.ignoredPatchBytes > 0)
      out << plan.ignoredPatchBytes << " bytes behind the last valid record are ignored\n";
    for (const KeptRecord& record : kept.differing)
      out << "kept: archive differs  " << KeyToHex(record.key) << "  (patch record " << record.patchLength
          << " bytes, archive's " << record.archiveLength << " bytes; the archive keeps its own)\n";
    if (!kept.unknown.empty()) out << "not all present records could be compared: " << kept.unknown << "\n";
    if (plan.archive == ArchiveState::kValid && !plan.merge.fitsLimit) {
      out << "the merge would pass the archive's 2 GiB limit: " << MergeStopReason(plan) << "\n";
    } else if (MergeStops(plan)) {
      const MergeEntry* stop = plan.merge.StopEntry();
      out << "the merge would stop" << (stop ? " at key " + KeyToHex(stop->key) : std::string()) << ": "
          << MergeStopReason(plan) << "\n";
    }
  }

  const std::int64_t before = SizeBefore(plan), after = SizeAfter(plan);
  if (before >= 0 && after >= 0)
    out << "\narchive size:    " << before << " -> " << after << " bytes (grows by " << after - before << ")\n";
  if (before < 0 || after < 0) out << "\n";
  if (plan.receipt)
    out << "receipt:         kept in " << DisplayPath(plan.receipt->Folder()) << ", " << plan.receipt->BytesKept()
        << " bytes on disk (a replaced file's old contents kept by a second name take none)\n";
  else
    out << "receipt:         none: " << NoReceipt(plan, noReceipt) << "\n";
  if (plan.Refused())
    out << "\nthe run would not begin, and would write nothing:\n  "
        << OutcomeForTerminal(plan.refusal, console.codeset) << "\n";
  out << "apply would end with status " << StatusOf(plan.foreseen) << " (exit " << ExitCodeOf(plan) << ")\n";
}

// What the tool says on standard error of the files another program holds,
// which the plan reads beside it.
void TellHeldFiles(const RunPlan& plan, Console& console) {
  if (plan.patchHeld)
    console.err << HeldFileNote(plan.patchFolder + kPatchRecordName,
                                DisplayPath(JoinPath(plan.patchFolder == ".\\" ? CurrentDirectory() : plan.patchFolder,
                                                     kPatchRecordName, NativeSeparator())));
  if (plan.archiveHeld) console.err << HeldFileNote(plan.paths.archive, DisplayPath(plan.paths.archive));
}

// Why a series would not begin, after the plans up to the patch that stops it.
RunOutcome SeriesEnd(const SeriesPlan& series) {
  return series.Begins() ? MakeOutcome(OutcomeKind::kDone) : series.why;
}

// The plans of a series, each under a heading of its own, and whether the
// series would begin.
void PrintSeriesText(const CommandLine& line, const SeriesPlan& series, const std::vector<Kept>& kept,
                     const GameLocation& location, FileSystem& files, Console& console) {
  std::ostream& out = console.out;
  for (std::size_t i = 0; i < series.plans.size(); ++i) {
    out << (i ? "\n" : "") << "=== " << PatchNamed(line, i) << " ===\n\n";
    PrintText(*series.plans[i], kept[i], location, PatchFolderShown(line, i), line.noReceipt, files, console);
  }
  out << "\n";
  if (series.Begins()) {
    out << "the series would apply all " << series.patches << " patches in this order (exit 0)\n";
    return;
  }
  out << "the series would not begin, and would write nothing: " << PatchNamed(line, series.stoppedAt)
      << " would not go through:\n  " << OutcomeForTerminal(series.why, console.codeset) << "\n";
  if (series.stoppedAt + 1 < series.patches)
    out << "the " << series.patches - series.stoppedAt - 1 << " patches after it are not planned\n";
  out << "apply would end with status " << StatusOf(series.why) << " (exit " << kExitFailure << ")\n";
}

// One object on one line: the game, then each plan's object as one patch's
// plan prints it, then how the series would end.
void PrintSeriesJson(const CommandLine& line, const SeriesPlan& series, const std::vector<Kept>& kept,
                     const GameLocation& location, FileSystem& files, std::ostream& out) {
  Json head;
  AddLocation(head, location);
  head["patches"] = series.patches;
  JsonArrayStream json(out, head, "series");
  for (std::size_t i = 0; i < series.plans.size(); ++i)
    PrintPlanJson(json.Element(), *series.plans[i], kept[i], location, PatchFolderShown(line, i), line.noReceipt,
                  files, false);
  const RunOutcome end = SeriesEnd(series);
  Json tail;
  tail["begins"] = series.Begins();
  tail["stoppedAt"] = series.Begins() ? Json(nullptr)
                                      : Json({{"patch", series.stoppedAt + 1},
                                              {"patchFolder", PathToUtf8(PatchFolderShown(line, series.stoppedAt))}});
  tail["outcome"] = OutcomeKindName(end.kind);
  tail["text"] = OutcomeToUtf8(end);
  tail["status"] = StatusOf(end);
  tail["exitCode"] = series.Begins() ? kExitSuccess : kExitFailure;
  json.Finish(tail);
}

}  // namespace

int RunPlanCommand(const CommandLine& line, Console& console, const GameLocation& location) {
  FileSystem& files = console.Files();
  // Files another program holds are read beside it, so the plan is whole;
  // it still foretells that apply, which takes them to itself, would fail.
  // The receipt apply would keep is counted in the space check as apply
  // counts it.
  RunRequest each = CommonRequest(line, location.directory);
  if (line.ignoreBase) TellBaseIgnored(console);
  each.held = HeldFiles::kReadShared;
  each.markSameFiles = true;
  const SeriesPlan series = PrepareSeries(PatchRequests(line, each), files);
  std::vector<Kept> kept;
  for (const std::unique_ptr<const RunPlan>& plan : series.plans) {
    TellHeldFiles(*plan, console);
    kept.push_back(CompareKeptRecords(*plan, files));
  }
  int exitCode = kExitSuccess;
  if (series.patches == 1) {
    const RunPlan& plan = *series.plans[0];
    if (line.json) {
      PrintPlanJson(console.out, plan, kept[0], location, PatchFolderShown(line, 0), line.noReceipt, files);
    } else {
      PrintText(plan, kept[0], location, PatchFolderShown(line, 0), line.noReceipt, files, console);
      console.out.flush();
    }
    exitCode = ExitCodeOf(plan);
  } else {
    if (line.json) {
      PrintSeriesJson(line, series, kept, location, files, console.out);
    } else {
      PrintSeriesText(line, series, kept, location, files, console);
      console.out.flush();
    }
    exitCode = series.Begins() ? kExitSuccess : kExitFailure;
  }
  series.Close();
  return exitCode;
}

}  // namespace halvint::cli
