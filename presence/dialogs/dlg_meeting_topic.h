// CDlgMeetingTopic (template 138, drawn title "邀请加入"): modal; shows the given topic in an edit
// of at most 100 characters and gives back the edited text on OK.
#pragma once
#include <string>

#include "presence_dialog.h"

class CDlgMeetingTopic : public CPresenceDialog {
 public:
  explicit CDlgMeetingTopic(std::string topic, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  std::string m_topic;  // input and output
  CRichEditCtrl m_editTopic;
};
