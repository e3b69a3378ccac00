#include "patch/run_log/run_log_file.h"

#include <algorithm>
#include <vector>

#include "patch/receipt/receipt_store.h"
#include "patch/run_log/run_log_entry.h"
#include "patch/temporary_name.h"
#include "platform/owned_file.h"
#include "platform/path_text.h"

namespace halvint {
namespace {



// The folder and those above it that are missing, made one by one.
bool MakeFolders(const std::string& folder, FileSystem& files) {
  if (folder.empty() || files.Exists(folder.c_str())) return !folder.empty();
  const std::string parent = FolderOf(folder, files.PathCharacters());
  if (!parent.empty() && parent != folder && !MakeFolders(parent, files)) return false;
  return files.CreateFolder(folder.c_str()) || files.Exists(folder.c_str());
}

// The log's new contents under a name of their own beside it, renamed over it.
bool Replace(const std::string& path, const std::string& contents, FileSystem& files) {
  const std::string folder = FolderOf(path, files.PathCharacters());
  TemporaryNamer namer;
  char name[kTemporaryNameLength + 1];
  namer.Next(name);
  const std::string temporary = JoinPath(folder, name);
  OwnedFile file(files, files.CreateNewFile(temporary.c_str()));
  if (file.get() == kInvalidFileHandle) return false;
  const bool written = file.WriteAll(contents.data(), contents.size()) && files.Flush(file.get());
  file.Close();
  if (!written || !files.RenameFile(temporary.c_str(), path.c_str(), false)) {
    files.RemoveFile(temporary.c_str());
    return false;
  }
  return files.FlushFolder(folder.c_str());
}

}  // namespace

std::string GameRunLogPath(const std::string& gameDirectory) {
  return JoinPath(JoinPath(gameDirectory, kReceiptFolderName), kRunLogName);
}

std::string FallbackRunLogPath(const std::string& ownFolder) {
  return ownFolder.empty() ? std::string() : JoinPath(ownFolder, kRunLogName);
}

std::string NewestRuns(const std::string& log, std::int64_t limit) {
  // Where each entry begins: at a line that starts with the mark.
  std::vector<std::size_t> starts;
  const std::string mark = kRunLogEntryMark;
  for (std::size_t at = 0; at < log.size();) {
    if (log.compare(at, mark.size(), mark) == 0) starts.push_back(at);
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (starts.empty()) return std::string();
  std::size_t keepFrom = starts.back();
  for (std::size_t i = starts.size() - 1; i-- > 0;) {
    if (static_cast<std::int64_t>(log.size() - starts[i]) >= limit) break;
    keepFrom = starts[i];
  }
  return log.substr(keepFrom);
}

// A log is read whole into memory: one of 2 GiB or more, which no trim of
// this program leaves, is not this program's to read or write.
constexpr std::int64_t kLargestLog = (std::int64_t{1} << 31) - 1;

bool ReadRunLog(const std::string& path, std::string* text, FileSystem& files) {
  OwnedFile file(files, files.OpenSharedRead(path.c_str()));
  if (file.get() == kInvalidFileHandle) return false;
  const std::int64_t size = files.FileSize(file.get());
  if (size < 0 || size > kLargestLog) return false;
  text->assign(static_cast<std::size_t>(size), '\0');
  std::uint32_t got = 0;
  if (size > 0 && (!files.ReadAt(file.get(), 0, &(*text)[0], static_cast<std::uint32_t>(size), &got) || got != size))
    return false;
  return true;
}

bool AppendToRunLog(const std::string& path, const std::string& entry, FileSystem& files, std::int64_t limit) {
  std::int64_t size = -1;
  {
    FileHandle opened = files.OpenExclusiveReadWrite(path.c_str());
    if (opened == kInvalidFileHandle && !files.Exists(path.c_str())) opened = files.CreateNewFile(path.c_str());
    OwnedFile file(files, opened);
    if (file.get() == kInvalidFileHandle) return false;
    size = files.FileSize(file.get());
    if (size < 0 || size + static_cast<std::int64_t>(entry.size()) + 1 > kLargestLog) return false;
    // An entry cut short by a failed write ends in the middle of a line:
    // the new one still begins on a line of its own.
    std::string bytes = entry;
    char last = '\n';
    std::uint32_t got = 0;
    if (size > 0 && (!files.ReadAt(file.get(), size - 1, &last, 1, &got) || got != 1))
      return false;
    if (last != '\n') bytes.insert(bytes.begin(), '\n');
    if (files.Seek(file.get(), size) != size) return false;
    // Put down whole before the trim so that nothing can take the new run.
    if (!file.WriteAll(bytes.data(), bytes.size()) || !files.Flush(file.get())) return false;
    size += static_cast<std::int64_t>(bytes.size());
  }
  if (size < limit) return true;
  std::string log;
  if (ReadRunLog(path, &log, files)) Replace(path, NewestRuns(log, limit), files);
  return true;
}

std::string AppendRunLogEntry(const std::string& gameDirectory, const std::string& ownFolder,
                              const std::string& entry, FileSystem& files) {
  // The receipts' folder, made and hidden as the receipts make it.
  ReceiptStore store(gameDirectory, files);
  const std::string inGame = GameRunLogPath(gameDirectory);
  if (!gameDirectory.empty() && store.Prepare() && AppendToRunLog(inGame, entry, files)) return inGame;
  const std::string fallback = FallbackRunLogPath(ownFolder);
  if (!fallback.empty() && MakeFolders(ownFolder, files) && AppendToRunLog(fallback, entry, files)) return fallback;
  return std::string();
}

}  // namespace halvint
