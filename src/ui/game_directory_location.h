// Finding the game directory: the registry's word for it, the user's
// confirmation, the check that the game's archive is there, and the folder
// browser for as long as the check fails. The services it needs from the
// system sit behind LocationServices so that tests can play the user.
#pragma once

#include "ui/game_directory.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "ui/framework/text.h"

namespace halvint {

enum class BoxButtons { kOk, kOkCancel };
enum class BoxAnswer { kOk, kCancel };

class LocationServices {
 public:
  virtual ~LocationServices() = default;
  // Reads the directory the game's installer recorded into directory[kPathSize].
  // Leaves it unchanged when there is none; it stays NUL-terminated either way.
  virtual void ReadInstallPath(char* directory) = 0;
  // A message box owned by the dialog; Escape answers kCancel.
  virtual BoxAnswer ShowBox(const char* text, const char* caption, BoxButtons buttons) = 0;
  // The folder browser: path stays empty when the user gives up, and otherwise
  // ends in a separator.
  virtual void Browse(Text& path) = 0;
};

// How the directory was settled, for the run's log.
enum class DirectoryOrigin {
  kRegistry,  // the installer's record, confirmed by the user
  kBrowser,   // chosen in the folder browser
};
// Its words in the log.
const char* DirectoryOriginText(DirectoryOrigin origin);

// Leaves the last directory tried in GameDirectory. True when it holds the
// game's archive (New\Data\Data.zrk, a file or a folder), false when the user
// gave up in the browser. The check goes through files.Exists(). *origin,
// where given, says how a directory that passed was found.
bool LocateGameDirectory(LocationServices& services, FileSystem& files, DirectoryOrigin* origin = nullptr);

// What the browser hands back for a chosen folder's path: the path with one
// backslash appended unless it already ends in a separator. A folder without
// a file-system path (chosen empty) comes back as a lone backslash, which no
// check passes, rather than as the empty text that means "given up".
Text FinishBrowsedPath(const char* chosen, CharacterRule rule = NativeCharacterLength);

}  // namespace halvint
