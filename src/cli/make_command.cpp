// make: a patch folder from an old and a new game, or the list of what such a
// patch could not deliver. Nothing is written while anything is refused, and
// the folder appears whole or not at all: it is built under another name
// beside its place and renamed into it at the end.
#include <set>
#include <string>
#include <utility>

#include "archive/archive_file.h"
#include "cli/host.h"
#include "cli/json_output.h"
#include "cli/record_text.h"
#include "cli/text_encoding.h"
#include "cli/tool.h"
#include "patch/archive_diff.h"
#include "patch/game_paths.h"
#include "patch/merge_plan.h"
#include "patch/patch_stream.h"
#include "patch/game_diff.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint::cli {
namespace {

struct Game {
  Game(const char* gameLabel, std::string gameDirectory, FileSystem& disk)
      : label(gameLabel), directory(std::move(gameDirectory)), archive(disk) {}
  const char* label;  // "old" or "new"
  std::string directory;
  std::string archivePath;
  ArchiveFile archive;
  GamePaths paths{};
};

// Where a fixed copy of the given name lies in a game.
std::string FixedTarget(const Game& game, const std::string& name) {
  for (int i = 0; i < kFixedCopyCount; ++i)
    if (name == kFixedCopies[i].targetName) return game.paths.fixedTargets[i];
  return std::string();
}

bool Refuse(Console& console, const std::string& why) {
  console.err << "halvint: " << why << "\n";
  return false;
}

bool OpenGame(Game& game, Console& console) {
  if (!IsDirectory(game.directory))
    return Refuse(console, std::string("the ") + game.label + " game folder " + DisplayPath(game.directory) +
                               " does not exist");
  game.paths = BuildGamePaths(game.directory.c_str());
  if (!GamePaths::Has(game.paths.archive))
    return Refuse(console, std::string("the ") + game.label + " game folder's path is too long");
  const char* archive = game.paths.archive;
  game.archivePath = archive;
  bool opened = false;
  ArchiveDiagnosis diagnosis;
  console.err << HeldFileNote(archive, DisplayPath(archive));
  if (game.archive.OpenReadOnly(archive, opened, &diagnosis)) return true;
  if (!opened)
    return Refuse(console, std::string("cannot open the ") + game.label + " game's archive " + DisplayPath(archive) +
                               ": " + OpenFailureReason(archive, false));
  return Refuse(console, std::string("the ") + game.label + " game's archive " + DisplayPath(archive) +
                             " is not valid: " + diagnosis.failure);
}

bool FolderIsEmpty(FileSystem& disk, const std::string& folder) {
  DirectoryEntry entry;
  FindHandle search = disk.FindFirst((folder + "\\*").c_str(), &entry);
  if (search == kInvalidFindHandle) return false;
  bool empty = true;
  do {
    std::string name = entry.name;
    if (name != "." && name != "..") empty = false;
  } while (empty && disk.FindNext(search, &entry));
  disk.FindClose(search);
  return empty;
}

// Where the patch goes: absent or an empty folder, in a folder that exists,
// inside neither game. *resolved gets its absolute path.
bool CheckPatchFolder(FileSystem& disk, const CommandLine& line, Console& console, std::string* resolved) {
  const std::string& out = line.patchOut;
  *resolved = ResolvedPath(out);
  if (resolved->empty()) return Refuse(console, "the folder that is to hold " + DisplayPath(out) + " does not exist");
  for (const std::string* game : {&line.fromGame, &line.toGame}) {
    std::string base = ResolvedPath(*game);
    if (IsSameOrBelow(*resolved, base))
      return Refuse(console, "the patch folder " + DisplayPath(out) + " lies inside the game folder " +
                                 DisplayPath(*game));
  }
  if (disk.Exists(out.c_str())) {
    if (!IsDirectory(out)) return Refuse(console, DisplayPath(out) + " exists and is no folder");
    if (!FolderIsEmpty(disk, out)) return Refuse(console, "the patch folder " + DisplayPath(out) + " is not empty");
  }
  return true;
}

struct Growth {
  std::int64_t before = -1;
  std::int64_t after = -1;
  bool pastLimit = false;  // the merge would pass 2 GiB and never be committed
};

// What the old game's archive becomes once a complete merge of the records
// is committed, as the worker's merge leaves it. Told before anything is
// written; a patch that is written is held against the merge apply plans
// with it.
Growth PlayerGrowth(const ArchiveFile& old, const ArchiveDiff& records) {
  Growth growth;
  MergeSizes sizes = SizesOfMerge(old, records.addedBytes);
  growth.before = sizes.before;
  growth.after = growth.before;
  if (records.added.empty() || growth.before < 0) return growth;
  growth.pastLimit = !sizes.fits;
  growth.after = growth.pastLimit ? -1 : sizes.after;
  return growth;
}

void RemoveTree(FileSystem& disk, const std::string& folder) {
  DirectoryEntry entry;
  FindHandle search = disk.FindFirst((folder + "\\*").c_str(), &entry);
  if (search != kInvalidFindHandle) {
    do {
      std::string name = entry.name;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (entry.attributes & kAttributeDirectory)
        RemoveTree(disk, path);
      else
        disk.RemoveFile(path.c_str());
    } while (disk.FindNext(search, &entry));
    disk.FindClose(search);
  }
  RemoveFolder(folder);
}

// Copies a file into the patch and clears its marks, so that the patch's
// walk, which takes only files marked archive or normal, finds it.
bool CopyInto(FileSystem& disk, const std::string& from, const std::string& to) {
  return disk.DuplicateFile(from.c_str(), to.c_str(), true) && disk.SetAttributesNormal(to.c_str());
}

bool WriteRecords(const Game& fresh, const ArchiveDiff& records, const std::string& path, std::string* failure) {
  FileSystem& disk = fresh.archive.files;
  if (!CreateEmptyFile(path)) {
    *failure = "cannot create " + DisplayPath(path);
    return false;
  }
  FileHandle out = disk.OpenExclusiveReadWrite(path.c_str());
  if (out == kInvalidFileHandle) {
    *failure = "cannot open " + DisplayPath(path) + " for writing";
    return false;
  }
  bool ok = CopyRecords(fresh.archive, records.added, out, failure);
  if (ok && !disk.Flush(out)) {
    *failure = "cannot write " + DisplayPath(path) + " to the disk";
    ok = false;
  }
  disk.Close(out);
  return ok;
}

// The merge apply will plan with the written records against the old
// game's archive: every record appended, none past the limit. Its end is
// the archive's new end, which *growth takes.
bool CheckMerge(const Game& old, const ArchiveDiff& records, const std::string& folder, Growth* growth,
                std::string* failure) {
  if (records.added.empty()) return true;
  ScopedCurrentDirectory inPatch;
  std::string reason;
  if (!inPatch.Enter(folder, &reason)) {
    *failure = "cannot enter " + DisplayPath(folder) + ": " + reason;
    return false;
  }
  PatchStream patch;
  if (!patch.Open(old.archive.files)) {
    *failure = "the written Data.tmp cannot be read back";
    return false;
  }
  try {
    MergePlan plan = PlanMerge(patch, old.archive);
    if (plan.stop != MergeStop::kNone || !plan.fitsLimit || plan.appended != records.added.size()) {
      *failure = "the written Data.tmp would not merge into the old game's archive as planned";
      return false;
    }
    growth->after = plan.sizes.after;
  } catch (const std::bad_alloc&) {
    *failure = "out of memory while checking the written Data.tmp";
    return false;
  }
  return true;
}

// Writes the patch into a new folder; false with *failure set.
bool WritePatch(const CommandLine& line, const Game& fresh, const ArchiveDiff& records, const GameFilesDiff& files,
                const std::string& folder, std::string* failure) {
  FileSystem& disk = fresh.archive.files;
  if (!MakeFolder(folder)) {
    *failure = "cannot create " + DisplayPath(folder);
    return false;
  }
  std::set<std::string> made;
  for (const LooseFileChange& file : files.looseFiles) {
    // The folders on the way, each made once.
    for (const char* cut = FirstSeparator(file.path.c_str()); cut != nullptr; cut = FirstSeparator(cut + 1)) {
      std::string sub = file.path.substr(0, static_cast<std::size_t>(cut - file.path.c_str()));
      if (made.insert(sub).second && !MakeFolder(folder + "\\" + sub)) {
        *failure = "cannot create " + DisplayPath(folder + "\\" + sub);
        return false;
      }
    }
    if (!CopyInto(disk, fresh.paths.updateDirectory + file.path, folder + "\\" + file.path)) {
      *failure = "cannot copy New\\" + file.path + " into the patch";
      return false;
    }
  }
  for (const std::string& name : files.fixedCopies) {
    if (!CopyInto(disk, FixedTarget(fresh, name), folder + "\\" + name)) {
      *failure = "cannot copy " + name + " into the patch";
      return false;
    }
  }
  if (!line.installer.empty() && !CopyInto(disk, line.installer, folder + "\\Halvint.exe")) {
    *failure = "cannot copy " + DisplayPath(line.installer) + " into the patch";
    return false;
  }
  if (!records.added.empty() && !WriteRecords(fresh, records, folder + "\\Data.tmp", failure)) return false;
  return true;
}

Json Report(const CommandLine& line, const ArchiveDiff& records, const GameFilesDiff& files, const Growth& growth) {
  Json report;
  report["oldGame"] = PathToUtf8(DisplayPath(line.fromGame));
  report["newGame"] = PathToUtf8(DisplayPath(line.toGame));
  report["patchFolder"] = PathToUtf8(DisplayPath(line.patchOut));
  report["recordsAdded"] = records.added.size();
  report["recordBytes"] = records.addedBytes;
  Json list = Json::array();
  std::int64_t offset = 0;
  // Only where it is printed: a list of every record costs far more memory
  // than the records' index.
  if (line.json)
    for (const AddedRecord& r : records.added) {
      list.push_back({{"key", KeyToHex(r.key)}, {"length", r.length}, {"offset", offset}});
      offset += RecordSize(r.length);
    }
  report["records"] = std::move(list);
  list = Json::array();
  for (const LooseFileChange& f : files.looseFiles)
    list.push_back({{"path", PathToUtf8(DisplayPath("New\\" + f.path))},
                    {"action", f.replaces ? "replace" : "new"},
                    {"bytes", f.bytes}});
  report["files"] = std::move(list);
  list = Json::array();
  for (const std::string& name : files.fixedCopies) list.push_back(name);
  if (!line.installer.empty()) list.push_back("Halvint.exe");
  report["fixedCopies"] = std::move(list);
  list = Json::array();
  for (const RecordConflict& c : records.conflicts)
    list.push_back({{"key", KeyToHex(c.key)}, {"oldLength", c.oldLength}, {"newLength", c.newLength}});
  report["conflicts"] = std::move(list);
  list = Json::array();
  for (const UndeliverableFile& u : files.undeliverable)
    list.push_back({{"path", PathToUtf8(DisplayPath(u.path))}, {"reason", DescribeUndeliverable(u.kind)}});
  report["undeliverable"] = std::move(list);
  list = Json::array();
  for (const std::string& path : files.removedFiles) list.push_back(PathToUtf8(DisplayPath(path)));
  report["removedFiles"] = std::move(list);
  report["removedKeys"] = records.removedKeys;
  report["unchangedKeys"] = records.sameKeys;
  report["archiveSizeBefore"] = growth.before;
  if (growth.after < 0)
    report["archiveSizeAfter"] = nullptr;
  else
    report["archiveSizeAfter"] = growth.after;
  if (growth.after < 0 || growth.before < 0)
    report["archiveGrowth"] = nullptr;
  else
    report["archiveGrowth"] = growth.after - growth.before;
  report["archiveTooLarge"] = growth.pastLimit;
  return report;
}

void PrintSummary(Console& console, const Json& report, const ArchiveDiff& records, const GameFilesDiff& files,
                  const Growth& growth, const CommandLine& line) {
  std::ostream& out = console.out;
  std::size_t replaced = 0;
  for (const LooseFileChange& f : files.looseFiles) replaced += f.replaces;
  std::string fixed;
  for (const auto& name : report["fixedCopies"]) fixed += (fixed.empty() ? "" : ", ") + name.get<std::string>();
  out << "old game:             " << DisplayPath(line.fromGame) << "\n"
      << "new game:             " << DisplayPath(line.toGame) << "\n"
      << "patch folder:         " << DisplayPath(line.patchOut) << "\n"
      << "records added:        " << records.added.size() << " (" << records.addedBytes
      << " bytes with their headers)\n"
      << "loose files:          " << files.looseFiles.size() << " (" << files.looseFiles.size() - replaced
      << " new, " << replaced << " replacing the old game's)\n"
      << "fixed copies:         " << (fixed.empty() ? "none" : fixed) << "\n"
      << "conflicts:            " << records.conflicts.size() << "\n"
      << "undeliverable files:  " << files.undeliverable.size() << "\n"
      << "removed files:        " << files.removedFiles.size() << " (a patch deletes nothing)\n"
      << "removed keys:         " << records.removedKeys << " (a patch deletes nothing)\n";
  if (growth.pastLimit)
    out << "archive growth:       none: the old archive would pass 2 GiB, so apply would commit none of the records\n";
  else
    out << "archive growth:       " << growth.after - growth.before << " bytes (" << growth.before << " to "
        << growth.after << ")\n";
  for (const LooseFileChange& f : files.looseFiles)
    out << (f.replaces ? "  replace  " : "  new      ") << DisplayPath("New\\" + f.path) << "\n";
  for (const RecordConflict& c : records.conflicts)
    out << "  conflict " << KeyToHex(c.key) << ": old record " << c.oldLength << " bytes, new record "
        << c.newLength << " bytes; the player's archive keeps the old record\n";
  for (const UndeliverableFile& u : files.undeliverable)
    out << "  undeliverable " << DisplayPath(u.path) << ": " << DescribeUndeliverable(u.kind) << "\n";
  for (const std::string& path : files.removedFiles)
    out << "  not removed " << DisplayPath(path) << ": the new game lacks it\n";
  out.flush();
}

}  // namespace

