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
#include "cli/outcome_text.h"
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/game_directory.h"
#include "patch/patch_worker.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(50);

}  // namespace

int RunApply(const CommandLine& line, Console& console) {
  std::string gameDirectory;
  ScopedCurrentDirectory patchFolder;
  if (!EnterRun(line, console, patchFolder, &gameDirectory)) return kExitFailure;

  // Written once before the worker exists and only read afterwards, as the
  // dialog's directory location leaves it.
  std::snprintf(GameDirectory, sizeof GameDirectory, "%s", gameDirectory.c_str());
  ProgressState& state = console.state ? *console.state : Progress;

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

  ProgressDisplay display(console.err, console.errIsTerminal, console.width);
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
  std::string text = OutcomeForTerminal(outcome, console.codeset);
  if (outcome.kind == OutcomeKind::kDone) {
    console.out << text << "\n";
    console.out.flush();
    return kExitSuccess;
  }
  console.err << text << "\n";
  // The dialog's words guess that the game holds the archive; the system may
  // know better (a read-only file, a read-only file system).
  if (outcome.kind == OutcomeKind::kArchiveNotOpened)
    console.err << "halvint: " << DisplayPath(outcome.path) << ": " << OpenFailureReason(outcome.path, true) << "\n";
  return kExitFailure;
}

}  // namespace halvint::cli
