// CDlgPresenceSettings (template 132, "参数设置"): modeless, a window of its own in the task bar,
// opened from the tray menu. The check box sets the program's auto-login flag at once; OK writes
// "auto" to section "会议设置" of avconfig.ini; Cancel writes nothing and gives the flag back the
// state it had when the dialog opened. The object deletes itself after its window is destroyed.
#pragma once
#include "presence_app.h"
#include "presence_dialog.h"

class CDlgPresenceSettings : public CPresenceDialog {
 public:
  // Creates and shows one; it lives until it closes. Null when the window cannot be made.
  static CDlgPresenceSettings* Open(CPresenceApp& app, CWnd* owner = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  explicit CDlgPresenceSettings(CPresenceApp& app, CWnd* parent);
  BOOL OnCmdMsg(UINT id, int code) override;
  void PostNcDestroy() override;

 private:
  CPresenceApp& m_app;
  bool m_bOpenedWithAuto = false;
};
