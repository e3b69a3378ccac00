#include "patch/patch_checks.h"

#include <algorithm>
#include <map>

#include "archive/archive_file.h"
#include "archive/key_filter.h"
#include "archive/key_index.h"
#include "patch/game_paths.h"
#include "patch/manifest/manifest_check.h"
#include "patch/patch_folder.h"
#include "platform/label_text.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace halvint {
namespace {

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The manifest's entries of loose files by their folded path in the patch folder.
std::map<std::string, const ManifestFile*> LooseFilesListed(const PatchManifest& manifest) {
  std::map<std::string, const ManifestFile*> listed;
  for (const ManifestFile& file : manifest.files)
    if (file.kind == ManifestFileKind::kLooseFile)
      listed[FoldFileNameCase(WithBackslashes(PathFromUtf8(file.path)))] = &file;
  return listed;
}

// Whose bytes a game file holds.
enum class Holder { kBase, kPatch, kNeither };

Holder HolderOf(const ManifestFile& listed, const std::string& gameFile, FileSystem& files) {
  if (!files.Exists(gameFile.c_str())) return listed.replaces ? Holder::kNeither : Holder::kBase;
  Xxh3Digest hash{};
  std::int64_t size = 0;
  if (!HashFileXxh3(files, gameFile, &hash, &size)) return Holder::kNeither;
  if (size == listed.size && hash == listed.hash) return Holder::kPatch;
  if (listed.replaces && hash == listed.baseHash) return Holder::kBase;
  return Holder::kNeither;
}

// Whether the game's archive holds the keys the patch needs, and all of the
// patch record file's too. False for both where the archive cannot be read:
// the run's own open tells why.
struct BaseKeys {
  bool read = false;
  bool needed = false;
  bool patchKeys = false;
};

// The keys of the archive, opened valid with at least the needed and the
// patch's keys indexed.
BaseKeys BaseKeysOf(const RunPlan& plan, const ArchiveFile& archive) {
  BaseKeys keys;
  // Keys the earlier runs of a series append count as there.
  const auto present = [&](const RecordKey& key) {
    if (archive.index.Contains(key)) return true;
    return plan.start && std::binary_search(plan.start->appendedKeys.begin(), plan.start->appendedKeys.end(), key);
  };
  keys.read = true;
  keys.needed = std::all_of(plan.manifest.neededKeys.begin(), plan.manifest.neededKeys.end(), present);
  keys.patchKeys = plan.patchHasRecords && plan.patchKeys > 0;
  plan.patch->index.Traverse([&](const RecordKey& key, std::int32_t) {
    if (!present(key)) keys.patchKeys = false;
  });
  return keys;
}

// For a plan that opens no archive of its own to merge into: the game's
// archive, as the earlier runs of a series leave it, read here.
BaseKeys ReadBaseKeys(const RunPlan& plan, FileSystem& files) {
  if (!GamePaths::Has(plan.paths.archive)) return BaseKeys();
  KeyIndex wanted;
  AddBaseKeys(plan, false, &wanted);
  plan.patch->index.Traverse([&wanted](const RecordKey& key, std::int32_t) { wanted.SetOffset(key, 0); });
  wanted.Settle();
  const KeyFilter filter(wanted);
  ArchiveFile archive(files);
  archive.indexOnly = &filter;
  bool opened = false;
  const char* path = plan.start && !plan.start->archiveFile.empty() ? plan.start->archiveFile.c_str() : plan.paths.archive;
  const bool valid = archive.OpenReadOnly(path, opened, nullptr);
  archive.indexOnly = nullptr;
  const BaseKeys keys = valid ? BaseKeysOf(plan, archive) : BaseKeys();
  archive.Close();
  return keys;
}

// The patch is in the game already: only the files that are still the
// base's are brought; one the player changed is left alone, and one that
// is the patch's already needs no copy.
void KeepWhatIsNewer(RunPlan& plan, FileSystem& files) {
  const auto listed = LooseFilesListed(plan.manifest);
  for (PlannedCopy& copy : plan.looseFiles) {
    if (!copy.Made()) continue;
    const auto entry = listed.find(FoldFileNameCase(WithBackslashes(copy.from.substr(plan.patchFolder.size()))));
    if (entry == listed.end()) continue;
    switch (HolderOf(*entry->second, copy.to, files)) {
      case Holder::kBase: break;
      case Holder::kPatch:
        copy.action = CopyAction::kSkipped;
        copy.reason = CopyReason::kAlreadyPatched;
        break;
      case Holder::kNeither:
        copy.action = CopyAction::kSkipped;
        copy.reason = CopyReason::kNotTheBase;
        break;
    }
  }
}

// On the right base a replaced file that is neither the base's nor the
// patch's is replaced all the same, and told.
void NoteFilesNotTheBase(RunPlan& plan, FileSystem& files) {
  const auto listed = LooseFilesListed(plan.manifest);
  for (PlannedCopy& copy : plan.looseFiles) {
    if (copy.action != CopyAction::kReplace) continue;
    const auto entry = listed.find(FoldFileNameCase(WithBackslashes(copy.from.substr(plan.patchFolder.size()))));
    if (entry == listed.end()) continue;
    copy.notTheBase = HolderOf(*entry->second, copy.to, files) == Holder::kNeither;
  }
}

}  // namespace

