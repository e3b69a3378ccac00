#include "patch/run_outcome.h"

#include <cstdio>
#include <cstring>

#include "platform/path_text.h"

namespace halvint {

const char* OutcomeFormat(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kDone: return kDoneText;
    case OutcomeKind::kArchiveNotOpened: return "请确认游戏是否关闭，游戏资源文件打开失败(%s)";
    case OutcomeKind::kArchiveInvalid: return "游戏资源文件打开失败!";
    case OutcomeKind::kPatchDamaged: return "补丁数据文件已损坏，请重新下载补丁!";
    case OutcomeKind::kArchiveWriteFailed: return "游戏资源文件写入失败，请检查磁盘空间!";
    case OutcomeKind::kOutOfMemory: return "内存不足，无法完成更新!";
    case OutcomeKind::kPatchUnreadable: return "补丁数据文件读取失败(%s)";
    case OutcomeKind::kGameFilesFailed: return "游戏文件更新失败(%s)，请确认游戏是否关闭!";
    case OutcomeKind::kArchiveTooLarge: return "游戏资源文件超出2GB上限，无法完成更新!";
  }
  return "";
}

bool OutcomeNamesPath(OutcomeKind kind) {
  return kind == OutcomeKind::kArchiveNotOpened || kind == OutcomeKind::kPatchUnreadable ||
         kind == OutcomeKind::kGameFilesFailed;
}

bool FormatOutcome(const RunOutcome& outcome, char (&text)[kMessageSize]) {
  const char* format = OutcomeFormat(outcome.kind);
  int written = OutcomeNamesPath(outcome.kind) ? std::snprintf(text, sizeof text, format, outcome.path)
                                               : std::snprintf(text, sizeof text, "%s", format);
  if (written >= 0 && written < static_cast<int>(sizeof text)) return true;
  // Too long to name whole: the end of the path, which tells the file, from a
  // separator on, so that no double-byte character is cut in two.
  std::size_t room = sizeof text - 1 - (std::strlen(format) - 2) - 3;
  std::size_t length = std::strlen(outcome.path);
  const char* tail = SeparatorFrom(outcome.path, length > room ? length - room : 0);
  if (tail == nullptr) tail = outcome.path + length;
  char shortened[kPathSize];
  std::snprintf(shortened, sizeof shortened, "...%s", tail);
  std::snprintf(text, sizeof text, format, shortened);
  return false;
}

std::int32_t StatusOf(const RunOutcome& outcome) {
  return outcome.kind == OutcomeKind::kDone ? kStatusDone : kStatusFailed;
}

}  // namespace halvint
