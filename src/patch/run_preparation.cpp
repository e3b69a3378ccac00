#include "patch/run_preparation.h"

#include "patch/game_paths.h"
#include "patch/receipt/run_receipt.h"

namespace halvint {

std::unique_ptr<const RunPlan> PrepareRun(const RunRequest& request, FileSystem& files) {
  // A plan read beside the holders of its files is never carried out: the
  // patch's name for a receipt is not taken for it.
  const bool carriedOut = request.held == HeldFiles::kRefused;
  auto plan = std::make_unique<RunPlan>(
      PlanRun(BuildGamePaths(request.gameDirectory.c_str()), request.patchFolder.c_str(), files, request.held,
              request.keepReceipt && carriedOut ? ReceiptIntent::kKept : ReceiptIntent::kNone, request.start,
              request.holdArchive, request.ignoreBase));
  // A file another program holds is not read for the receipt, and the run
  // would not get past that file anyway.
  const bool heldFileRead = plan->archiveHeld || plan->patchHeld;
  if (request.keepReceipt && (carriedOut || !heldFileRead)) AddReceiptToPlan(*plan, files);
  if (request.markSameFiles) MarkSameFiles(*plan, files);
  return plan;
}

}  // namespace halvint
