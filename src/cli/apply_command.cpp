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
#include "cli/progress_display.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/game_directory.h"
#include "patch/patch_worker.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

const char kSuccessText[] = "更新完成!";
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

  std::promise<void> returned;
  std::future<void> workerReturned = returned.get_future();
  std::thread worker;
  try {
    worker = std::thread([&state, &returned] {
      ApplyPatch(GameDirectory, state);
      returned.set_value();
    });
  } catch (const std::system_error& e) {
    console.err << "halvint: the patch cannot be started: " << e.what() << "\n";
    return kExitFailure;
  }

  ProgressDisplay display(console.err, console.errIsTerminal, console.width);
  char shownText[kMessageSize] = {};
  std::string shownLine;
  std::int32_t status;
  for (;;) {
    // The status first: a final one guarantees the complete message.
    status = state.status.load(std::memory_order_acquire);
    if (status != kStatusRunning) break;
    int percent = static_cast<int>(state.progress.load(std::memory_order_acquire));
    if (!state.message.Equals(shownText)) {
      state.message.CopyTo(shownText);
      shownLine = FinalTextForTerminal(shownText, console.codeset);
    }
    display.Show(percent, shownLine);
    workerReturned.wait_for(kPollPeriod);
  }
  // After its final status the worker only closes its files.
  worker.join();

  display.Finish(status == kStatusDone);
  if (status == kStatusDone) {
    console.out << FromCodePage936(kSuccessText, console.codeset) << "\n";
    console.out.flush();
    return kExitSuccess;
  }
  char message[kMessageSize];
  state.message.CopyTo(message);
  console.err << FinalTextForTerminal(message, console.codeset) << "\n";
  return kExitFailure;
}

}  // namespace halvint::cli
