// CDlgPresenceLogin (template 129, "登陆"): the sign-in dialog. It opens with the stored server
// address, user name and auto-login flag, and an empty password field (the remembered password is
// never shown). The check box sets the program's auto-login flag at once. OK checks the fields,
// signs in through the program's presence client and, on success only, writes "mcuip",
// "username", "UserPassword" (protected) and "auto" to section "会议设置" of avconfig.ini and
// closes with OK; a refused sign-in leaves the dialog open with the server and user as typed and
// the password field empty (the client has shown why).
#pragma once
#include "presence_app.h"
#include "presence_dialog.h"

inline constexpr const char* kTextServerEmpty = "MCU地址不能为空";
inline constexpr const char* kTextUserOrPasswordEmpty = "用户名称或用户密码不能为空";

class CDlgPresenceLogin : public CPresenceDialog {
 public:
  explicit CDlgPresenceLogin(CPresenceApp& app, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  BOOL OnCmdMsg(UINT id, int code) override;

 private:
  void SaveSettings();

  CPresenceApp& m_app;
};
