#include "upgrade_dlg.h"

#include "upgrade_failure_text.h"

void RegisterUpgradeDialogTemplate() {
  if (FindDialogTemplate(IDD_UPGRADE)) return;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The status text holds two lines: a failure says what failed and why.
  RegisterDialogTemplate(DialogTemplate{IDD_UPGRADE, 0, 0, 260, 84,
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
                                        WS_EX_TOPMOST, "终端升级", "宋体", 9,
                                        {{"Static", IDC_UPGRADE_STATUS, "", 7, 8, 246, 22, child | SS_CENTER},
                                         {"msctls_progress32", IDC_UPGRADE_PROGRESS, "", 7, 38, 246, 12, child},
                                         {"Button", IDC_UPGRADE_CLOSE, "关闭", 105, 60, 50, 14,
                                          WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON}}});
}

CUpgradeDlg::CUpgradeDlg(UpgradeOptions options, CWnd* parent)
    : CDialog(IDD_UPGRADE, parent), CWorkerThread("UpgradeWorker"), m_job(std::move(options)) {
  RegisterUpgradeDialogTemplate();
}

CUpgradeDlg::~CUpgradeDlg() { StopWorker(); }

void CUpgradeDlg::StopWorker() {
  m_job.Cancel();
  Join();
}

BOOL CUpgradeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Icon resource 128 when the program registered one, else the standard application icon.
  HICON icon = LoadIcon(nullptr, IDI_UPGRADE_ICON);
  if (!icon) icon = LoadIcon(nullptr, IDI_APPLICATION);
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  const UpgradeReport prepared = m_job.Prepare();
  if (prepared.outcome != UpgradeOutcome::Completed) {
    SetDlgItemText(this, IDC_UPGRADE_STATUS, UpgradeFailureLine(prepared, m_job.Options()).c_str());
    ShowCloseButton();
    return TRUE;
  }
  if (!Start()) {
    SetDlgItemText(this, IDC_UPGRADE_STATUS, kTextUpgradeFailed);
    ShowCloseButton();
  }
  return TRUE;
}

void CUpgradeDlg::ShowCloseButton() {
  if (CWnd* close = GetDlgItem(IDC_UPGRADE_CLOSE)) {
    close->ShowWindow(SW_SHOW);
    close->SetFocus();
  }
}

void CUpgradeDlg::OnCancel() {
  StopWorker();
  CDialog::OnCancel();
}

DWORD CUpgradeDlg::Run() {
  CUpgradeJob::Observer observer;
  const HWND dialog = m_hWnd;
  observer.status = [this, dialog](const std::string& text) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_texts.push_back(text);
    }
    ::PostMessage(dialog, WM_UPGRADE_UPDATE, 0, 0);
  };
  observer.progress = [this, dialog](int range, int pos) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_progressChanged && m_range == range && m_pos == pos) return;
      m_range = range;
      m_pos = pos;
      m_progressChanged = true;
    }
    ::PostMessage(dialog, WM_UPGRADE_UPDATE, 0, 0);
  };
  const UpgradeReport report = m_job.Run(observer);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_report = report;
  }
  ::PostMessage(dialog, WM_UPGRADE_FINISHED, 0, 0);
  return 0;
}

LRESULT CUpgradeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_UPGRADE_UPDATE) {
    ApplyUpdate();
    return 0;
  }
  if (message == WM_UPGRADE_FINISHED) {
    ApplyUpdate();
    Finished();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CUpgradeDlg::ApplyUpdate() {
  std::string text;
  bool textChanged, barChanged;
  int range, pos;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    textChanged = !m_texts.empty();
    if (textChanged) {
      text = m_texts.front();
      m_texts.pop_front();
    }
    barChanged = m_progressChanged;
    range = m_range;
    pos = m_pos;
    m_progressChanged = false;
  }
  if (textChanged) SetDlgItemText(this, IDC_UPGRADE_STATUS, text.c_str());
  if (barChanged) {
    if (CWnd* bar = GetDlgItem(IDC_UPGRADE_PROGRESS)) {
      bar->SendMessage(PBM_SETRANGE32, 0, range);
      bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos));
    }
  }
}

void CUpgradeDlg::Finished() {
  Join();
  UpgradeReport report;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    report = m_report;
  }
  switch (report.outcome) {
    case UpgradeOutcome::Completed:
      m_result = 0;
      ::MessageBox(m_hWnd, kTextCompleted, kTextNotice, MB_OK | MB_ICONINFORMATION);
      PostMessage(WM_CLOSE);
      break;
    case UpgradeOutcome::UnpackFailed:
      SetDlgItemText(this, IDC_UPGRADE_STATUS, kTextUnpackError);
      ShowCloseButton();
      AfxMessageBox(UpgradeUnpackBoxText(report).c_str(), MB_OK | MB_ICONERROR);
      break;
    case UpgradeOutcome::Cancelled:
      ShowCloseButton();
      break;
    default:
      // What failed and why, until the user closes the window with the button.
      SetDlgItemText(this, IDC_UPGRADE_STATUS, UpgradeFailureLine(report, m_job.Options()).c_str());
      ShowCloseButton();
      break;
  }
}
