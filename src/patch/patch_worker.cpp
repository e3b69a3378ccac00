#include "patch/patch_worker.h"

#include <cstdio>
#include <new>

#include "archive/archive_file.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/game_paths.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "platform/file_system.h"

namespace halvint {
namespace {

const char kArchiveNotOpenedFormat[] = "请确认游戏是否关闭，游戏资源文件打开失败(%s)";
const char kArchiveInvalidText[] = "游戏资源文件打开失败!";
const char kPatchDamagedText[] = "补丁数据文件已损坏，请重新下载补丁!";
const char kArchiveWriteText[] = "游戏资源文件写入失败，请检查磁盘空间!";
const char kOutOfMemoryText[] = "内存不足，无法完成更新!";

constexpr float kDeployedProgress = 10.0f;
constexpr double kMergeShare = 90.0;

// Whether snprintf wrote the whole text.
bool Fits(int written) { return written >= 0 && written < static_cast<int>(kMessageSize); }

// Why a merge ended before its last entry.
enum class MergeStopped { kNone, kPatchDamaged, kArchiveWrite, kOutOfMemory };

const char* StopText(MergeStopped stop) {
  switch (stop) {
    case MergeStopped::kPatchDamaged: return kPatchDamagedText;
    case MergeStopped::kArchiveWrite: return kArchiveWriteText;
    case MergeStopped::kOutOfMemory: return kOutOfMemoryText;
    case MergeStopped::kNone: break;
  }
  return "";
}

// Every patch entry, in ascending key order, moves the bar by one step;
// only the records the plan appends are read, one at a time.
MergeStopped MergeRecords(const MergePlan& plan, PatchStream& patch, ArchiveFile& archive, float step,
                          float progress, ProgressState& state) {
  const MergeEntry* stopAt = plan.StopEntry();
  for (const MergeEntry& entry : plan.entries) {
    progress += step;
    state.progress.store(progress, std::memory_order_release);
    if (entry.present) continue;
    if (&entry == stopAt)
      return plan.stop == MergeStop::kPatchCutShort ? MergeStopped::kPatchDamaged : MergeStopped::kArchiveWrite;
    RecordHeader header;
    std::uint8_t* data = nullptr;
    bool outOfMemory = false;
    if (!patch.ReadRecord(entry.patchOffset, &header, &data, &outOfMemory))
      return outOfMemory ? MergeStopped::kOutOfMemory : MergeStopped::kPatchDamaged;
    bool appended = false;
    try {
      appended = archive.AppendRecord(header, data, header.length);
    } catch (const std::bad_alloc&) {
      delete[] data;
      return MergeStopped::kOutOfMemory;
    }
    delete[] data;
    if (!appended) return MergeStopped::kArchiveWrite;
  }
  return MergeStopped::kNone;
}

// A failure text is complete before the status that makes it final.
std::uint32_t Fail(ProgressState& state, const char* text) {
  state.message.Set(text);
  state.status.store(kStatusFailed, std::memory_order_release);
  return kStatusFailed;
}

}  // namespace

std::uint32_t ApplyPatch(const char* gameDirectory, ProgressState& state) {
  state.progress.store(0.0f, std::memory_order_release);
  state.message.Set("");

  // A game directory too long for a path is never cut short: the copies that
  // cannot be named are left out, and the archive step refuses it below.
  const GamePaths paths = BuildGamePaths(gameDirectory);

  // Present in the game directory already: left alone.
  for (int i = 0; i < kFixedCopyCount; ++i)
    if (GamePaths::Has(paths.fixedTargets[i])) CopyFileAtomically(kFixedCopies[i].source, paths.fixedTargets[i], true);

  if (GamePaths::Has(paths.updateDirectory)) CopyPatchTree(".\\", paths.updateDirectory);
  state.progress.store(kDeployedProgress, std::memory_order_release);

  PatchStream patch;
  if (!patch.Open()) {
    state.status.store(kStatusDone, std::memory_order_release);
    patch.Close();
    return kStatusDone;
  }

  const char* archivePath = paths.archive;
  char notOpenedText[kMessageSize];
  if (!GamePaths::Has(archivePath) ||
      !Fits(std::snprintf(notOpenedText, sizeof notOpenedText, kArchiveNotOpenedFormat, archivePath))) {
    std::uint32_t code = Fail(state, kArchiveInvalidText);
    patch.Close();
    return code;
  }
  ArchiveFile archive;
  bool opened = false;
  // An archive that could not be written back without damage counts as one
  // that does not validate: it is left as it is.
  if (!archive.Open(archivePath, opened) || !archive.Rewritable()) {
    std::uint32_t code = Fail(state, opened ? kArchiveInvalidText : notOpenedText);
    archive.Close();
    patch.Close();
    return code;
  }

  if (archive.endOffset > 0) {
    archive.recordCount = archive.recordBlock.count;
    Files().Seek(archive.handle, archive.endOffset);
  }
  float step = static_cast<float>(kMergeShare / static_cast<double>(static_cast<std::uint32_t>(patch.index.Size())));

  MergePlan plan;
  try {
    plan = PlanMerge(patch, archive);
  } catch (const std::bad_alloc&) {
    std::uint32_t code = Fail(state, kOutOfMemoryText);
    archive.Close();
    patch.Close();
    return code;
  }
  // From here on the archive holds its old records or all of them at every
  // instant, whatever stops the run.
  if (!archive.PrepareAppend(static_cast<std::int32_t>(plan.bytes))) {
    std::uint32_t code = Fail(state, kArchiveWriteText);
    archive.Close();
    patch.Close();
    return code;
  }
  MergeStopped stop = MergeRecords(plan, patch, archive, step, kDeployedProgress, state);
  // Records appended before the patch side stopped the merge still become
  // part of the archive. After a failed write nothing is committed: the
  // archive stays as it was, on a disk that has just failed once.
  bool finalized = stop != MergeStopped::kArchiveWrite && archive.Finalize();

  std::uint32_t code;
  if (stop != MergeStopped::kNone) {
    code = Fail(state, StopText(stop));
  } else if (!finalized) {
    code = Fail(state, kArchiveWriteText);
  } else {
    state.progress.store(100.0f, std::memory_order_release);
    state.status.store(kStatusDone, std::memory_order_release);
    code = kStatusDone;
  }
  archive.Close();
  patch.Close();
  return code;
}

std::uint32_t PatchWorker(void* gameDirectory) {
  return ApplyPatch(static_cast<const char*>(gameDirectory), Progress);
}

}  // namespace halvint
