#include "patch/run_log/run_log_recorder.h"

#include <ctime>

#include "patch/run_log/run_log_file.h"

namespace halvint {

DialogRunFacts DialogRun;

namespace {

std::string CopyResultText(const PlannedCopy& copy, CopyResult result) {
  switch (result) {
    case CopyResult::kPlaced: return copy.action == CopyAction::kReplace ? "replaced" : "placed";
    case CopyResult::kFailed: return "failed";
    case CopyResult::kSkipped: return "skipped: its destination folder went missing";
    case CopyResult::kNotMade: break;
  }
  if (copy.action == CopyAction::kSkipped) return std::string("skipped: ") + CopyReasonText(copy.reason);
  if (copy.action == CopyAction::kRefused) return std::string("refused: ") + CopyReasonText(copy.reason);
  return "not made";
}

std::string LabelsText(const std::string& name, const std::string& from, const std::string& to) {
  const auto label = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
  return label(name) + ", from version " + label(from) + " to " + label(to);
}

}  // namespace

std::string PatchManifestText(const RunPlan& plan) {
  switch (plan.manifestState) {
    case ManifestState::kNone: return "none";
    case ManifestState::kUnreadable: return "unreadable";
    case ManifestState::kDamaged: return "damaged";
    case ManifestState::kUnknownVersion: return "of an unknown format version";
    case ManifestState::kRead: break;
  }
  const PatchManifest& m = plan.manifest;
  return LabelsText(m.name, m.fromVersion, m.toVersion) +
         (plan.baseIgnored ? " (base not checked: --ignore-base)" : plan.alreadyApplied ? " (already in the game)" : "");
}

std::string PatchLabelsText(const PatchLabels& labels) {
  if (!labels.Named()) return "none";
  return LabelsText(labels.name, labels.fromVersion, labels.toVersion);
}

RunLogRecorder::RunLogRecorder(const std::string& program, const std::string& command,
                               const std::string& gameDirectory, const std::string& origin, LogWords words)
    : gameDirectory_(gameDirectory), words_(std::move(words)), began_(std::chrono::steady_clock::now()) {
  entry_.time = static_cast<std::int64_t>(std::time(nullptr));
  entry_.program = program + " " + HALVINT_VERSION;
  entry_.command = command;
  entry_.system = SystemDescription();
  entry_.gameDirectory = gameDirectory.empty() ? std::string("none") : words_.Path(gameDirectory);
  entry_.origin = origin;
}

void RunLogRecorder::NoteRun(const RunPlan& plan, const RunReport& report) {
  // A patch folder named whole (each of a series) stands as named; the
  // current directory otherwise.
  const bool relative = plan.patchFolder.empty() || plan.patchFolder[0] == '.';
  std::string folder = relative ? CurrentDirectory() : plan.patchFolder;
  entry_.patchFolder = words_.Path(folder.empty() ? plan.patchFolder : folder);
  entry_.manifest = PatchManifestText(plan);
  // A version label is no path, and is shown as it stands.
  const std::string named = !plan.refusal.path[0]                     ? std::string()
                            : OutcomeNamesLabel(plan.refusal.kind) ? " (" + words_.Text(plan.refusal.path) + ")"
                                                                   : " (" + words_.Path(plan.refusal.path) + ")";
  entry_.checks = plan.refusal.kind == OutcomeKind::kDone
                      ? std::string("passed (") +
                            (plan.manifestState != ManifestState::kRead ? ""
                             : plan.baseIgnored                        ? "manifest, patch files, "
                                                                       : "manifest, patch files, base, ") +
                            "something to patch, permission, space)"
                      : std::string("refused: ") + OutcomeName(plan.refusal.kind) + named;
  const auto add = [&](const std::vector<PlannedCopy>& copies, const std::vector<CopyResult>& results) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const CopyResult result = i < results.size() ? results[i] : CopyResult::kNotMade;
      entry_.copies.push_back(
          RunLogCopy{words_.Path(copies[i].from), words_.Path(copies[i].to), CopyResultText(copies[i], result)});
    }
  };
  add(plan.fixedCopies, report.fixedCopies);
  add(plan.looseFiles, report.looseFiles);
  if (plan.patchHasRecords && plan.refusal.kind == OutcomeKind::kDone) {
    entry_.recordsAppended = static_cast<std::int64_t>(report.appended);
    // A size the run could not take through its own handle, by name, as the
    // tool's summary does.
    const auto known = [&](std::int64_t size) { return size >= 0 ? size : FileSizeByName(plan.paths.archive); };
    entry_.archiveSizeBefore = known(report.archiveSizeBefore);
    entry_.archiveSizeAfter = known(report.archiveSizeAfter);
  }
  entry_.outcome = OutcomeName(report.outcome.kind);
  entry_.text = words_.Outcome(report.outcome);
}

std::string RunLogRecorder::Write(FileSystem& files, const std::string& ownFolder) {
  entry_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  return AppendRunLogEntry(gameDirectory_, ownFolder, FormatRunLogEntry(entry_), files);
}

}  // namespace halvint
