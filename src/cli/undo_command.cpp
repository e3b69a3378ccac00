// undo: the newest run taken back from its receipt, the receipts listed, the
// oldest forgotten.

#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/logged_run.h"
#include "cli/manifest_text.h"
#include "cli/tool.h"
#include "patch/time_text.h"
#include "patch/undo.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

// "1 file", "2 files".
std::string Counted(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string TimeText(std::int64_t seconds) { return UtcTimeText(seconds, "an unknown time"); }

const char* OutcomeWord(UndoReport::Outcome outcome) {
  switch (outcome) {
    case UndoReport::kUndone: return "undone";
    case UndoReport::kNothingToUndo: return "nothing-to-undo";
    case UndoReport::kRefused: return "refused";
    case UndoReport::kFailed: return "failed";
  }
  return "failed";
}

// The run's entry in the log: what was put back, what had changed, how it ended.
std::string LogUndo(RunLogRecorder& log, const UndoReport& report, FileSystem& files) {
  RunLogEntry& entry = log.Entry();
  const LogWords& words = log.Words();
  if (report.receipt) {
    // Labels are the manifest's own text, no path.
    entry.manifest = words.Text(PatchLabelsText(report.patch));
    entry.details.push_back("receipt " + std::to_string(report.receipt) +
                            (report.receiptIncomplete ? ", never completed" : ", complete"));
  }
  for (const std::string& path : report.restored) entry.details.push_back("put back: " + words.Message(path));
  for (const UndoChange& c : report.changed)
    entry.details.push_back("changed since the run: " + words.Message(c.path) + ": " + words.Message(c.why));
  entry.outcome = OutcomeWord(report.outcome);
  entry.text = words.Message(report.failure);
  return log.Write(files);
}

int ListCommand(const CommandLine& line, Console& console, const GameLocation& location) {
  std::vector<ReceiptSummary> list = ListReceipts(location.directory, console.Files());
  if (line.json) {
    Json out;
    AddLocation(out, location);
    Json rows = Json::array();
    for (const ReceiptSummary& s : list) {
      Json row;
      row["number"] = s.number;
      row["readable"] = s.readable;
      if (!s.readable) {
        row["fault"] = s.fault;
      } else {
        row["time"] = TimeText(s.receipt.time);
        row["complete"] = s.receipt.complete;
        row["files"] = s.receipt.files.size();
        row["records"] = s.receipt.hasArchive ? s.receipt.archive.keys.size() : 0;
        row["patch"] = PatchLabelsJson(s.receipt.patch);
      }
      row["bytesKept"] = s.bytesKept;
      rows.push_back(row);
    }
    out["receipts"] = rows;
    out["exitCode"] = kExitSuccess;
    PrintJson(console.out, out);
    return kExitSuccess;
  }
  if (list.empty()) console.out << "no receipt is kept: there is no run to take back\n";
  for (const ReceiptSummary& s : list) {
    console.out << RunName(s.number, s.receipt.patch, console.codeset) << ": ";
    if (!s.readable) {
      console.out << "receipt damaged (" << s.fault << ")";
    } else {
      console.out << TimeText(s.receipt.time)
                  << (s.receipt.complete ? "" : ", receipt incomplete (the run stopped part-way, or its receipt "
                                                "could not be completed)")
                  << ", "
                  << Counted(s.receipt.files.size(), "file") << ", "
                  << Counted(s.receipt.hasArchive ? s.receipt.archive.keys.size() : 0, "record");
    }
    console.out << ", " << s.bytesKept << " bytes kept\n";
  }
  console.out.flush();
  return kExitSuccess;
}

int ForgetCommand(const CommandLine& line, Console& console, const GameLocation& location) {
  RunLogRecorder log = BeginLoggedRun("undo --forget", location);
  std::uint32_t number = 0;
  std::string problem;
  const bool forgot = ForgetOldestReceipt(location.directory, console.Files(), &number, &problem);
  log.Entry().outcome = forgot ? "forgotten" : "failed";
  log.Entry().text = forgot ? "run " + std::to_string(number) + " forgotten" : log.Words().Message(problem);
  const std::string logPath = log.Write(console.Files());
  if (!forgot) console.err << "halvint: " << DisplayPath(problem) << "\n";
  if (!forgot) TellRunLog(logPath, console.err);
  if (line.json) {
    Json out;
    AddLocation(out, location);
    out["forgotten"] = forgot ? Json(number) : Json(nullptr);
    if (!forgot) out["failure"] = PathToUtf8(DisplayPath(problem));
    out["exitCode"] = forgot ? kExitSuccess : kExitFailure;
    PrintJson(console.out, out);
  } else if (forgot) {
    console.out << "run " << number << " forgotten: it can no longer be taken back\n";
    console.out.flush();
  }
  return forgot ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunUndo(const CommandLine& line, Console& console, const GameLocation& location) {
  if (line.listReceipts) return ListCommand(line, console, location);
  if (line.forgetOldest) return ForgetCommand(line, console, location);

  RunLogRecorder log = BeginLoggedRun(line.force ? "undo --force" : "undo", location);
  UndoReport report = UndoNewestRun(location.directory, line.force, console.Files());
  const int exitCode = report.outcome == UndoReport::kUndone ? kExitSuccess : kExitFailure;
  const std::string logPath = LogUndo(log, report, console.Files());
  if (line.json) {
    Json out;
    AddLocation(out, location);
    out["outcome"] = OutcomeWord(report.outcome);
    out["receipt"] = report.receipt ? Json(report.receipt) : Json(nullptr);
    out["receiptComplete"] = report.receipt ? Json(!report.receiptIncomplete) : Json(nullptr);
    out["patch"] = PatchLabelsJson(report.patch);
    Json restored = Json::array();
    for (const std::string& path : report.restored) restored.push_back(PathToUtf8(DisplayPath(path)));
    out["restored"] = restored;
    Json changed = Json::array();
    for (const UndoChange& c : report.changed) changed.push_back({{"path", PathToUtf8(DisplayPath(c.path))}, {"why", c.why}});
    out["changed"] = changed;
    if (!report.failure.empty()) out["failure"] = PathToUtf8(DisplayPath(report.failure));
    out["exitCode"] = exitCode;
    PrintJson(console.out, out);
    if (exitCode != kExitSuccess) TellRunLog(logPath, console.err);
    return exitCode;
  }
  const std::string run = RunName(report.receipt, report.patch, console.codeset);
  if (report.receiptIncomplete)
    console.err << "halvint: note: the receipt of " << run
                << " was never completed (the run stopped part-way, or its receipt could not be completed); each file "
                   "and record it names was checked against what the run meant to write\n";
  switch (report.outcome) {
    case UndoReport::kNothingToUndo:
    case UndoReport::kFailed:
      console.err << "halvint: " << DisplayPath(report.failure) << "\n";
      break;
    case UndoReport::kRefused:
      if (!report.failure.empty()) console.err << "halvint: " << DisplayPath(report.failure) << "\n";
      if (!report.changed.empty()) {
        console.err << "halvint: " << run << " is not taken back, nothing was changed; changed since it ran:\n";
        for (const UndoChange& c : report.changed) console.err << "  " << DisplayPath(c.path) << ": " << c.why << "\n";
        console.err << "'halvint undo --force' puts back the rest and leaves these as they are.\n";
      }
      break;
    case UndoReport::kUndone:
      for (const UndoChange& c : report.changed)
        console.err << "halvint: left as it is: " << DisplayPath(c.path) << ": " << c.why << "\n";
    {
      const bool archive = report.archiveRestored;
      const std::size_t files = report.restored.size() - (archive ? 1 : 0);
      console.out << run << " taken back: " << (archive ? "the archive and " : "") << Counted(files, "file")
                  << " put back\n";
    }
      console.out.flush();
      break;
  }
  if (exitCode != kExitSuccess) TellRunLog(logPath, console.err);
  return exitCode;
}

}  // namespace halvint::cli
