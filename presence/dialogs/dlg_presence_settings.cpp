/*
 * Runs a modeless dialog over one flag of the program. OnInitDialog remembers the flag, each click
 * changes it live, and OnOK stores its current value while OnCancel puts the remembered one back.
 * Both end in DestroyWindow, which leads to PostNcDestroy and the deletion, so nothing may touch
 * the object afterwards.
 */
#include "dlg_presence_settings.h"

#include "avconfig.h"
#include "ini_file.h"
#include "presence_templates.h"

CDlgPresenceSettings::CDlgPresenceSettings(CPresenceApp& app, CWnd* parent)
    : CPresenceDialog(IDD_PRESENCE_SETTINGS, parent), m_app(app) {}

CDlgPresenceSettings* CDlgPresenceSettings::Open(CPresenceApp& app, CWnd* owner) {
  auto* dlg = new CDlgPresenceSettings(app, owner);
  if (!dlg->Create(IDD_PRESENCE_SETTINGS, owner)) {
    // Deleting here as well would free the object twice; the plain delete is for the case where no
    // window exists.
    if (dlg->m_hWnd) dlg->DestroyWindow();  // PostNcDestroy deletes it
    else delete dlg;
    return nullptr;
  }
  dlg->ShowWindow(SW_SHOW);
  return dlg;
}

BOOL CDlgPresenceSettings::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  m_bOpenedWithAuto = m_app.GetAutoLogin();
  CheckDlgButton(this, IDC_PRESENCE_AUTOLOGIN, m_bOpenedWithAuto ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CDlgPresenceSettings::OnCmdMsg(UINT id, int code) {
  if (id == IDC_PRESENCE_AUTOLOGIN && code == static_cast<int>(BN_CLICKED)) {
    m_app.SetAutoLogin(IsDlgButtonChecked(this, IDC_PRESENCE_AUTOLOGIN) == BST_CHECKED);
    return TRUE;
  }
  return CPresenceDialog::OnCmdMsg(id, code);
}

void CDlgPresenceSettings::OnOK() {
  WritePrivateProfileString(kAvSectionMeeting, kAvKeyAuto, m_app.GetAutoLogin() ? "1" : "0",
                            m_app.GetAvConfigPath().c_str());
  DestroyWindow();
}

void CDlgPresenceSettings::OnCancel() {
  m_app.SetAutoLogin(m_bOpenedWithAuto);
  DestroyWindow();
}

void CDlgPresenceSettings::PostNcDestroy() { delete this; }
