// CDlgConnectServer (template 104, "登陆"): the login dialog. It offers the server address
// history, the remembered account and password; "下一步" resolves the address, checks the server's
// version (offering the upgrade), writes the history, fetches the room list into the room
// selection dialog and closes with the next sign-in state in m_nResult: 3 rooms fetched, -1
// upgrade started, 0 cancelled. A refused sign-in keeps the server address and the account as the
// user gave them and empties only the password.
#pragma once
#include <string>

#include "color_list_ctrl.h"
#include "flat_combo_box.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"

class CDlgSelectConf;
class ISignInSteps;

class CDlgConnectServer : public CSkinDialog {
 public:
  // Field limits of the account and password edits, in characters. The password edit takes as
  // many as the login request carries (17 bytes); a longer CP936 form is refused with a notice.
  static constexpr int kUserMaxChars = 20;
  static constexpr int kPasswordMaxChars = 17;

  CDlgConnectServer(ISignInSteps& steps, CWnd* parent = nullptr);
  ~CDlgConnectServer() override;

  CCommonButton m_okButton;
  CCommonButton m_cancelButton;
  CSkinGroupBox m_groupBox;
  CCJFlatComboBox m_serverCombo;
  CString m_strServer;
  CButton m_rememberCheck;
  CSkinEdit m_userEdit;
  CSkinEdit m_passwordEdit;
  CString m_strUser;
  CString m_strPassword;
  int m_bRemember = 0;
  int m_nResult = 0;
  CDlgSelectConf* m_pSelectDlg = nullptr;  // set by the application before the dialog runs

  // The server address and account the user gave (on the command line, through lobby's sign-in,
  // or in this dialog): the dialog's next run shows them in place of the remembered ones.
  void KeepSignIn(const std::string& server, const std::string& user);
  // After a refused sign-in: the password field starts empty (the other fields stay as given).
  void ForgetPassword();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void OnOK() override;
  void OnCancel() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  void OnNextStep();

  ISignInSteps& m_steps;
  bool m_bKept = false;
  bool m_bPasswordRefused = false;  // the last sign-in refused the password
  std::string m_keptServer;
  std::string m_keptUser;
};
