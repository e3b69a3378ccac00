// A run's entry in the log, in the making: begun by the front end when the
// run begins, with what it knows (the program, where the game directory came
// from), filled from the run's plan and report, and written at the end.
#pragma once

#include <chrono>
#include <string>

#include "patch/run_execution.h"
#include "patch/run_log/run_log_entry.h"
#include "patch/receipt/receipt.h"
#include "patch/run_plan.h"
#include "platform/file_system.h"

namespace halvint {

// What the dialog knows of its run for the worker's log: written before the
// worker starts and only read afterwards, as GameDirectory is.
struct DialogRunFacts {
  char origin[64];     // "registry, confirmed", "folder browser", ...
  char elevation[96];  // empty when nothing was asked
};
extern DialogRunFacts DialogRun;

class RunLogRecorder {
 public:
  // program: the executable's name ("halvint", "Halvint.exe"); command: "apply", "undo", "dialog".
  // Without a game directory the entry goes to the user's own folder.
  RunLogRecorder(const std::string& program, const std::string& command, const std::string& gameDirectory,
                 const std::string& origin, LogWords words = LogWords());

  RunLogEntry& Entry() { return entry_; }
  const LogWords& Words() const { return words_; }

  // The plan's patch folder, manifest and checks; the report's copies,
  // merge and outcome.
  void NoteRun(const RunPlan& plan, const RunReport& report);

  // Appends the entry with the time since the start; the path of the log
  // that holds it, or empty. ownFolder: where the log goes when the game
  // folder takes none.
  std::string Write(FileSystem& files, const std::string& ownFolder = OwnStateFolder());

 private:
  std::string gameDirectory_;
  LogWords words_;
  RunLogEntry entry_;
  std::chrono::steady_clock::time_point began_;
};

// The patch's name and versions as its manifest gives them, or what kept the
// manifest from being read.
std::string PatchManifestText(const RunPlan& plan);
// The same words for the labels a receipt kept of its run's manifest; "none"
// when it kept none.
std::string PatchLabelsText(const PatchLabels& labels);

}  // namespace halvint
