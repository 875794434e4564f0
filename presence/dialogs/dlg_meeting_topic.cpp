/*
 * Puts m_topic into an edit limited to kTopicMaxChars and, on OK, copies the edited text back
 * before closing; an empty topic is accepted.
 */
#include "dlg_meeting_topic.h"

#include "presence_templates.h"

CDlgMeetingTopic::CDlgMeetingTopic(std::string topic, CWnd* parent)
    : CPresenceDialog(IDD_MEETING_TOPIC, parent), m_topic(std::move(topic)) {}

BOOL CDlgMeetingTopic::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  m_editTopic.SubclassDlgItem(IDC_TOPIC, this);
  m_editTopic.LimitText(kTopicMaxChars);
  m_editTopic.SetWindowText(m_topic.c_str());
  return TRUE;
}

void CDlgMeetingTopic::OnOK() {
  m_topic = m_editTopic.GetWindowText().str();
  EndDialog(IDOK);
}
