#include "ui/halvint_app.h"

#include <commctrl.h>

#include "ui/halvint_dlg.h"

namespace halvint {

BOOL CHalvintApp::InitInstance() {
  // Registers the progress bar class that the dialog template names.
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  Application::InitInstance();

  CHalvintDlg dialog;
  dialog.DoModal();
  return FALSE;
}

// The one application object; the entry point finds it.
CHalvintApp theApp;

}  // namespace halvint