std::string ManifestFolderOf(const RunPlan& plan) {
  std::string folder = plan.patchFolder;
  if (folder.size() > 1 && EndsWithSeparator(folder.c_str())) folder.pop_back();
  return folder;
}

void CheckPatchFiles(RunPlan& plan, FileSystem& files) {
  ManifestCheck check = CheckAgainstManifest(files, ManifestFolderOf(plan), true, false);
  plan.manifestState = check.state;
  plan.manifest = std::move(check.manifest);
  // In this order: the manifest, the patch's files, a shipped archive, the base.
  if (check.state == ManifestState::kDamaged || check.state == ManifestState::kUnknownVersion ||
      check.state == ManifestState::kUnreadable) {
    const std::string manifest = JoinPath(kPatchManifestFolder, kPatchManifestName);
    plan.Refuse(MakeOutcome(OutcomeKind::kPatchIncomplete, manifest.c_str()));
    return;
  }
  if (!check.differences.empty()) {
    plan.Refuse(MakeOutcome(OutcomeKind::kPatchIncomplete, PathFromUtf8(check.differences.front().path).c_str()));
    return;
  }
  // A shipped archive that is none would leave the game without its archive:
  // the patch is damaged, whether or not it lists its files.
  if (plan.RejectedArchive() != nullptr) {
    plan.Refuse(MakeOutcome(OutcomeKind::kPatchDamaged));
    return;
  }
}

namespace {

const ManifestFile* PatchRecordsEntry(const RunPlan& plan) {
  if (plan.manifestState != ManifestState::kRead) return nullptr;
  for (const ManifestFile& file : plan.manifest.files)
    if (file.kind == ManifestFileKind::kPatchRecords) return &file;
  return nullptr;
}

}  // namespace

bool ManifestListsPatchRecords(const RunPlan& plan) { return PatchRecordsEntry(plan) != nullptr; }

void CheckPatchRecords(RunPlan& plan) {
  const ManifestFile* entry = PatchRecordsEntry(plan);
  if (plan.Refused() || !entry) return;
  // Held by another program, or refused: what the open says stands.
  if (plan.patch->handle() == kInvalidFileHandle && plan.patch->state() != PatchFileState::kMissing) return;
  PatchIdentity identity{};
  bool same = plan.patch->handle() != kInvalidFileHandle && plan.patch->FinishDigest(&identity);
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= static_cast<std::uint64_t>(identity[16 + i]) << (8 * i);
  same = same && std::equal(entry->hash.begin(), entry->hash.end(), identity.begin()) &&
         length == static_cast<std::uint64_t>(entry->size);
  if (!same) plan.Refuse(MakeOutcome(OutcomeKind::kPatchIncomplete, PathFromUtf8(entry->path).c_str()));
}

namespace {

// Whether the base is to be checked: a manifest read, and nothing refused.
bool BaseWanted(const RunPlan& plan) { return !plan.Refused() && plan.manifestState == ManifestState::kRead; }

bool BaseToCheck(RunPlan& plan, bool ignoreBase) {
  if (BaseWanted(plan) && ignoreBase) plan.baseIgnored = true;
  return BaseWanted(plan) && !ignoreBase;
}

void DecideBase(RunPlan& plan, FileSystem& files, const BaseKeys& keys) {
  if (!keys.read) return;
  if (!keys.needed) {
    plan.Refuse(MakeOutcome(OutcomeKind::kWrongBase, LabelInCodePage936(plan.manifest.fromVersion).c_str()));
    return;
  }
  plan.alreadyApplied = keys.patchKeys;
  if (plan.alreadyApplied) KeepWhatIsNewer(plan, files);
  else NoteFilesNotTheBase(plan, files);
}

}  // namespace

void AddBaseKeys(const RunPlan& plan, bool ignoreBase, KeyIndex* keys) {
  if (!BaseWanted(plan) || ignoreBase) return;
  for (const RecordKey& key : plan.manifest.neededKeys) keys->SetOffset(key, 0);
}

void CheckBase(RunPlan& plan, FileSystem& files, bool ignoreBase, const ArchiveFile* archive) {
  if (!BaseToCheck(plan, ignoreBase)) return;
  DecideBase(plan, files, archive ? BaseKeysOf(plan, *archive) : BaseKeys());
}

void CheckBase(RunPlan& plan, FileSystem& files, bool ignoreBase) {
  if (!BaseToCheck(plan, ignoreBase)) return;
  DecideBase(plan, files, ReadBaseKeys(plan, files));
}

}  // namespace halvint