int RunMake(const CommandLine& line, Console& console, const GameLocation&) {
  // Both games are read beside whoever has their files open: a running game
  // keeps its archive open. The patch it writes is its own.
  SharedReadFiles disk(Files());
  if (!line.installer.empty() && (!disk.Exists(line.installer.c_str()) || IsDirectory(line.installer))) {
    Refuse(console, "the installer " + DisplayPath(line.installer) + " is not a file");
    return kExitFailure;
  }
  std::string from = ResolvedPath(line.fromGame);
  if (!from.empty() && ComparableFileName(from) == ComparableFileName(ResolvedPath(line.toGame))) {
    Refuse(console, "the old and the new game are the same folder");
    return kExitFailure;
  }
  std::string target;
  if (!CheckPatchFolder(disk, line, console, &target)) return kExitFailure;
  Game old("old", line.fromGame, disk);
  Game fresh("new", line.toGame, disk);
  if (!OpenGame(old, console) || !OpenGame(fresh, console)) return kExitFailure;

  ArchiveDiff records;
  if (!DiffArchives(old.archive, fresh.archive, &records)) {
    Refuse(console, "cannot compare the archives: " + records.failure);
    return kExitFailure;
  }
  GameFilesDiff files;
  if (!DiffGameFiles(disk, old.directory, fresh.directory, &files)) {
    Refuse(console, "cannot compare the games' files: " + files.failure);
    return kExitFailure;
  }
  Growth growth = PlayerGrowth(old.archive, records);

  std::size_t refused = records.conflicts.size() + files.undeliverable.size();
  // A merge that cannot be committed delivers nothing: no flag makes that a patch.
  bool write = !growth.pastLimit && (refused == 0 || line.allowConflicts);
  std::string failure;
  if (write) {
    std::string partial = target + ".halvint-partial-" + std::to_string(ProcessId());
    if (!WritePatch(line, fresh, records, files, partial, &failure) ||
        !CheckMerge(old, records, partial, &growth, &failure) || !RenameFolder(partial, target)) {
      if (failure.empty()) failure = "cannot move the finished patch to " + DisplayPath(line.patchOut);
      RemoveTree(disk, partial);
    }
  }
  old.archive.Close();
  fresh.archive.Close();
  bool written = write && failure.empty();
  int code = written ? kExitSuccess : kExitFailure;
  Json report = Report(line, records, files, growth);
  report["written"] = written;
  report["exitCode"] = code;

  if (line.json)
    PrintJson(console.out, report);
  else
    PrintSummary(console, report, records, files, growth, line);
  if (!failure.empty()) {
    console.err << "halvint: " << failure << "; nothing was written\n";
  } else if (growth.pastLimit) {
    console.err << "halvint: the old game's archive would pass 2 GiB with these records; nothing was written\n";
  } else if (!write) {
    console.err << "halvint: " << refused << " change" << (refused == 1 ? "" : "s")
                << " cannot reach the player; nothing was written (--allow-conflicts writes the patch anyway)\n";
  } else if (!line.json) {
    console.out << "patch written to " << DisplayPath(line.patchOut)
                << (refused ? " (" + std::to_string(refused) + " changes will not reach the player)" : "") << "\n";
  }
  console.out.flush();
  return code;
}

}  // namespace halvint::cli
