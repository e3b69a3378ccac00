#include "patch/merge_plan.h"


namespace halvint {
namespace {

const std::vector<RecordKey> kNoKeys;

// exactBlock: the record block's size is that of its records.
MergePlan Plan(const PatchStream& patch, const ArchiveFile& archive, const std::vector<RecordKey>& alsoPresent,
               const MergeLayout& layout, bool exactBlock) {
  MergePlan plan;
  plan.patchEntries = patch.index.Size();
  plan.entries.reserve(plan.patchEntries);
  std::int64_t end = layout.endOffset;
  KeyIndex::Cursor present(archive.index);
  // Both ascend with the patch's keys.
  auto earlier = alsoPresent.begin();
  auto inEarlier = [&](const RecordKey& key) {
    while (earlier != alsoPresent.end() && CompareKeys(*earlier, key) < 0) ++earlier;
    return earlier != alsoPresent.end() && CompareKeys(*earlier, key) == 0;
  };
  patch.index.Traverse([&](const RecordKey& key, RecordOffset offset) {
    if (plan.stop != MergeStop::kNone) return;
    MergeEntry entry{key, offset, false, 0, -1};
    if (present.Contains(key) || inEarlier(key)) {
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
  plan.bytes = end - layout.endOffset;
  plan.finalEnd = end + kFileInfoHeaderSize + layout.fileInfoSize;
  plan.sizes = SizesOfMerge(layout, plan.bytes);
  plan.fitsLimit = plan.stop != MergeStop::kPastLimit && plan.sizes.fits;
  plan.writesNothing = plan.fitsLimit && plan.stop == MergeStop::kNone && plan.appended == 0 && exactBlock &&
                       layout.fileInfoOffset == layout.endOffset && layout.length >= 0 &&
                       layout.original == layout.length;
  return plan;
}

}  // namespace

MergePlan PlanMerge(const PatchStream& patch, const ArchiveFile& archive) {
  const bool exact = archive.recordBlock.size ==
                     static_cast<std::int64_t>(archive.endOffset) - archive.header.recordBlockOffset;
  return Plan(patch, archive, kNoKeys, LayoutForMerge(archive), exact);
}

MergePlan PlanMerge(const PatchStream& patch, const ArchiveFile& archive, const std::vector<RecordKey>& alsoPresent,
                    const MergeLayout& layout) {
  // An earlier merge leaves the record block's size exact.
  return Plan(patch, archive, alsoPresent, layout, true);
}

}  // namespace halvint
