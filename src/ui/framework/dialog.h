// A window handle with message boxes, a modal dialog run from a dialog
// template resource, data exchange between dialog members and controls, and
// a progress bar. Only what the program's dialog needs.
#pragma once

#include <windows.h>
// <windows.h> makes MessageBox a macro for MessageBoxA or MessageBoxW, which
// would rename the member below in some files and not in others. Gone here,
// after the one inclusion that counts, so every file sees the same class;
// the Win32 function is called by its narrow name.
#undef MessageBox

#include "ui/framework/text.h"

namespace halvint {

class Window {
 public:
  Window() = default;
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return hwnd_; }

  // A message box owned by this window; a null caption stands for the
  // application's name.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

 protected:
  HWND hwnd_ = nullptr;
};

class ProgressBar {
 public:
  void Attach(HWND control) { hwnd_ = control; }
  HWND Handle() const { return hwnd_; }
  void SetRange(short lower, short upper);
  int SetPos(int position);

 private:
  HWND hwnd_ = nullptr;
};

// One run of a dialog's data exchange: towards the controls, or back from them.
struct DataExchange {
  HWND dialog;
  bool saveAndValidate;
};

// The text of control id and the member text.
void ExchangeText(DataExchange& dx, int id, Text& text);
// Binds control id to bar the first time; later exchanges leave the binding.
void ExchangeControl(DataExchange& dx, int id, ProgressBar& bar);

class ModalDialog : public Window {
 public:
  // templateId names a dialog template of the executable's resources.
  ModalDialog(int templateId, Window* parent);

  // Creates the dialog, runs it until it ends and destroys its window.
  // Returns the value given to EndDialog, or -1 if it could not be created.
  INT_PTR DoModal();

 protected:
  // Runs the first data exchange towards the controls; TRUE lets the system
  // place the keyboard focus.
  virtual BOOL OnInitDialog();
  // The IDOK command (Enter): takes the controls' data and ends with IDOK.
  virtual void OnOK();
  // The IDCANCEL command (Escape, a close request): ends with IDCANCEL.
  virtual void OnCancel();
  virtual void OnTimer(UINT_PTR timerId);
  // The base leaves painting to the system.
  virtual void OnPaint();
  // The picture while the minimised window is dragged; none by default.
  virtual HICON OnQueryDragIcon();
  virtual void DoDataExchange(DataExchange& dx);

  // Towards the controls (false) or from them (true).
  bool UpdateData(bool saveAndValidate);
  void EndDialog(INT_PTR result);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void CenterOnScreen();

  int templateId_;
  Window* parent_;
  // Set by the base OnPaint: the message goes on to the system's handling.
  bool leaveToSystem_ = false;
};

}  // namespace halvint
