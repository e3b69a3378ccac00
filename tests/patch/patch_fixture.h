// A game folder with an update directory and archive, a patch folder that is
// the current directory while the patch runs, and a private progress state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patch/patch_worker.h"
#include "patch/progress_state.h"
#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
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

// "游戏资源文件超出2GB上限，无法完成更新!"
constexpr char kTextArchiveTooLarge[] =
    "\xd3\xce\xcf\xb7\xd7\xca\xd4\xb4\xce\xc4\xbc\xfe\xb3\xac\xb3\xf6\x32\x47\x42\xc9\xcf\xcf\xde\xa3\xac"
    "\xce\xde\xb7\xa8\xcd\xea\xb3\xc9\xb8\xfc\xd0\xc2\x21";
// "补丁数据文件读取失败("
constexpr char kTextPatchUnreadablePrefix[] =
    "\xb2\xb9\xb6\xa1\xca\xfd\xbe\xdd\xce\xc4\xbc\xfe\xb6\xc1\xc8\xa1\xca\xa7\xb0\xdc\x28";
// "游戏文件更新失败(" and "，请确认游戏是否关闭!"
constexpr char kTextGameFilesPrefix[] = "\xd3\xce\xcf\xb7\xce\xc4\xbc\xfe\xb8\xfc\xd0\xc2\xca\xa7\xb0\xdc\x28";
constexpr char kTextGameFilesSuffix[] =
    "\x29\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd3\xce\xcf\xb7\xca\xc7\xb7\xf1\xb9\xd8\xb1\xd5\x21";

// A path in a text is written with the platform's one separator.
inline std::string NativeSeparators(std::string path) {
  for (char& c : path)
#ifdef _WIN32
    if (c == '/') c = '\\';
#else
    if (c == '\\') c = '/';
#endif
  return path;
}

// "请确认游戏是否关闭，游戏资源文件打开失败(" + archive path + ")".
inline std::string NotOpenedText(const std::string& archivePath) {
  return HALVINT_TEXT_NOT_OPENED_PREFIX + NativeSeparators(archivePath) + ")";
}
// "补丁数据文件读取失败(" + patch record file path + ")".
inline std::string PatchUnreadableText(const std::string& patchFile) {
  return kTextPatchUnreadablePrefix + NativeSeparators(patchFile) + ")";
}
// "游戏文件更新失败(" + destination + ")，请确认游戏是否关闭!".
inline std::string GameFilesFailedText(const std::string& destination) {
  return kTextGameFilesPrefix + NativeSeparators(destination) + kTextGameFilesSuffix;
}
// "磁盘空间不足(" + game directory + ")，无法完成更新!".
inline std::string NotEnoughSpaceText(const std::string& gameDirectory) {
  return "\xb4\xc5\xc5\xcc\xbf\xd5\xbc\xe4\xb2\xbb\xd7\xe3\x28" + NativeSeparators(gameDirectory) +
         "\x29\xa3\xac\xce\xde\xb7\xa8\xcd\xea\xb3\xc9\xb8\xfc\xd0\xc2\x21";
}
// "没有权限写入游戏目录(" + file or folder + ")，请以管理员身份运行补丁程序!".
inline std::string AccessDeniedText(const std::string& refused) {
  return "\xc3\xbb\xd3\xd0\xc8\xa8\xcf\xde\xd0\xb4\xc8\xeb\xd3\xce\xcf\xb7\xc4\xbf\xc2\xbc\x28" +
         NativeSeparators(refused) +
         "\x29\xa3\xac\xc7\xeb\xd2\xd4\xb9\xdc\xc0\xed\xd4\xb1\xc9\xed\xb7\xdd\xd4\xcb\xd0\xd0\xb2\xb9"
         "\xb6\xa1\xb3\xcc\xd0\xf2\x21";
}
// "未找到补丁文件，请将补丁完整解压后再运行!"
constexpr char kTextNothingToPatch[] =
    "\xce\xb4\xd5\xd2\xb5\xbd\xb2\xb9\xb6\xa1\xce\xc4\xbc\xfe\xa3\xac\xc7\xeb\xbd\xab\xb2\xb9\xb6\xa1"
    "\xcd\xea\xd5\xfb\xbd\xe2\xd1\xb9\xba\xf3\xd4\xd9\xd4\xcb\xd0\xd0\x21";
