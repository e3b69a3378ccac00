#include "ui/game_directory_location.h"

#include <cstdio>
#include <string>

#include "patch/game_paths.h"
#include "ui/texts.h"

namespace halvint {

Text FinishBrowsedPath(const char* chosen, CharacterRule rule) {
  std::string path = chosen;
  // The last character, not the last byte: a double-byte character may end in 0x5C.
  if (!EndsWithSeparator(chosen, rule)) path += '\\';
  return Text(path.c_str());
}

const char* DirectoryOriginText(DirectoryOrigin origin) {
  switch (origin) {
    case DirectoryOrigin::kRegistry: return "registry, confirmed";
    case DirectoryOrigin::kBrowser: return "folder browser";
  }
  return "";
}

bool LocateGameDirectory(LocationServices& services, FileSystem& files, DirectoryOrigin* origin) {
  if (origin) *origin = DirectoryOrigin::kRegistry;
  services.ReadInstallPath(GameDirectory);

  // Room for the whole directory: the text is never cut.
  char confirm[kPathSize + sizeof kConfirmDirectoryFormat];
  std::snprintf(confirm, sizeof confirm, kConfirmDirectoryFormat, GameDirectory);
  if (services.ShowBox(confirm, kPatchCaption, BoxButtons::kOkCancel) == BoxAnswer::kCancel)
    GameDirectory[0] = '\0';

  for (;;) {
    if (HoldsGameArchive(GameDirectory, files)) return true;
    services.ShowBox(kWrongDirectoryText, kPatchCaption, BoxButtons::kOk);
    Text path;
    services.Browse(path);
    if (path.IsEmpty()) return false;
    if (origin) *origin = DirectoryOrigin::kBrowser;
    std::snprintf(GameDirectory, kPathSize, "%s", path.c_str());
  }
}

}  // namespace halvint
