#include "patch/series.h"

namespace halvint {

void SeriesPlan::Close() const {
  for (const std::unique_ptr<const RunPlan>& plan : plans)
    if (plan->patch) plan->patch->Close();
}

SeriesPlan PrepareSeries(const std::vector<RunRequest>& requests, FileSystem& files) {
  SeriesPlan series;
  series.patches = requests.size();
  const bool alone = requests.size() == 1;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    RunRequest request = requests[i];
    if (!alone) {
      request.start = i == 0 ? nullptr : std::make_shared<const GameState>(series.plans.back()->StateAfter());
      // The archive a plan holds could not be opened by the runs before its own.
      request.holdArchive = false;
    }
    series.plans.push_back(PrepareRun(request, files));
    const RunPlan& plan = *series.plans.back();
    const bool stops = plan.Refused() || (!alone && plan.foreseen.kind != OutcomeKind::kDone);
    if (!stops) continue;
    series.stoppedAt = i;
    series.why = plan.Refused() ? plan.refusal : plan.foreseen;
    break;
  }
  return series;
}

SeriesReport RunSeries(const SeriesPlan& series,
                       const std::function<RunReport(std::size_t index, const RunPlan& plan)>& run) {
  SeriesReport report;
  if (!series.Begins() && series.patches != 1) return report;
  for (std::size_t i = 0; i < series.plans.size(); ++i) {
    report.runs.push_back(run(i, *series.plans[i]));
    if (report.runs.back().outcome.kind == OutcomeKind::kDone) continue;
    report.failedAt = i;
    break;
  }
  return report;
}

}  // namespace halvint
