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
#include "cli/patch_series.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/game_paths.h"
#include "patch/run_execution.h"
#include "patch/run_preparation.h"
#include "patch/series.h"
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

Json Summary(const GameLocation& location, const std::string& patchFolder, const RunPlan& plan, const RunReport& run) {
  Json report;
  AddLocation(report, location);
  const RunOutcome& outcome = run.outcome;
  const std::string archive = plan.paths.archive;
  report["patchFolder"] = PathToUtf8(patchFolder);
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

// One plan carried out on the worker thread exactly as under the dialog,
// watched from this one, and its entry in the run log written before its
// final status; false when the thread could not be started.
bool RunWatched(const RunPlan& plan, FileSystem& files, ProgressState& state, ProgressDisplay& display,
                RunLogRecorder& log, std::string* logPath, RunReport* report, std::ostream& err) {
  std::promise<void> returned;
  std::future<void> workerReturned = returned.get_future();
  std::thread worker;
  try {
    // Written by the worker before it returns, read here only after the join.
    worker = std::thread([&state, &returned, &plan, report, &files, &log, logPath] {
      *report = ExecuteRun(plan, files, state, [&](const RunPlan& ran, const RunReport& end) {
        log.NoteRun(ran, end);
        *logPath = log.Write(files);
      });
      returned.set_value();
    });
  } catch (const std::system_error& e) {
    err << "halvint: the patch cannot be started: " << e.what() << "\n";
    return false;
  }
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
  return true;
}

// The lines a run's end adds on standard error beside its failure text.
void TellRunNotes(const RunReport& report, std::ostream& err, FileSystem& files) {
  const RunOutcome& outcome = report.outcome;
  if (report.receiptIncomplete)
    err << "halvint: note: the receipt of this run could not be completed; undo and verify will call it "
           "incomplete, and undo checks each file and record against what the run meant to write\n";
  // The dialog's words guess that the game holds the archive; the system may
  // know better (a read-only file, a read-only file system).
  if (outcome.kind == OutcomeKind::kArchiveNotOpened ||
      (outcome.kind == OutcomeKind::kAccessDenied && !IsDirectory(outcome.path, files)))
    err << "halvint: " << DisplayPath(outcome.path) << ": " << OpenFailureReason(outcome.path, true, files) << "\n";
}

// The end of a series of more than one patch: the runs it carried out, and
// the patch that kept it from beginning or whose run failed.
int TellSeries(const CommandLine& line, Console& console, const GameLocation& location, const SeriesPlan& series,
               const SeriesReport& done) {
  const bool begun = series.Begins();
  const std::size_t stopped = begun ? done.failedAt : series.stoppedAt;
  const RunOutcome outcome = !begun                  ? series.why
                             : stopped != kNoPatch ? done.runs[stopped].outcome
                                                   : MakeOutcome(OutcomeKind::kDone);
  const bool ok = outcome.kind == OutcomeKind::kDone;
  const std::string text = OutcomeForTerminal(outcome, console.codeset);
  if (!ok) {
    console.err << text << "\n";
    if (!begun)
      console.err << "halvint: " << PatchNamed(line, stopped)
                  << " would not go through; nothing was written, no patch of the series was applied\n";
    else if (stopped == 0)
      console.err << "halvint: " << PatchNamed(line, stopped) << " failed; the patches after it were not applied\n";
    else
      console.err << "halvint: " << PatchNamed(line, stopped) << " failed; "
                  << (stopped == 1 ? std::string("the patch before it is in place with its receipt")
                                   : "the " + std::to_string(stopped) +
                                         " patches before it are in place, each with its receipt")
                  << ", and can be taken back with 'halvint undo', newest first; the patches after it were not "
                     "applied\n";
  }
  if (line.json) {
    Json head;
    AddLocation(head, location);
    head["patches"] = series.patches;
    JsonArrayStream json(console.out, head, "series");
    for (std::size_t i = 0; i < done.runs.size(); ++i)
      json.Add(Summary(location, PatchFolderShown(line, i), *series.plans[i], done.runs[i]));
    Json tail;
    tail["begun"] = begun;
    tail["stoppedAt"] = stopped == kNoPatch ? Json(nullptr)
                                             : Json({{"patch", stopped + 1},
                                                     {"patchFolder", PathToUtf8(PatchFolderShown(line, stopped))}});
    tail["outcome"] = OutcomeKindName(outcome.kind);
    tail["text"] = OutcomeToUtf8(outcome);
    tail["status"] = StatusOf(outcome);
    tail["exitCode"] = ok ? kExitSuccess : kExitFailure;
    json.Finish(tail);
  } else if (ok && !line.quiet) {
    console.out << text << "\n";
    console.out.flush();
  }
  return ok ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunApply(const CommandLine& line, Console& console, const GameLocation& location) {
  ProgressState& state = console.state ? *console.state : Progress;
  FileSystem& files = console.Files();
  const RunRequest each = CommonRequest(line, location.directory);
  if (line.ignoreBase) TellBaseIgnored(console);
  // Every patch planned and checked before the first write of any.
  const SeriesPlan series = PrepareSeries(PatchRequests(line, each), files);
  const bool alone = series.patches == 1;

  // --quiet draws into nothing.
  std::ostream silent(nullptr);
  std::ostream& progress = line.quiet ? silent : console.err;
  bool started = true;
  // The log that holds the last run, named after a failure.
  std::string logPath;
  const SeriesReport done = RunSeries(series, [&](std::size_t index, const RunPlan& plan) {
    if (index > 0) {
      // A new run, watched from its start as the first was.
      state.progress.store(0.0f, std::memory_order_relaxed);
      state.message.Set("");
      state.status.store(kStatusRunning, std::memory_order_release);
    }
    if (!alone) progress << "halvint: " << PatchNamed(line, index) << "\n";
    ProgressDisplay display(progress, console.errIsTerminal && !line.quiet, console.width);
    RunReport report;
    RunLogRecorder log = BeginLoggedRun("apply", location);
    started = RunWatched(plan, files, state, display, log, &logPath, &report, console.err);
    // Not started: the series ends here, and so does the tool.
    if (!started) report.outcome = MakeOutcome(OutcomeKind::kOutOfMemory);
    // After each patch's run.
    if (!alone && started) TellRunNotes(report, console.err, files);
    return report;
  });
  // A series refused before its first run still leaves its refusal in the log.
  if (!alone && !series.Begins() && series.stoppedAt < series.plans.size() && series.plans[series.stoppedAt]) {
    RunLogRecorder log = BeginLoggedRun("apply", location);
    RunReport refused;
    refused.outcome = series.why;
    log.NoteRun(*series.plans[series.stoppedAt], refused);
    logPath = log.Write(files);
  }
  series.Close();
  if (!started) return kExitFailure;
  if (!alone) {
    const int code = TellSeries(line, console, location, series, done);
    if (code != kExitSuccess) TellRunLog(logPath, console.err);
    return code;
  }

  const RunPlan& plan = *series.plans[0];
  const RunReport& report = done.runs[0];
  const RunOutcome& outcome = report.outcome;
  const bool ok = outcome.kind == OutcomeKind::kDone;
  std::string text = OutcomeForTerminal(outcome, console.codeset);
  if (!ok) console.err << text << "\n";
  if (line.json) {
    PrintJson(console.out, Summary(location, PatchFolderShown(line, 0), plan, report));
  } else if (ok && !line.quiet) {
    console.out << text << "\n";
    console.out.flush();
  }
  TellRunNotes(report, console.err, files);
  if (!ok) TellRunLog(logPath, console.err);
  return ok ? kExitSuccess : kExitFailure;
}

}  // namespace halvint::cli
