#include "ui/framework/dialog.h"

#include <commctrl.h>

#include <vector>

#include "ui/framework/application.h"

namespace halvint {

int Window::MessageBox(const char* text, const char* caption, UINT type) {
  return ::MessageBoxA(hwnd_, text, caption ? caption : ApplicationName(), type);
}

void ProgressBar::SetRange(short lower, short upper) {
  SendMessageA(hwnd_, PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
}

int ProgressBar::SetPos(int position) {
  return static_cast<int>(SendMessageA(hwnd_, PBM_SETPOS, static_cast<WPARAM>(position), 0));
}

void ExchangeText(DataExchange& dx, int id, Text& text) {
  HWND control = GetDlgItem(dx.dialog, id);
  if (dx.saveAndValidate) {
    int length = GetWindowTextLengthA(control);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(control, buffer.data(), length + 1);
    text = buffer.data();
  } else {
    SetWindowTextA(control, text);
  }
}

void ExchangeControl(DataExchange& dx, int id, ProgressBar& bar) {
  if (bar.Handle() == nullptr) bar.Attach(GetDlgItem(dx.dialog, id));
}

ModalDialog::ModalDialog(int templateId, Window* parent) : templateId_(templateId), parent_(parent) {}

INT_PTR ModalDialog::DoModal() {
  HWND owner = parent_ ? parent_->Handle() : nullptr;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), owner,
                                   &ModalDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return result;
}

BOOL ModalDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

void ModalDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void ModalDialog::OnCancel() { EndDialog(IDCANCEL); }

void ModalDialog::OnTimer(UINT_PTR) {}

void ModalDialog::OnPaint() { leaveToSystem_ = true; }

HICON ModalDialog::OnQueryDragIcon() { return nullptr; }

void ModalDialog::DoDataExchange(DataExchange&) {}

bool ModalDialog::UpdateData(bool saveAndValidate) {
  DataExchange dx{hwnd_, saveAndValidate};
  DoDataExchange(dx);
  return true;
}

void ModalDialog::EndDialog(INT_PTR result) { ::EndDialog(hwnd_, result); }

void ModalDialog::CenterOnScreen() {
  RECT window;
  RECT work;
  if (!GetWindowRect(hwnd_, &window) || !SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return;
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  int x = work.left + (work.right - work.left - width) / 2;
  int y = work.top + (work.bottom - work.top - height) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<ModalDialog*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    dialog->hwnd_ = hwnd;
    // A template placed at 0,0 without a placement style asks to be centred.
    dialog->CenterOnScreen();
    return dialog->OnInitDialog();
  }
  auto* dialog = reinterpret_cast<ModalDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  return dialog->Dispatch(message, wParam, lParam);
}

INT_PTR ModalDialog::Dispatch(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_COMMAND:
      // Enter, Escape and a close request all arrive here as commands.
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return TRUE;
    case WM_PAINT:
      leaveToSystem_ = false;
      OnPaint();
      return leaveToSystem_ ? FALSE : TRUE;
    case WM_QUERYDRAGICON:
      // One of the messages whose result a dialog procedure returns directly.
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    default:
      return FALSE;
  }
}

}  // namespace halvint
