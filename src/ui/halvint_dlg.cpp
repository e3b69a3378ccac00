#include "ui/halvint_dlg.h"

#include <cstdint>
#include <string>

#include "ui/game_directory.h"
#include "patch/progress_state.h"
#include "patch/run_log/run_log_recorder.h"
#include "platform/elevation.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "res/resource.h"
#include "ui/elevation_win32.h"
#include "ui/framework/application.h"
#include "ui/game_directory_win32.h"
#include "ui/progress_tick.h"

namespace halvint {

// What a timer tick does, done to this dialog's window.
class CHalvintDlg::View final : public ProgressView {
 public:
  explicit View(CHalvintDlg& dialog) : dialog_(dialog) {}
  void SetBarPosition(int position) override { dialog_.m_ctlProgress.SetPos(position); }
  void UpdateControls() override { dialog_.UpdateData(false); }
  void RequestForeground() override { SetForegroundWindow(dialog_.Handle()); }
  void StopTimer() override { KillTimer(dialog_.Handle(), dialog_.m_nTimerId); }
  void ShowFinalBox(const char* text, const char* caption) override { dialog_.MessageBox(text, caption, MB_OK); }
  // The base class's action, not the empty override that ignores Escape.
  void EndDialog() override { dialog_.ModalDialog::OnCancel(); }

 private:
  CHalvintDlg& dialog_;
};

namespace {

// What the worker's log takes from the dialog, written before the worker exists.
void NoteRunForLog(const char* origin, bool handedOver) {
  const char* token = "";
  switch (QueryTokenElevation()) {
    case TokenElevation::kUnsplit: token = "token without an elevation split"; break;
    case TokenElevation::kFull: token = "elevated token"; break;
    case TokenElevation::kLimited: token = "a standard user's limited token"; break;
  }
  std::string elevation = std::string(handedOver ? "started through the elevation prompt, " : "") + token;
  lstrcpynA(DialogRun.origin, origin, sizeof DialogRun.origin);
  lstrcpynA(DialogRun.elevation, elevation.c_str(), sizeof DialogRun.elevation);
}

// The player gave up in the folder browser: the run is logged in the user's
// own folder, as the folders turned down take nothing.
void LogRunWithoutGameDirectory(FileSystem& files) {
  RunLogRecorder log(NameOf(RunningProgramPath()), "dialog", "", "the folder browser was cancelled");
  log.Entry().outcome = "no-game-directory";
  log.Write(files);
}

}  // namespace

CHalvintDlg::CHalvintDlg(FileSystem& files)
    : ModalDialog(IDD_HALVINT_DIALOG, nullptr),
      m_files(files),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

void CHalvintDlg::DoDataExchange(DataExchange& dx) {
  ModalDialog::DoDataExchange(dx);
  ExchangeText(dx, IDC_STATUS, m_strStatus);
  ExchangeControl(dx, IDC_PROGRESS, m_ctlProgress);
}

BOOL CHalvintDlg::OnInitDialog() {
  ModalDialog::OnInitDialog();
  SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_bWorkerStarted = FALSE;
  // The copy started with administrator's rights is handed the directory:
  // no registry, no confirmation.
  std::string handed;
  const bool handedOver = HandedOverGameDirectory(ProgramArguments(), &handed);
  const char* origin = "--game-dir, handed over by the copy that asked for elevation";
  if (handedOver) {
    lstrcpynA(GameDirectory, handed.c_str(), sizeof GameDirectory);
    m_bWorkerStarted = TRUE;
  } else {
    m_bWorkerStarted = LocateGameDirectory(this, m_files, &origin);
  }
  if (m_bWorkerStarted) {
    Win32ElevationServices services(m_files);
    std::uint32_t exitCode = 0;
    if (DecideElevation(GameDirectory, handedOver, services, &exitCode) == ElevationStep::kEndedElsewhere) {
      // The elevated copy showed the run; this one ends before it is ever shown.
      SetExitCode(static_cast<int>(exitCode));
      ModalDialog::OnCancel();
      return TRUE;
    }
    NoteRunForLog(origin, handedOver);
    m_hWorkerThread = StartPatchWorker();
  } else {
    LogRunWithoutGameDirectory(m_files);
  }

  // Also without a worker: the first tick then ends the run.
  m_nTimerId = SetTimer(Handle(), 1, 50, nullptr);
  m_ctlProgress.SetRange(0, 100);
  m_ctlProgress.SetPos(0);
  return TRUE;
}

void CHalvintDlg::OnTimer(UINT_PTR) {
  View view(*this);
  RunProgressTick(m_bWorkerStarted != FALSE, m_nShownProgress, m_strStatus, Progress, view);
}

void CHalvintDlg::OnPaint() {
  if (!IsIconic(Handle())) {
    ModalDialog::OnPaint();
    return;
  }
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Handle(), &paint);
  SendMessageA(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(Handle(), &client);
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(Handle(), &paint);
}

HICON CHalvintDlg::OnQueryDragIcon() { return m_hIcon; }

}  // namespace halvint
