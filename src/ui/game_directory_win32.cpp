#include "ui/game_directory_win32.h"

#include <shlobj.h>

#include "ui/game_directory.h"
#include "patch/patch_worker.h"
#include "patch/progress_state.h"
#include "platform/machine_registry.h"
#include "platform/system.h"
#include "ui/game_directory_location.h"
#include "ui/texts.h"

namespace halvint {
namespace {

class SystemLocationServices final : public LocationServices {
 public:
  explicit SystemLocationServices(Window* owner) : owner_(owner) {}

  void ReadInstallPath(char* directory) override {
    ReadMachineRegistryText(kInstallKey, kInstallValue, directory, kPathSize);
  }

  BoxAnswer ShowBox(const char* text, const char* caption, BoxButtons buttons) override {
    UINT type = buttons == BoxButtons::kOkCancel ? MB_OKCANCEL : MB_OK;
    int answer = owner_ ? owner_->MessageBox(text, caption, type) : MessageBoxA(nullptr, text, caption, type);
    return answer == IDCANCEL ? BoxAnswer::kCancel : BoxAnswer::kOk;
  }

  void Browse(Text& path) override { BrowseForGameDirectory(owner_, path); }

 private:
  Window* owner_;
};

// The worker thread starts a program of its own: the disk itself, as the
// dialog's start hands it to the dialog.
DWORD WINAPI PatchWorkerThread(LPVOID gameDirectory) {
  return PatchWorker(static_cast<const char*>(gameDirectory), NativeFiles());
}

HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE procedure, void* parameter) {
  return CreateThread(nullptr, 0, procedure, parameter, 0, nullptr);
}

}  // namespace

BOOL LocateGameDirectory(Window* owner, FileSystem& files, const char** origin) {
  SystemLocationServices services(owner);
  DirectoryOrigin found = DirectoryOrigin::kRegistry;
  const bool located = LocateGameDirectory(services, files, &found);
  if (origin) *origin = DirectoryOriginText(found);
  return located ? TRUE : FALSE;
}

void BrowseForGameDirectory(Window* owner, Text& path) {
  // One character of room for the separator that may be appended.
  char chosen[MAX_PATH + 1] = {};
  BROWSEINFOA request = {};
  request.hwndOwner = owner ? owner->Handle() : nullptr;
  request.pidlRoot = nullptr;
  request.pszDisplayName = chosen;
  request.lpszTitle = kBrowseTitle;
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  // The shell's browser wants COM on the calling thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&request);
  if (item != nullptr) {
    // Without a file-system path the display name must not pass for one.
    if (!SHGetPathFromIDListA(item, chosen)) chosen[0] = '\0';
    CoTaskMemFree(item);
    path = FinishBrowsedPath(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

HANDLE StartPatchWorker() { return StartPatchWorker(&CreateWorkerThread); }

HANDLE StartPatchWorker(ThreadStarter starter) {
  HANDLE thread = starter(&PatchWorkerThread, GameDirectory);
  if (thread == nullptr) {
    // Without a worker no final status would ever come and the dialog would
    // wait for good: report the failure the way the worker reports its own.
    Progress.message.Set(kWorkerStartFailedText);
    Progress.status.store(kStatusFailed, std::memory_order_release);
  }
  Sleep(500);
  return thread;
}

}  // namespace halvint
