#include "transfer_dialog.h"

#include "message_box.h"
#include "ui_app.h"

CString FormatStringId(UINT id, const std::string& first, const std::string& second) {
  const std::string pattern = LoadStringResource(id).GetString();
  const std::string* args[] = {&first, &second};
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0 && next < 2) {
      out += *args[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return CString(out);
}

CTransferDialog::CTransferDialog(UINT templateId, const char* name)
    : CSkinDialog(templateId, name, nullptr), m_nTemplate(templateId) {
  RegisterTransferResources();
}

CTransferDialog::~CTransferDialog() = default;

BOOL CTransferDialog::Create(UINT templateId, CWnd* parent) {
  // Owned by the main window: shown above it, so a maximised main window never hides the bar
  // and its Cancel.
  return CSkinDialog::Create(templateId ? templateId : m_nTemplate, parent ? parent : AfxGetMainWnd());
}

BOOL CTransferDialog::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_progress.SubclassDlgItem(IDC_TRANSFER_PROGRESS, this);
  m_status.SubclassDlgItem(IDC_TRANSFER_STATUS, this);
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  CenterWindow();
  return TRUE;
}

void CTransferDialog::SetStatusText(const char* text) {
  if (!m_status.m_hWnd) return;
  m_status.SetWindowText(text);
  CRect line;
  m_status.GetWindowRect(&line);
  ScreenToClient(&line);
  InvalidateRect(&line);
}

CString CTransferDialog::GetStatusText() const { return m_status.m_hWnd ? m_status.GetWindowText() : CString(); }

int CTransferDialog::GetProgressPos() const { return m_progress.m_hWnd ? m_progress.GetPos() : 0; }

void CTransferDialog::StartPolling() {
  m_bStarted = true;
  m_bPolling = true;
  SetTimer(kTransferTimerId, kTransferPollMs);
}

void CTransferDialog::StopPolling() {
  if (m_bPolling && m_hWnd) KillTimer(kTransferTimerId);
  m_bPolling = false;
  if (m_bStarted) {
    m_bStarted = false;
    StopTransfer();
  }
}

void CTransferDialog::ShowConnectFailed() { ShowTimedMessageId(IDS_CONNECT_SERVER_FAILED, kTransferNoticeMs); }

void CTransferDialog::EndTransfer(BOOL ok) {
  if (m_bEnded) return;
  m_bEnded = true;
  StopPolling();
  ReportEnd(ok);
  const HWND self = m_hWnd;
  if (!ok && TellsFailure()) {
    // The notice is modal: while it is up the dialog is hidden and takes no Cancel or poll; its
    // window may even go with the main window, so it is closed by handle afterwards.
    ShowWindow(SW_HIDE);
    ShowTimedMessage(FailureText(), FailureNoticeMs());
  }
  if (IsWindow(self)) CWnd::FromHandle(self)->DestroyWindow();
}

void CTransferDialog::OnTimer(UINT_PTR id) {
  CSkinDialog::OnTimer(id);
  if (id != kTransferTimerId || !m_bPolling || m_bEnded) return;
  int percent = 0;
  const int state = PollTransfer(percent);
  if (state == 0) {
    m_progress.SetPos(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    return;
  }
  EndTransfer(state == 1 ? TRUE : FALSE);
}

void CTransferDialog::OnCancel() {
  if (m_bEnded) return;
  m_bEnded = true;
  StopPolling();
  ReportEnd(FALSE);
  DestroyWindow();
}

void CTransferDialog::OnDestroy() {
  // A window closed by anyone (its owner going away included) never leaves a transfer running.
  StopPolling();
  CSkinDialog::OnDestroy();
}

void CTransferDialog::PostNcDestroy() {
  CSkinDialog::PostNcDestroy();
  delete this;
}
