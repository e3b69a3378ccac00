// Runs the command-line tool in-process, with its output captured and a
// progress state of its own, and reads archives and patch record files
// independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "sample.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace halvint::test {

// "更新完成!" in code page 936 and in UTF-8.
constexpr char kSuccessGbk[] = "\xb8\xfc\xd0\xc2\xcd\xea\xb3\xc9\x21";
constexpr char kSuccessUtf8[] = "\xe6\x9b\xb4\xe6\x96\xb0\xe5\xae\x8c\xe6\x88\x90\x21";
// "游戏资源文件打开失败!" in code page 936.
constexpr char kArchiveInvalidGbk[] =
    "\xd3\xce\xcf\xb7\xd7\xca\xd4\xb4\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\x21";
// "请确认游戏是否关闭，游戏资源文件打开失败(" in code page 936 and in UTF-8.
constexpr char kNotOpenedPrefixGbk[] =
    "\xc7\xeb\xc8\xb7\xc8\xcf\xd3\xce\xcf\xb7\xca\xc7\xb7\xf1\xb9\xd8\xb1\xd5\xa3\xac\xd3\xce\xcf\xb7\xd7"
    "\xca\xd4\xb4\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\x28";
constexpr char kNotOpenedPrefixUtf8[] =
    "\xe8\xaf\xb7\xe7\xa1\xae\xe8\xae\xa4\xe6\xb8\xb8\xe6\x88\x8f\xe6\x98\xaf\xe5\x90\xa6\xe5\x85\xb3\xe9"
    "\x97\xad\xef\xbc\x8c\xe6\xb8\xb8\xe6\x88\x8f\xe8\xb5\x84\xe6\xba\x90\xe6\x96\x87\xe4\xbb\xb6\xe6\x89"
    "\x93\xe5\xbc\x80\xe5\xa4\xb1\xe8\xb4\xa5\x28";
// "没有权限写入游戏目录(", "磁盘空间不足(" and "未找到补丁文件，请将补丁完整解压后再运行!" in UTF-8.
constexpr char kAccessDeniedPrefixUtf8[] =
    "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x9d\x83\xe9\x99\x90\xe5\x86\x99\xe5\x85\xa5\xe6\xb8\xb8\xe6\x88\x8f\xe7"
    "\x9b\xae\xe5\xbd\x95\x28";
constexpr char kNotEnoughSpacePrefixUtf8[] = "\xe7\xa3\x81\xe7\x9b\x98\xe7\xa9\xba\xe9\x97\xb4\xe4\xb8\x8d\xe8\xb6\xb3\x28";
constexpr char kNothingToPatchUtf8[] =
    "\xe6\x9c\xaa\xe6\x89\xbe\xe5\x88\xb0\xe8\xa1\xa5\xe4\xb8\x81\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x8c\xe8"
    "\xaf\xb7\xe5\xb0\x86\xe8\xa1\xa5\xe4\xb8\x81\xe5\xae\x8c\xe6\x95\xb4\xe8\xa7\xa3\xe5\x8e\x8b\xe5\x90"
    "\x8e\xe5\x86\x8d\xe8\xbf\x90\xe8\xa1\x8c\x21";

// The archive's path below a game directory as the tool shows it: with the
// system's separator ("/" on Linux, where "\\" is none).
inline std::string ShownArchiveBelow(const std::string& game) {
#ifdef _WIN32
  return game + "\\New\\Data\\Data.zrk";
#else
  return game + "/New/Data/Data.zrk";
#endif
}

// The run log below a game directory as the tool names it.
inline std::string ShownRunLogBelow(const std::string& game) {
#ifdef _WIN32
  return game + "\\.halvint\\halvint.log";
#else
  return game + "/.halvint/halvint.log";
#endif
}

// A failed apply or undo ends its standard error with one line naming the
// game's log; fails the test when err does not, and gives what stands before it.
std::string BeforeRunLogLine(const std::string& err, const std::string& game);

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs "halvint args..." in-process; codeset as the terminal's ("" leaves
// the core's texts unchanged), standard error no terminal. Every command
// works on files; the native file system unless given.
ToolRun RunHalvint(FileSystem& files, const std::vector<std::string>& args, const std::string& codeset = "");
ToolRun RunHalvint(const std::vector<std::string>& args, const std::string& codeset = "");

// The sample written into a temporary folder.
struct Sample {
  TempDir dir;
  sample::SampleSummary summary;
  std::string game() const { return summary.gameDirectory; }
  std::string patch() const { return summary.patchFolder; }
  std::string archive() const { return summary.archivePath; }
  std::string patchRecords() const { return summary.patchRecordFile; }
};
// Writes the sample; fails the test when it cannot.
void MakeSample(Sample& sample, const sample::SampleLayout& shape);
// A sample's shape from the numbers the tests vary; the rest as the
// generator has them.
sample::SampleLayout SampleShape(std::uint32_t records, std::uint32_t patchRecords, std::uint32_t overlap,
                               std::uint32_t dataSize, std::uint32_t duplicates, std::uint64_t seed,
                               bool looseFiles = true);

using KeyBytes = std::array<std::uint8_t, 16>;
// A key as the tool prints it: 32 lower-case hex digits.
std::string Hex(const KeyBytes& key);

// A record as it stands in a file: where, its key and all its bytes.
struct RawRecord {
  std::size_t offset;
  KeyBytes key;
  Bytes bytes;  // header and data
};
// Reads records from offset on: count of them, or (count < 0) until a header
// is not valid or not whole. A record whose data is cut short ends the run
// and lands in *truncated (its offset stays SIZE_MAX when there is none).
std::vector<RawRecord> ReadRecords(const Bytes& file, std::size_t offset, long long count,
                                   RawRecord* truncated = nullptr);

// The archive that a complete merge of patch into archive yields: records of
// new keys (the last of equal keys in the patch) in ascending key order
// behind the archive's last record, the file-info block behind them, header
// and record block header updated. The archive's file-info block must lie
// directly behind its records, as in every sample.
Bytes ExpectedMerge(const Bytes& archive, const Bytes& patch);

// Every file below a folder, with its bytes and modification time.
struct FileState {
  Bytes bytes;
  std::filesystem::file_time_type modified;
  bool operator==(const FileState& o) const { return bytes == o.bytes && modified == o.modified; }
};
std::map<std::string, FileState> Snapshot(const std::string& folder);
// Moves every file's modification time back by a day, so that any write
// shows in a later snapshot.
void AgeFiles(const std::string& folder);

}  // namespace halvint::test
