#include "patch/run_outcome.h"

#include <cstdio>

namespace halvint {

const char* OutcomeFormat(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kDone: return kDoneText;
    case OutcomeKind::kArchiveNotOpened: return "请确认游戏是否关闭，游戏资源文件打开失败(%s)";
    case OutcomeKind::kArchiveInvalid: return "游戏资源文件打开失败!";
    case OutcomeKind::kPatchDamaged: return "补丁数据文件已损坏，请重新下载补丁!";
    case OutcomeKind::kArchiveWriteFailed: return "游戏资源文件写入失败，请检查磁盘空间!";
    case OutcomeKind::kOutOfMemory: return "内存不足，无法完成更新!";
  }
  return "";
}

bool OutcomeNamesPath(OutcomeKind kind) { return kind == OutcomeKind::kArchiveNotOpened; }

bool FormatOutcome(const RunOutcome& outcome, char (&text)[kMessageSize]) {
  const char* format = OutcomeFormat(outcome.kind);
  int written = OutcomeNamesPath(outcome.kind) ? std::snprintf(text, sizeof text, format, outcome.path)
                                               : std::snprintf(text, sizeof text, "%s", format);
  if (written >= 0 && written < static_cast<int>(sizeof text)) return true;
  text[0] = '\0';
  return false;
}

std::int32_t StatusOf(const RunOutcome& outcome) {
  return outcome.kind == OutcomeKind::kDone ? kStatusDone : kStatusFailed;
}

}  // namespace halvint
