// CDlgInviteUsers (template 133, drawn title "邀请加入"): modal. Offers members in a check list
// (a label each, the user id as item data, unchecked) and a topic of at most 100 characters. OK
// with nothing checked says "没有选择邀请的用户" and stays; otherwise it gives back the checked
// members in list order and the topic.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "presence_dialog.h"

inline constexpr const char* kTextNobodyChecked = "没有选择邀请的用户";

struct InviteCandidate {
  uint32_t userId = 0;
  std::string label;
  bool operator==(const InviteCandidate&) const = default;
};

class CDlgInviteUsers : public CPresenceDialog {
 public:
  CDlgInviteUsers(std::vector<InviteCandidate> offered, std::string topic, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  std::vector<InviteCandidate> m_offered;  // input
  std::vector<InviteCandidate> m_checked;  // output, in list order
  std::string m_topic;                     // input and output
  CCheckListBox m_list;
  CRichEditCtrl m_editTopic;
};
