#include "patch/patch_worker.h"

#include <cstdio>
#include <limits>
#include <new>

#include "archive/archive_file.h"
#include "patch/atomic_copy.h"
#include "patch/copy_patch_tree.h"
#include "patch/deployment.h"
#include "patch/game_directory.h"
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
enum class MergeStop { kNone, kPatchDamaged, kArchiveWrite, kOutOfMemory };

const char* StopText(MergeStop stop) {
  switch (stop) {
    case MergeStop::kPatchDamaged: return kPatchDamagedText;
    case MergeStop::kArchiveWrite: return kArchiveWriteText;
    case MergeStop::kOutOfMemory: return kOutOfMemoryText;
    case MergeStop::kNone: break;
  }
  return "";
}

// Every patch entry, in ascending key order, moves the bar by one step;
// only the keys the archive lacks are read and appended.
MergeStop MergeRecords(PatchStream& patch, ArchiveFile& archive, float step, float progress,
                       ProgressState& state) {
  MergeStop stop = MergeStop::kNone;
  KeyIndex::Cursor present(archive.index);
  try {
    patch.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
      if (stop != MergeStop::kNone) return;
      progress += step;
      state.progress.store(progress, std::memory_order_release);
      if (present.Contains(key)) return;
      RecordHeader header;
      std::uint8_t* data = nullptr;
      bool outOfMemory = false;
      if (!patch.ReadRecord(offset, &header, &data, &outOfMemory)) {
        stop = outOfMemory ? MergeStop::kOutOfMemory : MergeStop::kPatchDamaged;
        return;
      }
      if (!archive.AppendRecord(header, data, header.length)) stop = MergeStop::kArchiveWrite;
      delete[] data;
    });
  } catch (const std::bad_alloc&) {
    stop = MergeStop::kOutOfMemory;
  }
  return stop;
}

// The bytes the merge will append, known before it writes anything: every
// record the archive lacks, in key order, up to the first one whose data the
// patch file does not hold whole or that the archive's offsets cannot
// address, where the merge itself will stop.
std::int32_t PlannedBytes(const PatchStream& patch, const ArchiveFile& archive) {
  std::int64_t end = archive.endOffset;
  bool stops = false;
  KeyIndex::Cursor present(archive.index);
  patch.index.Traverse([&](const RecordKey& key, std::int32_t offset) {
    if (stops || present.Contains(key)) return;
    std::int32_t span = patch.RecordSpan(offset);
    if (span < 0 || end + span > std::numeric_limits<std::int32_t>::max()) {
      stops = true;
      return;
    }
    end += span;
  });
  return static_cast<std::int32_t>(end - archive.endOffset);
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
  char updateDirectory[kPathSize];
  bool haveUpdateDirectory = BuildUpdateDirectory(gameDirectory, updateDirectory);

  // Present in the game directory already: left alone.
  char fixedCopy[kPathSize];
  for (const FixedCopy& copy : kFixedCopies)
    if (BuildFixedCopyTarget(gameDirectory, copy, fixedCopy)) CopyFileAtomically(copy.source, fixedCopy, true);

  if (haveUpdateDirectory) CopyPatchTree(".\\", updateDirectory);
  state.progress.store(kDeployedProgress, std::memory_order_release);

  PatchStream patch;
  if (!patch.Open()) {
    state.status.store(kStatusDone, std::memory_order_release);
    patch.Close();
    return kStatusDone;
  }

  char archivePath[kPathSize];
  char notOpenedText[kMessageSize];
  if (!haveUpdateDirectory ||
      !BuildArchivePath(updateDirectory, archivePath) ||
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

  // From here on the archive holds its old records or all of them at every
  // instant, whatever stops the run.
  if (!archive.PrepareAppend(PlannedBytes(patch, archive))) {
    std::uint32_t code = Fail(state, kArchiveWriteText);
    archive.Close();
    patch.Close();
    return code;
  }
  MergeStop stop = MergeRecords(patch, archive, step, kDeployedProgress, state);
  // Records appended before the patch side stopped the merge still become
  // part of the archive. After a failed write nothing is committed: the
  // archive stays as it was, on a disk that has just failed once.
  bool finalized = stop != MergeStop::kArchiveWrite && archive.Finalize();

  std::uint32_t code;
  if (stop != MergeStop::kNone) {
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
