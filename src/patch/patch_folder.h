// The files of a patch folder by name: what a run takes from the folder
// besides its loose files, and what make writes there. The names are spelt
// here and nowhere else.
#pragma once

namespace halvint {

// The patch record file.
inline constexpr char kPatchRecordName[] = "Data.tmp";
// The same relative to the patch folder, which is a run's current directory.
inline constexpr char kPatchRecordFile[] = ".\\Data.tmp";
// The game's launcher and its updater.
inline constexpr char kLauncherName[] = "Zandrel.exe";
inline constexpr char kUpdaterName[] = "AutoUpdate.bin";
// The patch program, as make copies it into a patch.
inline constexpr char kInstallerName[] = "Halvint.exe";

// The patch's manifest (patch/manifest/), in a folder of the patch whose
// name begins with ".", which no run walks, so that it never reaches the
// game; not the game's receipt folder, so that a patch unpacked into the
// game's own folder cannot mix with the receipts.
inline constexpr char kPatchManifestFolder[] = ".halvint-patch";
inline constexpr char kPatchManifestName[] = "manifest";

// The files a run places into the game directory, under their own names,
// when they are missing there; in the order it copies them.
inline constexpr int kFixedCopyCount = 2;
inline constexpr const char* kFixedCopies[kFixedCopyCount] = {kLauncherName, kUpdaterName};

// The names the deployment never copies into the game: the patch's own files
// and the runtime libraries of the patch program. Lower-cased, as the
// deployment compares them.
inline constexpr int kExcludedNameCount = 7;
inline constexpr const char* kExcludedNames[kExcludedNameCount] = {
    "data.tmp", "halvint.exe", "msvcm80.dll", "msvcp80.dll", "msvcr80.dll", "autoupdate.bin", "zandrel.exe",
};

namespace patch_folder {
constexpr bool IsLowerCased(const char* lower, const char* name) {
  for (; *name != '\0'; ++lower, ++name)
    if (*lower != (*name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name)) return false;
  return *lower == '\0';
}
constexpr bool Same(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
}  // namespace patch_folder
// A name that changes above changes in the exclusion list too.
static_assert(patch_folder::IsLowerCased(kExcludedNames[0], kPatchRecordName), "the patch record file is excluded");
static_assert(patch_folder::IsLowerCased(kExcludedNames[1], kInstallerName), "the patch program is excluded");
static_assert(patch_folder::IsLowerCased(kExcludedNames[5], kUpdaterName), "the updater is excluded");
static_assert(patch_folder::IsLowerCased(kExcludedNames[6], kLauncherName), "the launcher is excluded");
static_assert(patch_folder::Same(kPatchRecordFile + 2, kPatchRecordName), "one patch record file");

}  // namespace halvint
