#include "patch/manifest/manifest_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "patch/patch_folder.h"
#include "platform/owned_search.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

// Every file below folder (relative paths with "\" and the file system's
// names, as prefix shows them), folders whose name begins with "." left out.
void ListFiles(FileSystem& files, const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
  DirectoryEntry entry{};
  OwnedSearch search(files, JoinPath(folder, "*").c_str(), &entry);
  if (!search.Open()) return;
  do {
    const std::string name = entry.name;
    if (name == "." || name == "..") continue;
    if (entry.attributes & kAttributeDirectory) {
      if (name[0] != '.' && !(entry.attributes & kAttributeReparsePoint))
        ListFiles(files, JoinPath(folder, name), prefix + name + "\\", out);
      continue;
    }
    out->push_back(prefix + name);
  } while (search.Next(&entry));
}

// How one listed file stands.
struct Look {
  bool checked = false;  // false: passed over (an installer that is not there, Data.tmp left to the caller)
  bool differs = false;
  ManifestMismatch why = ManifestMismatch::kMissing;
};

Look LookAt(FileSystem& files, const std::string& folder, const ManifestFile& file, bool withPatchRecords) {
  Look look;
  if (file.kind == ManifestFileKind::kPatchRecords && !withPatchRecords) return look;
  const std::string path = JoinPath(folder, PathFromUtf8(file.path));
  Xxh3Digest hash{};
  std::int64_t size = 0;
  // Opened straight away; only a file that does not open is asked after.
  const bool hashed = HashFileXxh3(files, path, &hash, &size);
  const bool there = hashed || files.Exists(path.c_str());
  if (file.kind == ManifestFileKind::kInstaller && !there) return look;
  look.checked = true;
  look.differs = true;
  if (!there) look.why = ManifestMismatch::kMissing;
  else if (!hashed) look.why = ManifestMismatch::kUnreadable;
  else if (size < file.size) look.why = ManifestMismatch::kShort;
  else if (size != file.size || hash != file.hash) look.why = ManifestMismatch::kChanged;
  else look.differs = false;
  return look;
}

// Files are looked at on this many threads where there are this many and
// more for each; a cold disk serves their reads at once.
constexpr unsigned kLookThreads = 4;
constexpr std::size_t kFilesPerThread = 16;

// Every listed file looked at, on several threads where the file system may
// be called from them (the platform's own; a test's, which counts or fails
// call by call, is called from this thread alone). With firstOnly a file
// behind the first difference found so far in the manifest's order is
// passed over: whichever thread finds one, every file in front of it is
// looked at.
std::vector<Look> LookAtAll(FileSystem& files, const std::string& folder, const std::vector<ManifestFile>& listed,
                            bool firstOnly, bool withPatchRecords) {
  std::vector<Look> looks(listed.size());
  // A look a helper thread ran out of memory for, to be taken again on this
  // thread, where running out is the caller's to report.
  std::vector<char> again(listed.size(), 0);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstDifference{listed.size()};
  const auto look = [&](std::size_t i) {
    looks[i] = LookAt(files, folder, listed[i], withPatchRecords);
    if (!firstOnly || !looks[i].differs) return;
    std::size_t first = firstDifference.load();
    while (i < first && !firstDifference.compare_exchange_weak(first, i)) {
    }
  };
  const auto work = [&](bool helper) {
    for (std::size_t i = next++; i < listed.size(); i = next++) {
      if (firstOnly && i > firstDifference.load()) continue;
      if (!helper) {
        look(i);
        continue;
      }
      try {
        look(i);
      } catch (const std::bad_alloc&) {
        again[i] = 1;
      }
    }
  };
  unsigned helpers = 0;
  if (files.CallableFromThreads())
    helpers = static_cast<unsigned>(std::min<std::size_t>(kLookThreads, listed.size() / kFilesPerThread));
  if (helpers > 0) helpers = std::min(helpers, std::max(1u, std::thread::hardware_concurrency())) - 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work, true);
    } catch (const std::system_error&) {
      break;  // the files left are looked at here
    }
  }
  // The helpers are joined whatever this thread meets.
  std::exception_ptr failed;
  try {
    work(false);
  } catch (...) {
    failed = std::current_exception();
    next = listed.size();
  }
  for (std::thread& thread : threads) thread.join();
  if (failed) std::rethrow_exception(failed);
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (again[i] && !(firstOnly && i > firstDifference.load())) look(i);
  return looks;
}

}  // namespace

const char* DescribeManifestMismatch(ManifestMismatch why) {
  switch (why) {
    case ManifestMismatch::kMissing: return "missing";
    case ManifestMismatch::kShort: return "shorter than the manifest lists it";
    case ManifestMismatch::kChanged: return "differs from the manifest";
    case ManifestMismatch::kUnreadable: return "cannot be read";
  }
  return "unknown";
}

ManifestCheck CheckAgainstManifest(FileSystem& files, const std::string& patchFolder, bool firstOnly,
                                   bool withPatchRecords) {
  ManifestCheck check;
  check.state = ReadManifest(files, patchFolder, &check.manifest, &check.fault);
  if (check.state != ManifestState::kRead) return check;
  const std::string folder = patchFolder.empty() ? std::string(".") : patchFolder;
  std::set<std::string> listed;
  for (const ManifestFile& file : check.manifest.files) listed.insert(FoldFileNameCase(PathFromUtf8(file.path)));
  const std::vector<Look> looks = LookAtAll(files, folder, check.manifest.files, firstOnly, withPatchRecords);
  // In the manifest's order, whichever thread looked at each.
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (!looks[i].checked) continue;
    ++check.filesChecked;
    if (looks[i].differs) check.differences.push_back({check.manifest.files[i].path, looks[i].why});
    if (firstOnly && !check.differences.empty()) return check;
  }
  if (firstOnly) return check;
  std::vector<std::string> present;
  ListFiles(files, folder, std::string(), &present);
  for (const std::string& path : present)
    if (!listed.count(FoldFileNameCase(path))) check.unlisted.push_back(PathToUtf8(path));
  return check;
}

}  // namespace halvint
