#include "ui/halvint_app.h"

#include <string>

#include "patch/progress_state.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "ui/framework/common_controls.h"
#include "ui/halvint_dlg.h"
#include "ui/texts.h"

namespace halvint {
namespace {

// The patch is the folder the program was unpacked into, whatever folder a
// shortcut's "Start in" or a zip viewer starts it in: every relative path of
// the run is taken from there.
void EnterProgramFolder() {
  std::string program = RunningProgramPath();
  std::size_t folder = FolderLength(program.c_str());
  if (folder > 0) SetCurrentDirectoryA(program.substr(0, folder).c_str());
}

}  // namespace

BOOL CHalvintApp::InitInstance() {
  // Registers the progress bar class that the dialog template names. Without
  // it no dialog could be shown, and the player would see nothing at all.
  if (!RegisterCommonControls()) {
    MessageBoxA(nullptr, kWorkerStartFailedText, ApplicationName(), MB_OK);
    SetExitCode(kStatusFailed);
    return FALSE;
  }
  Application::InitInstance();
  EnterProgramFolder();

  CHalvintDlg dialog(NativeFiles());
  dialog.DoModal();
  return FALSE;
}

// The one application object; the entry point finds it.
CHalvintApp theApp;

}  // namespace halvint
