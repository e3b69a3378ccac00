#include "patch/atomic_copy.h"

#include <cstring>
#include <map>
#include <set>

#include "patch/temporary_name.h"
#include "platform/file_system.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"

namespace halvint {
namespace {

// Names tried for one copy before it counts as failed: each is taken only
// when nothing of that name is there.
constexpr int kNameAttempts = 8;

// Where a path's folder ends: the prefix up to and with its last separator.
std::size_t FolderLength(const std::string& path, CharacterRule rule) {
  return halvint::FolderLength(path.c_str(), rule);
}

// Names are compared as Windows does, without regard to the case of ASCII letters.
std::string Folded(const std::string& name, CharacterRule rule) { return FoldAsciiLetters(name, rule); }

// A copy keeps its source's marks; read-only, it could not be deleted.
void Discard(FileSystem& files, const char* path) {
  files.SetAttributesNormal(path);
  files.RemoveFile(path);
}

// Removes what copies cut short by a crash left in a folder: names of the
// temporary shape that the patch does not bring itself.
void SweepLeftovers(FileSystem& files, const std::string& folder, const std::set<std::string>& brought) {
  std::vector<std::string> leftovers;
  DirectoryEntry entry;
  OwnedSearch search(files, (folder + "*").c_str(), &entry);
  if (!search.Open()) return;
  do {
    if (!(entry.attributes & kAttributeDirectory) && IsTemporaryName(entry.name) &&
        !brought.count(Folded(entry.name, files.PathCharacters())))
      leftovers.push_back(folder + entry.name);
  } while (search.Next(&entry));
  search.Close();
  for (const std::string& path : leftovers) Discard(files, path.c_str());
}

// The length of a temporary name in a folder: the usual one where it fits
// the limit; else, in a long folder, one no longer than the destination's own
// name, or, for a name too short to carry one, the longest that still fits.
// Zero where no form fits.
int TemporaryNameLength(std::size_t folderLength, std::size_t destinationNameLength) {
  if (folderLength + kTemporaryNameLength <= kShortPathLimit) return kTemporaryNameLength;
  std::size_t room = folderLength < kShortPathLimit ? kShortPathLimit - folderLength : 0;
  std::size_t length = destinationNameLength >= kShortestTemporaryNameLength ? destinationNameLength : room;
  if (length > room || length < kShortestTemporaryNameLength) return 0;
  return static_cast<int>(length);
}

struct Staged {
  CopyJob* job;
  std::string folder;
  std::string temporary;
};

// Copies a job to a fresh temporary name in its folder: never one that is
// there already or that the patch brings into the folder.
bool Stage(FileSystem& files, TemporaryNamer& namer, const std::string& folder, const std::set<std::string>& brought,
           const CopyJob& job, int nameLength, std::string* temporary) {
  char name[kTemporaryNameLength + 1];
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    namer.Next(name, nameLength);
    *temporary = folder + name;
    if (brought.count(name) || files.Exists(temporary->c_str())) continue;
    if (files.DuplicateFile(job.from.c_str(), temporary->c_str(), true)) return true;
    // It was not there a moment ago: what is there now is this copy's own.
    if (files.Exists(temporary->c_str())) Discard(files, temporary->c_str());
    return false;
  }
  return false;
}

}  // namespace

void CopyFilesAtomically(std::vector<CopyJob>& jobs, bool failIfExists, FileSystem& files) {
  // What the patch brings into each folder, which no temporary name may take.
  const CharacterRule rule = files.PathCharacters();
  std::map<std::string, std::set<std::string>> brought;
  for (const CopyJob& job : jobs) {
    std::size_t folder = FolderLength(job.to, rule);
    brought[job.to.substr(0, folder)].insert(Folded(job.to.substr(folder), rule));
  }
  for (const auto& folder : brought) SweepLeftovers(files, folder.first, folder.second);

  TemporaryNamer namer;
  std::vector<Staged> staged;
  for (CopyJob& job : jobs) {
    job.placed = false;
    if (failIfExists && files.Exists(job.to.c_str())) continue;
    std::string folder = job.to.substr(0, FolderLength(job.to, rule));
    // Past the plain calls' limit a copy may be made where its rename and its
    // removal cannot follow (so Wine's CopyFileA): a destination past it is
    // copied straight over, and a temporary never reaches past it.
    if (CopiesInPlace(job.to, rule)) {
      job.placed = files.DuplicateFile(job.from.c_str(), job.to.c_str(), failIfExists);
      continue;
    }
    int nameLength = TemporaryNameLength(folder.size(), job.to.size() - folder.size());
    std::string temporary;
    if (Stage(files, namer, folder, brought[folder], job, nameLength, &temporary))
      staged.push_back({&job, folder, temporary});
  }
  if (staged.empty()) return;

  // The contents reach the disk before any name does.
  std::vector<const char*> paths;
  for (const Staged& s : staged) paths.push_back(s.temporary.c_str());
  if (!files.FlushFiles(paths.data(), paths.size())) {
    for (const Staged& s : staged) Discard(files, s.temporary.c_str());
    return;
  }
  std::map<std::string, std::vector<CopyJob*>> renamedInto;
  for (const Staged& s : staged) {
    // What could not be renamed is this run's own and goes, whether or not
    // a search would find it.
    if (files.RenameFile(s.temporary.c_str(), s.job->to.c_str(), failIfExists))
      renamedInto[s.folder].push_back(s.job);
    else
      Discard(files, s.temporary.c_str());
  }
  // A rename that may not outlast a power loss is not reported as done.
  for (const auto& folder : renamedInto) {
    bool durable = files.FlushFolder(folder.first.c_str());
    for (CopyJob* job : folder.second) job->placed = durable;
  }
}

bool CopiesInPlace(const std::string& destination, CharacterRule rule) {
  std::size_t folder = FolderLength(destination, rule);
  return destination.size() > kShortPathLimit || TemporaryNameLength(folder, destination.size() - folder) == 0;
}

bool CopyFileAtomically(const char* from, const char* to, bool failIfExists, FileSystem& files) {
  std::vector<CopyJob> jobs(1);
  jobs[0].from = from;
  jobs[0].to = to;
  CopyFilesAtomically(jobs, failIfExists, files);
  return jobs[0].placed;
}

}  // namespace halvint
