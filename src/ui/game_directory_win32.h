// Locating the game directory and starting the worker with the system's own
// registry, message boxes, folder browser and threads.
#pragma once

#include <windows.h>

#include "platform/file_system.h"
#include "ui/framework/dialog.h"
#include "ui/framework/text.h"

namespace halvint {

// Boxes and browser are owned by owner (none when it is null). *origin, where
// given, gets how a directory that passed was found, in the log's words.
BOOL LocateGameDirectory(Window* owner, FileSystem& files, const char** origin = nullptr);

// The shell's folder browser; path, handed in empty, gets the chosen folder
// ending in a separator, or stays empty when the user cancels.
void BrowseForGameDirectory(Window* owner, Text& path);

// Starts PatchWorker on GameDirectory, waits 500 ms so the worker is under way
// before the dialog shows, and returns the thread's handle.
HANDLE StartPatchWorker();

// How StartPatchWorker creates its thread; a test puts in one that fails.
using ThreadStarter = HANDLE (*)(LPTHREAD_START_ROUTINE procedure, void* parameter);
HANDLE StartPatchWorker(ThreadStarter starter);

}  // namespace halvint
