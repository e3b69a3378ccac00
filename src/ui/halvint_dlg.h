// The progress dialog, the program's main window: it locates the game
// directory and starts the worker while it initialises, then mirrors the
// worker's progress every 50 ms and ends with the final box. Nothing the user
// does closes it earlier.
#pragma once

#include <windows.h>

#include "platform/file_system.h"
#include "ui/framework/dialog.h"
#include "ui/framework/text.h"

namespace halvint {

class CHalvintDlg : public ModalDialog {
 public:
  // Every look at the disk before the worker starts goes through files.
  explicit CHalvintDlg(FileSystem& files);
  ~CHalvintDlg() override = default;

 protected:
  void DoDataExchange(DataExchange& dx) override;
  BOOL OnInitDialog() override;
  // Enter, Escape and close requests: the run is not to be cut short.
  void OnOK() override {}
  void OnCancel() override {}
  void OnTimer(UINT_PTR timerId) override;
  void OnPaint() override;
  HICON OnQueryDragIcon() override;

 private:
  class View;

  FileSystem& m_files;
  HICON m_hIcon;
  BOOL m_bWorkerStarted = FALSE;
  HANDLE m_hWorkerThread = nullptr;
  UINT_PTR m_nTimerId = 0;
  int m_nShownProgress = 0;
  Text m_strStatus;
  ProgressBar m_ctlProgress;
};

}  // namespace halvint
