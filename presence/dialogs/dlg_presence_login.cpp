/*
 * Collects server address, user and password, and signs in through the app's client while the
 * dialog is still open. OnInitDialog fills the controls from the app's shared PresenceSignIn; OnOK
 * checks the input, writes it into that same record and calls Login, and ends the dialog only when
 * Login returns 1. SaveSettings runs between those two steps, so a refused sign-in leaves the
 * settings file as it was.
 */
#include "dlg_presence_login.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "avconfig.h"
#include "data_protection.h"
#include "dlg_presence_msgbox.h"
#include "ini_file.h"
#include "presence_skin.h"
#include "presence_templates.h"

CDlgPresenceLogin::CDlgPresenceLogin(CPresenceApp& app, CWnd* parent)
    : CPresenceDialog(IDD_PRESENCE_LOGIN, parent), m_app(app) {}

BOOL CDlgPresenceLogin::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  const PresenceSignIn& signIn = m_app.GetSignIn();
  in_addr address{};
  if (CWnd* ip = GetDlgItem(IDC_PRESENCE_SERVER); ip && inet_pton(AF_INET, signIn.server.c_str(), &address) == 1)
    ip->SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(ntohl(address.s_addr)));
  SetDlgItemText(this, IDC_PRESENCE_USER, signIn.user.c_str());
  SetDlgItemText(this, IDC_PRESENCE_PASSWORD, "");
  CheckDlgButton(this, IDC_PRESENCE_AUTOLOGIN, m_app.GetAutoLogin() ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CDlgPresenceLogin::OnCmdMsg(UINT id, int code) {
  if (id == IDC_PRESENCE_AUTOLOGIN && code == static_cast<int>(BN_CLICKED)) {
    // Reaches the app at the click, even if OK never follows; the settings file gets it only
    // through SaveSettings.
    m_app.SetAutoLogin(IsDlgButtonChecked(this, IDC_PRESENCE_AUTOLOGIN) == BST_CHECKED);
    return TRUE;
  }
  return CPresenceDialog::OnCmdMsg(id, code);
}

void CDlgPresenceLogin::OnOK() {
  DWORD address = 0;
  if (CWnd* ip = GetDlgItem(IDC_PRESENCE_SERVER)) ip->SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  if (address == 0) {
    PresenceMessageBox(this, kTextServerEmpty);
    return;
  }
  const std::string user = GetDlgItemText(this, IDC_PRESENCE_USER).str();
  std::string password = GetDlgItemText(this, IDC_PRESENCE_PASSWORD).str();
  if (user.empty() || password.empty()) {
    PresenceMessageBox(this, kTextUserOrPasswordEmpty);
    return;
  }
  char server[16];
  std::snprintf(server, sizeof server, "%d.%d.%d.%d", static_cast<int>(FIRST_IPADDRESS(address)),
                static_cast<int>(SECOND_IPADDRESS(address)), static_cast<int>(THIRD_IPADDRESS(address)),
                static_cast<int>(FOURTH_IPADDRESS(address)));
  PresenceSignIn& signIn = m_app.GetSignIn();
  signIn.server = server;
  signIn.user = user;
  signIn.password = std::move(password);
  // A refusal was shown by the client (through the program's message box); the server and the
  // user stay as typed, the password is typed again.
  if (m_app.GetClient().Login(signIn) != 1) {
    std::fill(signIn.password.begin(), signIn.password.end(), '\0');
    signIn.password.clear();
    SetDlgItemText(this, IDC_PRESENCE_PASSWORD, "");
    if (CWnd* field = GetDlgItem(IDC_PRESENCE_PASSWORD)) GotoDlgCtrl(field);
    return;
  }
  SaveSettings();
  EndDialog(IDOK);
}

void CDlgPresenceLogin::SaveSettings() {
  const std::string& file = m_app.GetAvConfigPath();
  const PresenceSignIn& signIn = m_app.GetSignIn();
  WritePrivateProfileString(kAvSectionMeeting, kAvKeyServer, signIn.server.c_str(), file.c_str());
  WritePrivateProfileString(kAvSectionMeeting, kAvKeyUser, signIn.user.c_str(), file.c_str());
  std::string error;
  // A failure here is only logged: the sign-in has already succeeded, so the remaining setting is
  // still written and the dialog closes.
  if (!WriteProtectedPassword(file, kAvSectionMeeting, kAvKeyPassword, signIn.password, &error))
    PresenceLog().Print("The password cannot be stored protected (%s); it is not remembered", error.c_str());
  WritePrivateProfileString(kAvSectionMeeting, kAvKeyAuto, m_app.GetAutoLogin() ? "1" : "0", file.c_str());
}
