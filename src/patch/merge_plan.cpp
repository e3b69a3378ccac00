#include "patch/merge_plan.h"

namespace halvint {

MergePlan PlanMerge(const PatchStream& patch, const ArchiveFile& archive) {
  MergePlan plan;
  plan.patchEntries = patch.index.Size();
  plan.entries.reserve(plan.patchEntries);
  std::int64_t end = archive.endOffset;
  KeyIndex::Cursor present(archive.index);
  patch.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
    if (plan.stop != MergeStop::kNone) return;
    MergeEntry entry{key, offset, false, 0, -1};
    if (present.Contains(key)) {
      entry.present = true;
      ++plan.present;
      plan.entries.push_back(entry);
      return;
    }
    std::int32_t span = patch.RecordSpan(offset);
    if (span < 0) {
      plan.stop = MergeStop::kPatchCutShort;
    } else if (end + span > kMaxOffset) {
      plan.stop = MergeStop::kPastLimit;
    } else {
      entry.span = span;
      entry.archiveOffset = static_cast<std::int32_t>(end);
      end += span;
      ++plan.appended;
    }
    plan.entries.push_back(entry);
  });
  plan.recordsEnd = end;
  plan.bytes = end - archive.endOffset;
  plan.finalEnd = end + kFileInfoHeaderSize + archive.fileInfoSize;
  plan.sizes = SizesOfMerge(archive, plan.bytes);
  plan.fitsLimit = plan.stop != MergeStop::kPastLimit && plan.sizes.fits;
  return plan;
}

}  // namespace halvint
