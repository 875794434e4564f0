#include "dlg_connect_server.h"

#include "command_manager.h"
#include "dlg_select_conf.h"
#include "login_resources.h"
#include "login_settings.h"
#include "message_box.h"
#include "sign_in_steps.h"
#include "terminal_config.h"

CDlgConnectServer::CDlgConnectServer(ISignInSteps& steps, CWnd* parent)
    : CSkinDialog(IDD_CONNECT_SERVER, "CDlgConnectServer", parent), m_steps(steps) {
  RegisterLoginResources();
}

CDlgConnectServer::~CDlgConnectServer() {
  // The password lives only as long as it must.
  std::fill(m_strPassword.str().begin(), m_strPassword.str().end(), '\0');
}

void CDlgConnectServer::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ACCOUNT_EDIT, m_strUser);
  DDX_Text(dx, IDC_PASSWORD_EDIT, m_strPassword);
  DDX_Check(dx, IDC_REMEMBER_CHECK, m_bRemember);
  if (dx->m_bSaveAndValidate) m_strServer = m_serverCombo.GetWindowText();
  else m_serverCombo.SetWindowText(m_strServer);
}

BOOL CDlgConnectServer::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  // The template's font becomes the terminal's user-interface font.
  g_TerminalUIFont = FontDescription{"宋体", -12, 400, 1};
  m_serverCombo.SubclassDlgItem(IDC_SERVER_COMBO, this);
  m_serverCombo.ResetContent();
  const std::string ini = GetConfigFilePath();
  for (const std::string& address : ReadServerHistory(ini)) m_serverCombo.AddString(address.c_str());
  if (m_serverCombo.GetCount() > 0) {
    m_serverCombo.SetCurSel(0);
    m_serverCombo.GetLBText(0, m_strServer);
  }
  m_okButton.SubclassDlgItem(IDC_NEXT_STEP, this);
  m_cancelButton.SubclassDlgItem(IDCANCEL, this);
  m_groupBox.SubclassDlgItem(IDC_LOGIN_GROUP, this);
  m_rememberCheck.SubclassDlgItem(IDC_REMEMBER_CHECK, this);
  m_userEdit.SubclassDlgItem(IDC_ACCOUNT_EDIT, this);
  m_passwordEdit.SubclassDlgItem(IDC_PASSWORD_EDIT, this);
  m_userEdit.SetLimitText(kUserMaxChars);
  m_passwordEdit.SetLimitText(kPasswordMaxChars);
  const RememberedLogin remembered = ReadRememberedLogin(ini, m_steps.Log());
  if (!remembered.user.empty()) m_strUser = remembered.user.c_str();
  m_bRemember = remembered.remember;
  // A refused password is not offered again, not even the remembered one.
  if (m_bRemember != 0 && !m_bPasswordRefused) m_strPassword = remembered.password.c_str();
  if (m_bKept) {
    m_strServer = m_keptServer.c_str();
    m_strUser = m_keptUser.c_str();
  }
  UpdateData(FALSE);
  // After a refused password the user types it again: the focus waits in its field.
  if (m_bPasswordRefused && m_strPassword.IsEmpty()) {
    GotoDlgCtrl(&m_passwordEdit);
    return FALSE;
  }
  return TRUE;
}

void CDlgConnectServer::KeepSignIn(const std::string& server, const std::string& user) {
  m_bKept = true;
  m_keptServer = server;
  m_keptUser = user;
}

void CDlgConnectServer::ForgetPassword() {
  m_bPasswordRefused = true;
  std::fill(m_strPassword.str().begin(), m_strPassword.str().end(), '\0');
  m_strPassword = "";
  if (m_passwordEdit.GetSafeHwnd()) m_passwordEdit.SetWindowText("");
}

BOOL CDlgConnectServer::OnCmdMsg(UINT id, int code) {
  if (id == IDC_NEXT_STEP && code == static_cast<int>(BN_CLICKED)) {
    OnNextStep();
    return TRUE;
  }
  return CSkinDialog::OnCmdMsg(id, code);
}

// Enter presses "下一步" (the default button); the dialog never ends with a plain OK.
void CDlgConnectServer::OnOK() { OnNextStep(); }

void CDlgConnectServer::OnCancel() {
  m_nResult = 0;
  EndDialog(IDCANCEL);
}

HBRUSH CDlgConnectServer::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CSkinDialog::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
  }
  return brush;
}

void CDlgConnectServer::OnNextStep() {
  UpdateData(TRUE);
  if (m_pSelectDlg == nullptr) return;
  if (m_strServer.IsEmpty()) {
    GotoDlgCtrl(&m_serverCombo);
    return;
  }
  // The history keeps the address as typed; the connection uses the resolved one.
  const std::string typed = m_strServer.str();
  std::string server, whyNot;
  if (!ResolveServerAddress(typed, server, &whyNot, m_steps.Log())) {
    ShowTimedMessage(whyNot.c_str(), kLoginNoticeMs);
    return;
  }
  m_serverCombo.SetWindowText(server.c_str());
  if (!m_steps.QueryServerVersion(server.c_str())) return;
  g_LoginInfo.serverAddress = server;
  if (!m_steps.IsSameVersion() && AskTimedMessageId(IDS_NEW_VERSION, kNoTimeout) == IDOK) {
    if (!m_steps.StartUpgrade()) return;  // told; the dialog stays
    m_nResult = -1;
    EndDialog(IDOK);
    return;
  }
  const std::string ini = GetConfigFilePath();
  std::vector<std::string> list;
  for (int i = 0; i < m_serverCombo.GetCount(); ++i) {
    CString entry;
    m_serverCombo.GetLBText(i, entry);
    list.push_back(entry.str());
  }
  WriteServerHistory(ini, typed, list);
  if (m_strUser.IsEmpty()) {
    GotoDlgCtrl(&m_userEdit);
    return;
  }
  if (m_strPassword.IsEmpty()) {
    GotoDlgCtrl(&m_passwordEdit);
    return;
  }
  // Another terminal signed in for this user here: the dialog stays for another account.
  if (!m_steps.ClaimSignIn(m_strUser.str())) {
    GotoDlgCtrl(&m_userEdit);
    return;
  }
  g_LoginInfo.userName = m_strUser.str();
  g_LoginInfo.account = m_strUser.str();
  g_LoginInfo.WipePassword();
  g_LoginInfo.password = m_strPassword.str();
  m_pSelectDlg->ClearRooms();
  // What the user gave stays for the next run of this dialog (a room that refuses the login
  // brings it back).
  KeepSignIn(typed, m_strUser.str());
  std::string error;
  if (!g_CommandManager.GetConferenceList(g_LoginInfo.serverAddress.c_str(), g_LoginInfo.userName,
                                          g_LoginInfo.password, g_LoginInfo.serverPort, m_pSelectDlg->Rooms(),
                                          error)) {
    ShowTimedMessage(error.c_str(), kLoginNoticeMs);
    // Refused: the server and the account stay as typed, the password is typed again.
    ForgetPassword();
    GotoDlgCtrl(&m_passwordEdit);
    return;
  }
  WriteRememberedLogin(ini, m_strUser.str(), m_bRemember, m_strPassword.str(), m_steps.Log());
  m_bPasswordRefused = false;
  m_nResult = 3;
  EndDialog(IDOK);
}
