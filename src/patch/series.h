// A series of patches applied in the order given: every patch planned and
// checked before anything is written, each against the game as the ones
// before it leave it, and then run one after the other, each with its own
// receipt. The core decides whether the series begins and where it stops;
// the front ends show it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "patch/run_execution.h"
#include "patch/run_outcome.h"
#include "patch/run_plan.h"
#include "patch/run_preparation.h"
#include "platform/file_system.h"

namespace halvint {

constexpr std::size_t kNoPatch = static_cast<std::size_t>(-1);

struct SeriesPlan {
  // The patches asked for.
  std::size_t patches = 0;
  // One plan for each patch, in order, up to and including the one that
  // stopped the series; none is planned behind it, since it would start
  // from a state that patch does not leave.
  std::vector<std::unique_ptr<const RunPlan>> plans;
  // The patch that keeps the series from beginning, kNoPatch when none, and
  // why: its refusal, or, in a series of more than one, the failure its run
  // is foreseen to end with, since the patches behind it are planned from
  // the game as it would leave it when it goes through.
  std::size_t stoppedAt = kNoPatch;
  RunOutcome why;

  bool Begins() const { return stoppedAt == kNoPatch; }
  // Closes every plan's patch record file; the plans are only read afterwards.
  void Close() const;
};

// Each request as a run would make it; the series sets start and holdArchive:
// each plan but the first starts from the state the one before it leaves,
// and only a series of one holds the archive for its run (every run of a
// longer series opens it itself). Requests of a longer series name their
// patch folders whole (RunRequest::patchFolder). Writes nothing but the
// probe files PrepareRun makes.
SeriesPlan PrepareSeries(const std::vector<RunRequest>& requests, FileSystem& files);

struct SeriesReport {
  // One report for each run carried out, in order.
  std::vector<RunReport> runs;
  // The run that did not end done, which ended the series; kNoPatch when
  // every run did, or none was carried out.
  std::size_t failedAt = kNoPatch;
};

// Carries the series out through run, the front end's way of carrying one
// plan out (ExecuteRun on a thread it watches, say): each in order, ending
// behind the first run that does not end done. The runs before it stay in
// place, each complete with its receipt. A longer series that does not
// begin runs nothing; a series of one runs its plan as a single run always
// does, which, refused, writes nothing and ends with its refusal.
SeriesReport RunSeries(const SeriesPlan& series,
                       const std::function<RunReport(std::size_t index, const RunPlan& plan)>& run);

}  // namespace halvint
