#include "auto_dialog.h"

#include "prompt_key_hold.h"
#include "skin_resources.h"

namespace {
// A long question grows the box in height only: the measuring width never narrows, and the box is
// already wider than this.
constexpr int kAutoDialogWiden = 100;
}  // namespace

CAutoDialog::CAutoDialog(int seconds, const char* text, CWnd* owner)
    : CSkinDialog(IDD_AUTO_DIALOG, "CAutoDialog", owner),
      m_strText(text),
      m_nSeconds(seconds),
      m_pNotifyWnd(owner),
      m_hNotifyWnd(owner ? owner->GetSafeHwnd() : nullptr) {
  RegisterSkinResources();
  m_hIcon = LoadIcon(nullptr, IDI_QUESTION);
}

CAutoDialog::~CAutoDialog() = default;

BOOL CAutoDialog::Create(UINT templateId, CWnd* parent) {
  // Owned by the main window, so it stays above it (a maximised main frame never hides it).
  return CSkinDialog::Create(templateId, parent ? parent : AfxGetMainWnd());
}

void CAutoDialog::DoDataExchange(CDataExchange* dx) {
  CSkinDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROMPT_ICON, m_iconStatic);
  DDX_Control(dx, IDC_AUTO_DIALOG_TEXT, m_textStatic);
  DDX_Text(dx, IDC_AUTO_DIALOG_TEXT, m_strText);
}

BOOL CAutoDialog::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_iconStatic.SetIcon(m_hIcon);
  m_textStatic.SetWindowText(m_strText);
  FitPromptText(this, &m_textStatic, m_strText, kAutoDialogWiden);
  PlacePromptButtons(this, &m_btnOK, &m_btnCancel);
  CenterWindow();
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetTimer(kPromptTimerId, static_cast<UINT>(m_nSeconds) * 1000u);
  return TRUE;
}

void CAutoDialog::Finish(int result) {
  if (m_nResult != 0) return;
  m_nResult = result;
  ShowWindow(SW_HIDE);
  if (m_hNotifyWnd && IsWindow(m_hNotifyWnd)) ::PostMessage(m_hNotifyWnd, WM_AUTODIALOG_RESULT, result, 0);
  DestroyWindow();  // the object is gone after this
}

void CAutoDialog::OnOK() { Finish(1); }

void CAutoDialog::OnCancel() { Finish(2); }

void CAutoDialog::OnTimer(UINT_PTR id) {
  CSkinDialog::OnTimer(id);
  if (id != kPromptTimerId) return;
  KillTimer(kPromptTimerId);
  HoldPromptKeysAfterTimeOut(this);
  Finish(2);
}

void CAutoDialog::PostNcDestroy() {
  CSkinDialog::PostNcDestroy();
  delete this;
}
