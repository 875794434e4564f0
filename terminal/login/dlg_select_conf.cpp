/*
 * Lists rooms fetched beforehand and logs in to the chosen one. OnInitDialog fills the list and
 * may post a press of the next button, so automatic entry takes the same path through OnNextStep
 * as a click, Enter or a double click. OnNextStep stores the room in g_LoginInfo and calls
 * EnterRoom; a refusal records the room and leaves through OnPrevStep. The rows are built once, so
 * the room vector must be filled before the dialog runs.
 */
#include "dlg_select_conf.h"

#include <cstdio>

#include "login_info.h"
#include "login_resources.h"
#include "message_box.h"
#include "sign_in_steps.h"

CDlgSelectConf::CDlgSelectConf(ISignInSteps& steps, CWnd* parent)
    : CSkinDialog(IDD_SELECT_CONF, "CDlgSelectConf", parent), m_steps(steps) {
  RegisterLoginResources();
}

CDlgSelectConf::~CDlgSelectConf() = default;

BOOL CDlgSelectConf::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_prevButton.SubclassDlgItem(IDC_PREV_STEP, this);
  m_nextButton.SubclassDlgItem(IDC_NEXT_STEP, this);
  m_cancelButton.SubclassDlgItem(IDCANCEL, this);
  m_list.SubclassDlgItem(IDC_ROOM_LIST, this);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  m_list.InsertColumn(0, LoadStringResource(IDS_ROOM_NAME_COLUMN), LVCFMT_CENTER, 110);
  m_list.InsertColumn(1, LoadStringResource(IDS_ROOM_MAX_COLUMN), LVCFMT_CENTER, 100);
  m_list.InsertColumn(2, LoadStringResource(IDS_ROOM_ONLINE_COLUMN), LVCFMT_CENTER, 100);
  for (size_t i = 0; i < m_rooms.size(); ++i) {
    const RoomInfo& room = m_rooms[i];
    const int row = m_list.InsertItem(static_cast<int>(i), room.name.c_str());
    char number[16];
    std::snprintf(number, sizeof number, "%d", room.maxMembers);
    m_list.SetItemText(row, 1, number);
    std::snprintf(number, sizeof number, "%d", room.onlineMembers);
    m_list.SetItemText(row, 2, number);
    // Every later lookup goes from row to room through this index, so m_rooms must not be
    // reordered or shortened while the list is showing.
    m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
  }
  const int rows = m_list.GetItemCount();
  if (m_dwPreselectId == kWentBack && m_dwRefusedId != 0) {
    // Back after a refused login: that room is selected again, for the user to enter or change.
    for (int row = 0; row < rows; ++row)
      if (m_rooms[m_list.GetItemData(row)].conferenceId == m_dwRefusedId)
        m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  } else if (m_dwPreselectId != 0) {
    // After a plain step back the id is kWentBack and no room was refused; the loop then finds no
    // match, unless a room has the id 0xFFFFFFFF, and nothing is selected or entered.
    for (int row = 0; row < rows; ++row) {
      if (m_rooms[m_list.GetItemData(row)].conferenceId != m_dwPreselectId) continue;
      m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      PostNextStep();
      break;
    }
  } else if (rows > 0) {
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (rows == 1) PostNextStep();
  }
  return TRUE;
}

// Posting instead of calling lets OnInitDialog return first; the message then arrives like a real
// click.
void CDlgSelectConf::PostNextStep() { PostMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_STEP, BN_CLICKED), 0); }

BOOL CDlgSelectConf::OnCmdMsg(UINT id, int code) {
  if (code == static_cast<int>(BN_CLICKED) && id == IDC_NEXT_STEP) {
    OnNextStep();
    return TRUE;
  }
  if (code == static_cast<int>(BN_CLICKED) && id == IDC_PREV_STEP) {
    OnPrevStep();
    return TRUE;
  }
  return CSkinDialog::OnCmdMsg(id, code);
}

BOOL CDlgSelectConf::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && header->idFrom == IDC_ROOM_LIST && header->code == NM_DBLCLK) {
    OnNextStep();
    return TRUE;
  }
  return CSkinDialog::OnNotify(wParam, lParam, result);
}

// Enter presses "下一步" (the default button).
void CDlgSelectConf::OnOK() { OnNextStep(); }

void CDlgSelectConf::OnCancel() {
  m_nResult = 0;
  EndDialog(IDCANCEL);
}

void CDlgSelectConf::OnNextStep() {
  if (!m_hWnd) return;  // a posted press after the dialog ended
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) {
    ShowTimedMessageId(IDS_CHOOSE_ROOM, kLoginNoticeMs);
    return;
  }
  const RoomInfo& room = m_rooms[m_list.GetItemData(row)];
  // EnterRoom takes no arguments, so the choice is stored in the shared login data before the
  // call.
  g_LoginInfo.conferenceId = room.conferenceId;
  g_LoginInfo.roomName = room.name;
  if (!m_steps.EnterRoom()) {
    // A refused login goes back to the login dialog.
    m_dwRefusedId = room.conferenceId;
    // TakeRefusal clears this flag, while m_dwRefusedId stays set so that OnInitDialog can find
    // the row again.
    m_bRefused = true;
    OnPrevStep();
    return;
  }
  m_nResult = 4;
  EndDialog(IDOK);
}

void CDlgSelectConf::OnPrevStep() {
  // After a refusal this replaces the room id that OnNextStep has just stored.
  g_LoginInfo.conferenceId = kWentBack;
  g_LoginInfo.roomName.clear();
  m_nResult = 1;
  EndDialog(IDCANCEL);
}
