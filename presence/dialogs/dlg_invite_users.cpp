/*
 * Lets the user tick members to invite and edit the topic. OnInitDialog copies the input members
 * into the controls, and OnOK reads the controls back into m_checked and m_topic before it ends
 * the dialog.
 */
#include "dlg_invite_users.h"

#include "dlg_presence_msgbox.h"
#include "presence_templates.h"

namespace {
constexpr UINT kInviteRowHeight = 20;
}

CDlgInviteUsers::CDlgInviteUsers(std::vector<InviteCandidate> offered, std::string topic, CWnd* parent)
    : CPresenceDialog(IDD_INVITE_USERS, parent), m_offered(std::move(offered)), m_topic(std::move(topic)) {}

BOOL CDlgInviteUsers::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_INVITE_LIST, this);
  m_list.SetItemHeight(0, kInviteRowHeight);
  for (const InviteCandidate& c : m_offered) {
    int at = m_list.AddString(c.label.c_str());
    // The id rides on the row itself, so OnOK needs no matching index into m_offered; a negative
    // index means the row was not added.
    if (at >= 0) m_list.SetItemData(at, c.userId);
  }
  m_editTopic.SubclassDlgItem(IDC_TOPIC, this);
  m_editTopic.LimitText(kTopicMaxChars);
  m_editTopic.SetWindowText(m_topic.c_str());
  return TRUE;
}

void CDlgInviteUsers::OnOK() {
  m_topic = m_editTopic.GetWindowText().str();
  m_checked.clear();
  for (int i = 0; i < m_list.GetCount(); ++i) {
    if (m_list.GetCheck(i) != 1) continue;
    CString label;
    m_list.GetText(i, label);
    m_checked.push_back({static_cast<uint32_t>(m_list.GetItemData(i)), label.str()});
  }
  if (m_checked.empty()) {
    PresenceMessageBox(this, kTextNobodyChecked);
    return;
  }
  EndDialog(IDOK);
}