// "补丁文件不完整或已损坏(" file ")，请重新下载补丁!"
inline std::string PatchIncompleteText(const std::string& file) {
  return "\xb2\xb9\xb6\xa1\xce\xc4\xbc\xfe\xb2\xbb\xcd\xea\xd5\xfb\xbb\xf2\xd2\xd1\xcb\xf0\xbb\xb5(" + NativeSeparators(file) +
         ")\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xcf\xc2\xd4\xd8\xb2\xb9\xb6\xa1!";
}
// "此补丁不适用于当前游戏版本，请先安装版本" label "的补丁!"; the label as it stands.
inline std::string WrongBaseText(const std::string& label) {
  return "\xb4\xcb\xb2\xb9\xb6\xa1\xb2\xbb\xca\xca\xd3\xc3\xd3\xda\xb5\xb1\xc7\xb0\xd3\xce\xcf\xb7\xb0\xe6\xb1\xbe\xa3\xac"
         "\xc7\xeb\xcf\xc8\xb0\xb2\xd7\xb0\xb0\xe6\xb1\xbe" + label + "\xb5\xc4\xb2\xb9\xb6\xa1!";
}
// "此补丁不适用于当前游戏版本，请先安装之前的补丁!"
constexpr char kTextWrongBaseUnlabelled[] =
    "\xb4\xcb\xb2\xb9\xb6\xa1\xb2\xbb\xca\xca\xd3\xc3\xd3\xda\xb5\xb1\xc7\xb0\xd3\xce\xcf\xb7\xb0\xe6\xb1\xbe\xa3\xac"
    "\xc7\xeb\xcf\xc8\xb0\xb2\xd7\xb0\xd6\xae\xc7\xb0\xb5\xc4\xb2\xb9\xb6\xa1!";
