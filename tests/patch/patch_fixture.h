// A game folder with an update directory and archive, a patch folder that is
// the current directory while the patch runs, and a private progress state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/patch_worker.h"
#include "patch/progress_state.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {

// Failure texts in code page 936, written out byte by byte.
#define HALVINT_TEXT_NOT_OPENED_PREFIX                                                                 \
  "\xc7\xeb\xc8\xb7\xc8\xcf\xd3\xce\xcf\xb7\xca\xc7\xb7\xf1\xb9\xd8\xb1\xd5\xa3\xac\xd3\xce\xcf\xb7\xd7" \
  "\xca\xd4\xb4\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\x28"
// "游戏资源文件打开失败!"
constexpr char kTextArchiveInvalid[] =
    "\xd3\xce\xcf\xb7\xd7\xca\xd4\xb4\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\x21";
// "补丁数据文件已损坏，请重新下载补丁!"
constexpr char kTextPatchDamaged[] =
    "\xb2\xb9\xb6\xa1\xca\xfd\xbe\xdd\xce\xc4\xbc\xfe\xd2\xd1\xcb\xf0\xbb\xb5\xa3\xac\xc7\xeb\xd6\xd8\xd0"
    "\xc2\xcf\xc2\xd4\xd8\xb2\xb9\xb6\xa1\x21";
// "游戏资源文件写入失败，请检查磁盘空间!"
constexpr char kTextArchiveWrite[] =
    "\xd3\xce\xcf\xb7\xd7\xca\xd4\xb4\xce\xc4\xbc\xfe\xd0\xb4\xc8\xeb\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xbc"
    "\xec\xb2\xe9\xb4\xc5\xc5\xcc\xbf\xd5\xbc\xe4\x21";
// "内存不足，无法完成更新!"
constexpr char kTextOutOfMemory[] = "\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\xa3\xac\xce\xde\xb7\xa8\xcd\xea\xb3\xc9\xb8\xfc\xd0\xc2\x21";

// "请确认游戏是否关闭，游戏资源文件打开失败(" + archive path + ")".
inline std::string NotOpenedText(const std::string& archivePath) {
  return HALVINT_TEXT_NOT_OPENED_PREFIX + archivePath + ")";
}

class PatchFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.MakeDir("game/New/Data"));
    ASSERT_TRUE(root.MakeDir("patch"));
  }

  std::string GamePath(const std::string& relative) const { return root.Join("game/" + relative); }
  std::string PatchPath(const std::string& relative) const { return root.Join("patch/" + relative); }
  std::string ArchivePath() const { return GamePath("New/Data/Data.zrk"); }
  // How the worker names the archive: the game directory, then fixed backslashes.
  std::string ArchiveName() const { return gameDirectory + "\\New\\Data\\Data.zrk"; }

  void WriteArchive(const ArchiveSpec& spec) { ASSERT_TRUE(WriteFileBytes(ArchivePath(), BuildArchive(spec))); }
  void WritePatch(const std::vector<RecordSpec>& records) {
    Bytes b;
    for (const RecordSpec& r : records) PutRecord(b, r);
    ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), b));
  }

  // Runs the whole patch from the patch folder.
  std::uint32_t Run() {
    CurrentDirectory here(root.Join("patch"));
    return ApplyPatch(gameDirectory.c_str(), state);
  }

  std::string Message() const {
    char text[kMessageSize];
    state.message.CopyTo(text);
    return text;
  }
  float ProgressValue() const { return state.progress.load(); }
  std::int32_t Status() const { return state.status.load(); }

  TempDir root;
  std::string gameDirectory = root.Join("game");
  ProgressState state;
};

}  // namespace halvint::test
