// How a run ended, as a value: what happened and the file concerned. The
// texts a player reads are made from it in one place, the worker's message
// for the dialog as much as the command-line tool's line and its JSON.
#pragma once

#include <cstdint>

#include "patch/path_size.h"
#include "patch/progress_state.h"

namespace halvint {

enum class OutcomeKind {
  kDone,
  kArchiveNotOpened,   // the archive file itself could not be opened; path: the archive
  kArchiveInvalid,     // it opened but does not validate, or cannot be named
  kPatchDamaged,       // a patch record needed for the merge cannot be read whole
  kArchiveWriteFailed,
  kOutOfMemory,
  kPatchUnreadable,    // the patch record file is there but cannot be opened or read; path: that file
  kGameFilesFailed,    // a loose file or a fixed copy was not put in place; path: its destination
  kArchiveTooLarge,    // the merge would carry the archive past its 32-bit offsets
  // Decided before the first write; the run then writes nothing.
  kNothingToPatch,     // the patch folder holds nothing a run would bring
  kNotEnoughSpace,     // a volume lacks the room the run will write there; path: the game directory
  kAccessDenied,       // a file or folder the run writes refuses it for want of permission; path: that one
  kReceiptFailed,      // the run's receipt cannot be written; path: the receipts' folder
  kPatchIncomplete,    // a file the manifest lists is missing or differs, or the manifest is damaged; path: that file
  kWrongBase,          // the game is not the one the patch was made from; path: the base's version label
                       // in code page 936, or empty for a patch whose manifest gives none
};

// One row per kind, in the order of the enumeration.
struct OutcomeRow {
  OutcomeKind kind;
  const char* name;     // for scripts, in --json
  const char* text;     // code page 936; a printf format with one "%s" where namesPath
  bool namesPath;
};
constexpr int kOutcomeKindCount = 15;
// Shown when a run has finished; the dialog shows it for the final status 100.
inline constexpr char kDoneText[] = "更新完成!";
inline constexpr OutcomeRow kOutcomeRows[kOutcomeKindCount] = {
    {OutcomeKind::kDone, "done", kDoneText, false},
    {OutcomeKind::kArchiveNotOpened, "archive-not-opened", "请确认游戏是否关闭，游戏资源文件打开失败(%s)", true},
    {OutcomeKind::kArchiveInvalid, "archive-invalid", "游戏资源文件打开失败!", false},
    {OutcomeKind::kPatchDamaged, "patch-damaged", "补丁数据文件已损坏，请重新下载补丁!", false},
    {OutcomeKind::kArchiveWriteFailed, "archive-write-failed", "游戏资源文件写入失败，请检查磁盘空间!", false},
    {OutcomeKind::kOutOfMemory, "out-of-memory", "内存不足，无法完成更新!", false},
    {OutcomeKind::kPatchUnreadable, "patch-unreadable", "补丁数据文件读取失败(%s)", true},
    {OutcomeKind::kGameFilesFailed, "game-files-failed", "游戏文件更新失败(%s)，请确认游戏是否关闭!", true},
    {OutcomeKind::kArchiveTooLarge, "archive-too-large", "游戏资源文件超出2GB上限，无法完成更新!", false},
    {OutcomeKind::kNothingToPatch, "nothing-to-patch", "未找到补丁文件，请将补丁完整解压后再运行!", false},
    {OutcomeKind::kNotEnoughSpace, "not-enough-space", "磁盘空间不足(%s)，无法完成更新!", true},
    {OutcomeKind::kAccessDenied, "access-denied", "没有权限写入游戏目录(%s)，请以管理员身份运行补丁程序!", true},
    {OutcomeKind::kReceiptFailed, "receipt-failed", "无法保存更新记录(%s)，游戏文件未被改动!", true},
    {OutcomeKind::kPatchIncomplete, "patch-incomplete", "补丁文件不完整或已损坏(%s)，请重新下载补丁!", true},
    {OutcomeKind::kWrongBase, "wrong-base", "此补丁不适用于当前游戏版本，请先安装版本%s的补丁!", true},
};
// A wrong base without a version label to name.
inline constexpr char kWrongBaseUnlabelledText[] = "此补丁不适用于当前游戏版本，请先安装之前的补丁!";

constexpr bool OutcomeRowsInOrder() {
  for (int i = 0; i < kOutcomeKindCount; ++i)
    if (static_cast<int>(kOutcomeRows[i].kind) != i) return false;
  return static_cast<int>(OutcomeKind::kWrongBase) == kOutcomeKindCount - 1;
}
static_assert(OutcomeRowsInOrder(), "one row per kind, in the enumeration's order");
const OutcomeRow& RowOf(OutcomeKind kind);

struct RunOutcome {
  OutcomeKind kind = OutcomeKind::kDone;
  char path[kPathSize] = {};  // for the kinds whose text names a file; empty otherwise
};

// An outcome of a kind, naming path where the kind names one (cut to the buffer).
RunOutcome MakeOutcome(OutcomeKind kind, const char* path = "");

// The row's text and flag.
const char* OutcomeFormat(OutcomeKind kind);
bool OutcomeNamesPath(OutcomeKind kind);
// The text an outcome is made from: its row's, or for a wrong base without
// a version label the text that names none.
const char* OutcomeFormat(const RunOutcome& outcome);
// Whether the kind's "%s" holds a version label (code page 936 already), not a path.
bool OutcomeNamesLabel(OutcomeKind kind);
// The row's name: "done", "archive-not-opened", ...
const char* OutcomeName(OutcomeKind kind);

// A path as the platform writes it, with its one separator throughout.
void UseNativeSeparators(char* path);

// The whole text of an outcome, its path with the platform's separator; false
// when it does not fit the 511 characters of the progress state's message,
// the text then naming only the end of the path, from a separator on, behind "...".
bool FormatOutcome(const RunOutcome& outcome, char (&text)[kMessageSize]);

// The status the run ends with: 100, or 2 on any failure.
std::int32_t StatusOf(const RunOutcome& outcome);

}  // namespace halvint
