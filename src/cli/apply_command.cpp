// apply: the dialog's run without the dialog. The worker runs on its own
// thread exactly as under the dialog, and this thread watches the progress
// state every 50 ms the way the dialog's timer does, and once more as soon as
// the worker returns, so that a run is not drawn out to the next tick.
#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

#include "cli/copy_tally.h"
#include "cli/game_location.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/outcome_text.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/game_directory.h"
#include "patch/game_paths.h"
#include "patch/patch_worker.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// Puts the tally in front of the file seam for the life of the scope.
class ScopedTally {
 public:
  ScopedTally() : tally_(Files()) { previous_ = SetFiles(&tally_); }
  ~ScopedTally() { SetFiles(previous_); }
  const CopyTally& tally() const { return tally_; }

 private:
  CopyTally tally_;
  FileSystem* previous_ = nullptr;
};

Json Summary(const GameLocation& location, const std::string& archive, const RunOutcome& outcome,
             std::int64_t sizeBefore, std::int64_t sizeAfter, const std::vector<ExpectedCopy>& copies,
             const CopyTally& tally) {
  Json report;
  AddLocation(report, location);
  report["patchFolder"] = PathToUtf8(DisplayPath(CurrentDirectory()));
  report["outcome"] = OutcomeKindName(outcome.kind);
  report["text"] = OutcomeToUtf8(outcome);
  report["status"] = StatusOf(outcome);
  report["archive"] = PathToUtf8(DisplayPath(archive));
  report["archiveSizeBefore"] = sizeBefore;
  report["archiveSizeAfter"] = sizeAfter;
  report["archiveGrowth"] = sizeBefore >= 0 && sizeAfter >= 0 ? Json(sizeAfter - sizeBefore) : Json(nullptr);
  Json failed = Json::array();
  std::int64_t copied = 0;
  for (const ExpectedCopy& copy : copies) {
    if (tally.Placed(copy.to)) {
      ++copied;
    } else {
      failed.push_back(PathToUtf8(DisplayPath(copy.to)));
    }
  }
  report["filesCopied"] = copied;
  report["filesFailed"] = failed.size();
  report["failedFiles"] = failed;
  report["exitCode"] = outcome.kind == OutcomeKind::kDone ? kExitSuccess : kExitFailure;
  return report;
}

}  // namespace

int RunApply(const CommandLine& line, Console& console) {
  GameLocation location;
  ScopedCurrentDirectory patchFolder;
  int exitCode = kExitFailure;
  if (!EnterRun(line, console, patchFolder, &location, &exitCode)) return exitCode;
  if (!line.quiet && !line.json) ReportLocation(location, console.err);

  // Written once before the worker exists and only read afterwards, as the
  // dialog's directory location leaves it.
  std::snprintf(GameDirectory, sizeof GameDirectory, "%s", location.directory.c_str());
  ProgressState& state = console.state ? *console.state : Progress;
  const std::string archive = BuildGamePaths(GameDirectory).archive;
  const std::int64_t sizeBefore = line.json ? FileSizeByName(archive) : -1;
  const std::vector<ExpectedCopy> copies = line.json ? ExpectedCopies(location.directory) : std::vector<ExpectedCopy>();
  ScopedTally tally;

  // Written by the worker before it returns, read here only after the join.
  RunOutcome outcome;
  std::promise<void> returned;
  std::future<void> workerReturned = returned.get_future();
  std::thread worker;
  try {
    worker = std::thread([&state, &returned, &outcome] {
      outcome = ApplyPatch(GameDirectory, state);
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
  const bool done = outcome.kind == OutcomeKind::kDone;
  std::string text = OutcomeForTerminal(outcome, console.codeset);
  if (!done) console.err << text << "\n";
  if (line.json) {
    PrintJson(console.out, Summary(location, archive, outcome, sizeBefore, FileSizeByName(archive), copies, tally.tally()));
  } else if (done && !line.quiet) {
    console.out << text << "\n";
    console.out.flush();
  }
  // The dialog's words guess that the game holds the archive; the system may
  // know better (a read-only file, a read-only file system).
  if (outcome.kind == OutcomeKind::kArchiveNotOpened)
    console.err << "halvint: " << DisplayPath(outcome.path) << ": " << OpenFailureReason(outcome.path, true) << "\n";
  return done ? kExitSuccess : kExitFailure;
}

}  // namespace halvint::cli