// Whether a text is one of the two that name a path, whatever the path.
inline bool NamesAPath(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A record of key n whose data bytes are all n.
inline RecordShape Numbered(std::uint8_t n, std::uint32_t length = 5) { return RecordShape{Key(n), length, n}; }

// The game of the outcome tests: keys 2 and 4.
inline const ArchiveShape& OldArchive() {
  static const ArchiveShape shape = [] {
    ArchiveShape s;
    s.records = {Numbered(2), Numbered(4)};
    return s;
  }();
  return shape;
}
// OldArchive once the patch of WriteGameAndPatch is merged: keys 1 and 3 added.
inline Bytes MergedArchive() {
  ArchiveShape s = OldArchive();
  s.records.push_back(Numbered(1, 9));
  s.records.push_back(Numbered(3, 7));
  return BuildArchive(s);
}

// Forwards to the native file system, logs what a run asks of it, and can
// make chosen archive writes or patch reads go wrong.
class ProbeFiles : public FileSystemWrapper {
 public:
  // Which file a handle belongs to, by the name the run opened it with.
  enum class Role { kOther, kPatch, kArchive };

  // What goes wrong with a positioning or read of the patch file once the
  // archive is open, that is, while records are read back for the merge.
  enum class PatchFault { kNone, kSeekFails, kReadFails, kShortRead, kBadMagic };

  ProbeFiles() : FileSystemWrapper(NativeFiles()) {}

  FileHandle OpenExclusiveRead(const char* path) override {
    if (refuseOpen && refuseOpen(path)) return Opened(path, kInvalidFileHandle);
    return Opened(path, target_.OpenExclusiveRead(path));
  }
  FileHandle OpenExclusiveReadWrite(const char* path) override {
    if (refuseOpen && refuseOpen(path)) return Opened(path, kInvalidFileHandle);
    return Opened(path, target_.OpenExclusiveReadWrite(path));
  }
  bool Flush(FileHandle h) override {
    if (RoleOf(h) == Role::kArchive && failFlushAfterCut && cut_) return false;
    return target_.Flush(h);
  }
  bool SetFileEnd(FileHandle h, std::int64_t length) override {
    if (RoleOf(h) == Role::kArchive && archiveGrown_) {
      cut_ = true;
      if (failCutOfTheTail) return false;
    }
    return target_.SetFileEnd(h, length);
  }
  void Close(FileHandle h) override {
    Log(std::string("close ") + RoleName(RoleOf(h)));
    if (onClose) onClose(RoleOf(h));
    roles_.erase(h);
    target_.Close(h);
  }
  std::int64_t Seek(FileHandle h, std::int64_t offset) override {
    if (onArchiveSeek && RoleOf(h) == Role::kArchive) onArchiveSeek(offset);
    if (MergeCall(h, seeks_)) {
      if (onPatchSeek) onPatchSeek(offset);
      if (TakePatchFault(seeks_, PatchFault::kSeekFails)) return -1;
    }
    return target_.Seek(h, offset);
  }
  std::int64_t CacheRoom() override { return cacheRoom; }
  bool Read(FileHandle h, void* b, std::uint32_t n, std::uint32_t* t) override {
    if (!archiveOpened_ && RoleOf(h) == Role::kPatch && ++scanReads_ == failScanRead) {
      *t = 0;
      return false;
    }
    if (!MergeCall(h, reads_)) return target_.Read(h, b, n, t);
    if (onPatchRead) onPatchRead(n);
    if (TakePatchFault(reads_, PatchFault::kReadFails)) {
      *t = 0;
      return false;
    }
    if (TakePatchFault(reads_, PatchFault::kShortRead)) return target_.Read(h, b, n - 1, t);
    bool corrupt = TakePatchFault(reads_, PatchFault::kBadMagic);
    bool ok = target_.Read(h, b, n, t);
    if (corrupt && *t > 0) static_cast<std::uint8_t*>(b)[0] ^= 0xFF;
    return ok;
  }
  bool Write(FileHandle h, const void* b, std::uint32_t n, std::uint32_t* t) override {
    if (RoleOf(h) == Role::kArchive) {
      archiveGrown_ = true;
      if (onArchiveWrite) onArchiveWrite(n);
      WriteFault fault = archiveWriteFault ? archiveWriteFault(static_cast<const std::uint8_t*>(b), n)
                                           : WriteFault::kNone;
      if (fault == WriteFault::kShort) return target_.Write(h, b, n / 2, t);
      if (fault == WriteFault::kFail) {
        *t = 0;
        return false;
      }
    }
    return target_.Write(h, b, n, t);
  }
  bool DuplicateFile(const char* from, const char* to, bool failIfExists) override {
    Log(std::string(failIfExists ? "copy-new " : "copy ") + from + " -> " + to);
    if (onCopy) onCopy(from, to);
    if (copyFails && copyFails(from)) return false;
    return target_.DuplicateFile(from, to, failIfExists);
  }
  bool RenameFile(const char* from, const char* to, bool failIfExists) override {
    Log(std::string(failIfExists ? "rename-new " : "rename ") + from + " -> " + to);
    return target_.RenameFile(from, to, failIfExists);
  }
  FindHandle FindFirst(const char* pattern, DirectoryEntry* e) override {
    Log(std::string("find ") + pattern);
    return target_.FindFirst(pattern, e);
  }

  // Every call logged, in order: "open <role> <path>", "close <role>",
  // "copy <from> -> <to>", "copy-new <from> -> <to>", "rename <from> -> <to>",
  // "rename-new <from> -> <to>", "find <pattern>".
  std::vector<std::string> log;
  // Decides for each write to the archive whether it fails, or takes half of
  // what it is given and reports success.
  enum class WriteFault { kNone, kFail, kShort };
  std::function<WriteFault(const std::uint8_t* bytes, std::uint32_t size)> archiveWriteFault;
  PatchFault patchFault = PatchFault::kNone;
  int patchFaultAt = 1;  // the seek or read of the merge, counted from 1, that meets it
  std::function<void(std::uint32_t size)> onArchiveWrite;
  // Each read of the patch file while records are read back for the merge,
  // and where each begins.
  std::function<void(std::uint32_t size)> onPatchRead;
  std::function<void(std::int64_t offset)> onPatchSeek;
  std::function<void(std::int64_t offset)> onArchiveSeek;
  // What the cache can keep for the run; -1, unknown, unless a test makes it small.
  std::int64_t cacheRoom = -1;
  std::function<void(const char* from, const char* to)> onCopy;
  std::function<void(Role role)> onClose;
  // Opens of a path for which this is true fail, as for a file held elsewhere.
  std::function<bool(const char* path)> refuseOpen;
  // Copies from a source for which this is true fail, as on a full disk.
  std::function<bool(const char* from)> copyFails;
  // The read of the patch file, counted from 1 before the archive is opened, that fails.
  int failScanRead = 0;
  // Once the archive has been written to: its cut fails, or every flush behind the cut.
  bool failCutOfTheTail = false;
  bool failFlushAfterCut = false;
  // Handles opened and not yet closed.
  std::size_t OpenHandles() const { return roles_.size(); }

 private:
  static const char* RoleName(Role r) {
    return r == Role::kPatch ? "patch" : r == Role::kArchive ? "archive" : "other";
  }
  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  FileHandle Opened(const char* path, FileHandle h) {
    std::string p(path);
    Role role = EndsWith(p, "Data.tmp") ? Role::kPatch : EndsWith(p, "Data.zrk") ? Role::kArchive : Role::kOther;
    Log(std::string("open ") + RoleName(role) + " " + p);
    if (h != kInvalidFileHandle) {
      roles_[h] = role;
      if (role == Role::kArchive) archiveOpened_ = true;
    }
    return h;
  }
  Role RoleOf(FileHandle h) const {
    auto it = roles_.find(h);
    return it == roles_.end() ? Role::kOther : it->second;
  }
  // Counts a call on the patch file made during the merge.
  bool MergeCall(FileHandle h, int& counter) {
    if (!archiveOpened_ || RoleOf(h) != Role::kPatch) return false;
    ++counter;
    return true;
  }
  bool TakePatchFault(int counter, PatchFault fault) {
    if (patchFault != fault || counter != patchFaultAt) return false;
    patchFault = PatchFault::kNone;
    return true;
  }
  void Log(const std::string& line) { log.push_back(line); }

  std::map<FileHandle, Role> roles_;
  bool archiveOpened_ = false;
  int seeks_ = 0;
  int reads_ = 0;
  int scanReads_ = 0;
  bool archiveGrown_ = false;
  bool cut_ = false;
};

class PatchFolders : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(root.MakeDir("game/New/Data"));
    ASSERT_TRUE(root.MakeDir("patch"));
  }

  std::string GamePath(const std::string& relative) const { return root.Join("game/" + relative); }
  std::string PatchPath(const std::string& relative) const { return root.Join("patch/" + relative); }
  std::string ArchivePath() const { return GamePath("New/Data/Data.zrk"); }
  // How the worker names the archive: the game directory, then fixed backslashes.
  std::string ArchiveName() const { return gameDirectory + "\\New\\Data\\Data.zrk"; }

  // The game of OldArchive with an old loose.txt; the patch brings keys 3, 1
  // and 4, a new loose.txt and other.txt.
  void WriteGameAndPatch() {
    WriteArchive(OldArchive());
    WritePatch({Numbered(3, 7), Numbered(1, 9), Numbered(4, 2)});
    ASSERT_TRUE(WriteFileBytes(PatchPath("loose.txt"), Bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(WriteFileBytes(PatchPath("other.txt"), Bytes{'o'}));
    ASSERT_TRUE(WriteFileBytes(GamePath("New/loose.txt"), Bytes{'o', 'l', 'd'}));
  }

  void WriteArchive(const ArchiveShape& shape) { ASSERT_TRUE(WriteFileBytes(ArchivePath(), BuildArchive(shape))); }
  void WritePatch(const std::vector<RecordShape>& records) {
    Bytes b;
    for (const RecordShape& r : records) PutRecord(b, r);
    ASSERT_TRUE(WriteFileBytes(PatchPath("Data.tmp"), b));
  }

  // Runs the whole patch from the patch folder, through the probe.
  std::uint32_t Run() {
    CurrentDirectory here(root.Join("patch"));
    outcome = ApplyPatch(gameDirectory.c_str(), state, files).outcome;
    return static_cast<std::uint32_t>(StatusOf(outcome));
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
  RunOutcome outcome;  // of the last Run
  ProbeFiles files;
};

// A second set of folders inside one test.
struct SpareFolders : PatchFolders {
  void TestBody() override {}
};

}  // namespace halvint::test
