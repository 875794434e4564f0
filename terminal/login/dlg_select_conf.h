// CDlgSelectConf (template 106, "选择会议室"): the room list of the last room-list request, one row
// per room; "下一步" (or a double click) logs in to the selected room. A preselected room id enters
// at once; with none, exactly one room enters at once. m_nResult holds the next sign-in state:
// 1 back to the login dialog (also after a refused login), 4 logged in, 0 cancelled. The room whose
// login was refused is selected again, without entering it, when the list next shows.
#pragma once
#include <utility>
#include <vector>

#include "color_list_ctrl.h"
#include "command_manager.h"
#include "skin_button.h"
#include "skin_dialog.h"

class ISignInSteps;

class CDlgSelectConf : public CSkinDialog {
 public:
  // The conference id the application sets after the user went back: nothing is preselected.
  static constexpr DWORD kWentBack = 0xFFFFFFFF;

  CDlgSelectConf(ISignInSteps& steps, CWnd* parent = nullptr);
  ~CDlgSelectConf() override;

  void ClearRooms() { m_rooms.clear(); }
  std::vector<RoomInfo>& Rooms() { return m_rooms; }

  CCommonButton m_prevButton;
  CCommonButton m_nextButton;
  CCommonButton m_cancelButton;
  int m_nResult = 0;
  DWORD m_dwPreselectId = 0;
  // Whether the dialog's last run ended with a refused login (cleared by asking).
  bool TakeRefusal() { return std::exchange(m_bRefused, false); }
  CColorListCtrl m_list;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCmdMsg(UINT id, int code) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnNextStep();
  void OnPrevStep();
  // Presses "下一步" once the modal loop runs.
  void PostNextStep();

  ISignInSteps& m_steps;
  std::vector<RoomInfo> m_rooms;  // row item data is the index here
  DWORD m_dwRefusedId = 0;        // the room whose login was refused last
  bool m_bRefused = false;
};
