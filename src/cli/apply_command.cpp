// apply: the dialog's run without the dialog. The worker runs on its own
// thread exactly as under the dialog, and this thread watches the progress
// state every 50 ms the way the dialog's timer does, and once more as soon as
// the worker returns, so that a run is not drawn out to the next tick.
#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

#include "cli/game_location.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/logged_run.h"
#include "cli/outcome_text.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/game_paths.h"
#include "patch/run_execution.h"
#include "patch/run_preparation.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// The report's copies as the tool lists them: placed, failed, and skipped in
// silence (a missing destination folder, a fixed copy already there).
void AddCopies(Json& report, const RunPlan& plan, const RunReport& run) {
  Json failed = Json::array();
  Json skipped = Json::array();
  std::int64_t copied = 0;
  auto tell = [&](const std::vector<PlannedCopy>& copies, const std::vector<CopyResult>& results) {
    for (std::size_t i = 0; i < copies.size() && i < results.size(); ++i) {
      std::string to = PathToUtf8(DisplayPath(copies[i].to));
      switch (results[i]) {
        case CopyResult::kPlaced: ++copied; break;
        case CopyResult::kFailed: failed.push_back(to); break;
        case CopyResult::kSkipped: skipped.push_back(to); break;
        case CopyResult::kNotMade:
          if (copies[i].reason == CopyReason::kFolderMissing) skipped.push_back(to);
          break;
      }
    }
  };
  tell(plan.fixedCopies, run.fixedCopies);
  tell(plan.looseFiles, run.looseFiles);
  report["filesCopied"] = copied;
  report["filesFailed"] = failed.size();
  report["failedFiles"] = failed;
  report["skippedFiles"] = skipped;
}

// A size the run could not take through its own handle (an archive held
// elsewhere, or never opened) is looked up by name.
std::int64_t Known(std::int64_t size, const std::string& path) { return size >= 0 ? size : FileSizeByName(path); }

Json Summary(const GameLocation& location, const RunPlan& plan, const RunReport& run) {
  Json report;
  AddLocation(report, location);
  const RunOutcome& outcome = run.outcome;
  const std::string archive = plan.paths.archive;
  report["patchFolder"] = PathToUtf8(DisplayPath(CurrentDirectory()));
  report["outcome"] = OutcomeKindName(outcome.kind);
  report["text"] = OutcomeToUtf8(outcome);
  report["status"] = StatusOf(outcome);
  report["archive"] = PathToUtf8(DisplayPath(archive));
  const std::int64_t sizeBefore = Known(run.archiveSizeBefore, archive);
  const std::int64_t sizeAfter = Known(run.archiveSizeAfter, archive);
  report["archiveSizeBefore"] = sizeBefore;
  report["archiveSizeAfter"] = sizeAfter;
  report["archiveGrowth"] = sizeBefore >= 0 && sizeAfter >= 0 ? Json(sizeAfter - sizeBefore) : Json(nullptr);
  report["recordsAppended"] = run.appended;
  report["receiptIncomplete"] = run.receiptIncomplete;
  AddCopies(report, plan, run);
  report["exitCode"] = outcome.kind == OutcomeKind::kDone ? kExitSuccess : kExitFailure;
  return report;
}

}  // namespace

int RunApply(const CommandLine& line, Console& console, const GameLocation& location) {
  ProgressState& state = console.state ? *console.state : Progress;
  FileSystem& files = console.Files();
  RunRequest request;
  request.gameDirectory = location.directory;
  request.keepReceipt = !line.noReceipt;

  // Written by the worker before it returns, read here only after the join.
  std::unique_ptr<const RunPlan> plan;
  RunReport report;
  RunLogRecorder log = BeginLoggedRun("apply", location);
  std::string logPath;
  std::promise<void> returned;
  std::future<void> workerReturned = returned.get_future();
  std::thread worker;
  try {
    worker = std::thread([&state, &returned, &plan, &report, &files, &request, &log, &logPath] {
      plan = PrepareRun(request, files);
      report = ExecuteRun(*plan, files, state, [&](const RunPlan& ran, const RunReport& end) {
        log.NoteRun(ran, end);
        logPath = log.Write(files);
      });
      plan->patch->Close();
      returned.set_value();
    });
  } catch (const std::system_error& e) {
    console.err << "halvint: the patch cannot be started: " << e.what() << "\n";
    return kExitFailure;
  }

  // --quiet draws into nothing.
  std::ostream silent(nullptr);
  ProgressDisplay display(line.quiet ? silent : console.err, console.errIsTerminal && !line.quiet, console.width);
  std::int32_t status;
  for (;;) {
    // The status decides, as it does for the dialog's timer.
    status = state.status.load(std::memory_order_acquire);
    if (status != kStatusRunning) break;
    // The worker writes its message only with its final status.
    int percent = static_cast<int>(state.progress.load(std::memory_order_acquire));
    display.Show(percent, std::string());
    workerReturned.wait_for(kPollPeriod);
  }
  // After its final status the worker only closes its files.
  worker.join();

  display.Finish(status == kStatusDone);
  const RunOutcome& outcome = report.outcome;
  const bool done = outcome.kind == OutcomeKind::kDone;
  std::string text = OutcomeForTerminal(outcome, console.codeset);
  if (!done) console.err << text << "\n";
  if (line.json) {
    PrintJson(console.out, Summary(location, *plan, report));
  } else if (done && !line.quiet) {
    console.out << text << "\n";
    console.out.flush();
  }
  if (report.receiptIncomplete)
    console.err << "halvint: note: the receipt of this run could not be completed; undo and verify will call it "
                   "incomplete, and undo checks each file and record against what the run meant to write\n";
  // The dialog's words guess that the game holds the archive; the system may
  // know better (a read-only file, a read-only file system).
  if (outcome.kind == OutcomeKind::kArchiveNotOpened ||
      (outcome.kind == OutcomeKind::kAccessDenied && !IsDirectory(outcome.path)))
    console.err << "halvint: " << DisplayPath(outcome.path) << ": " << OpenFailureReason(outcome.path, true) << "\n";
  if (!done) TellRunLog(logPath, console.err);
  return done ? kExitSuccess : kExitFailure;
}

}  // namespace halvint::cli
