/*
 * Keeps lobby's tree in step with group lists and status reports. InsertGroup has to run before
 * InsertMember for the same group, and both record the new item in the maps that later lookups
 * use. Status changes relabel recorded items and never add one. The handles in the maps are valid
 * only as long as the tree's items, so both must be cleared together.
 */
#include "user_tree_ctrl.h"

std::optional<MemberLabel> MakeMemberLabel(const std::string& name, uint16_t status) {
  switch (status) {
    case PRESENCE_OFFLINE: return MemberLabel{name + "(离线)", kTreeImageOffline};
    case PRESENCE_ONLINE: return MemberLabel{name + "(在线)", kTreeImageOnline};
    case PRESENCE_IN_MEETING: return MemberLabel{name + "(会议中)", kTreeImageInMeeting};
    default: return std::nullopt;
  }
}

std::string LabelName(const std::string& label) {
  // The last bracket is the one MakeMemberLabel added, so a name with its own brackets survives:
  // "Li(QA)(在线)" gives "Li(QA)".
  size_t at = label.rfind('(');
  return at == std::string::npos ? label : label.substr(0, at);
}

HTREEITEM CUserTreeCtrl::InsertGroup(uint32_t groupId, const char* name) {
  // A known group keeps its first item and its first name.
  if (HTREEITEM known = FindGroupItem(groupId)) return known;
  HTREEITEM item = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, name, kTreeImageCollapsed,
                              kTreeImageCollapsed, 0, 0, static_cast<LPARAM>(groupId), TVI_ROOT, TVI_LAST);
  if (!item) return nullptr;
  m_groupItems[groupId] = item;
  return item;
}

HTREEITEM CUserTreeCtrl::FindGroupItem(uint32_t groupId) const {
  auto it = m_groupItems.find(groupId);
  return it == m_groupItems.end() ? nullptr : it->second;
}

HTREEITEM CUserTreeCtrl::FindMemberItemIn(uint32_t groupId, uint32_t userId) const {
  auto user = m_memberItems.find(userId);
  if (user == m_memberItems.end()) return nullptr;
  auto item = user->second.find(groupId);
  return item == user->second.end() ? nullptr : item->second;
}

HTREEITEM CUserTreeCtrl::FindMemberItem(HTREEITEM groupItem, uint32_t userId) const {
  if (!groupItem) return nullptr;
  return FindMemberItemIn(static_cast<uint32_t>(GetItemData(groupItem)), userId);
}

HTREEITEM CUserTreeCtrl::InsertMember(uint32_t groupId, const GroupMember& member) {
  HTREEITEM group = FindGroupItem(groupId);
  if (!group) return nullptr;
  std::optional<MemberLabel> label = MakeMemberLabel(member.name, member.status);
  // A repeated list for a known group replaces the member's item instead of adding a second one.
  if (HTREEITEM existing = FindMemberItemIn(groupId, member.userId)) {
    if (label) {
      SetItemText(existing, label->text.c_str());
      SetItemImage(existing, label->image, label->image);
    }
    return existing;
  }
  // A member first listed as away gets no entry in m_memberItems, so a later status finds nothing
  // to relabel; the item comes with a later InsertMember.
  if (!label) return nullptr;
  HTREEITEM item = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label->text.c_str(),
                              label->image, label->image, 0, 0, static_cast<LPARAM>(member.userId), group, TVI_LAST);
  if (item) m_memberItems[member.userId][groupId] = item;
  return item;
}

void CUserTreeCtrl::Relabel(HTREEITEM item, uint16_t status) {
  // The name is taken back out of the shown text, since no copy of it is kept: "Li(离线)" with
  // status online becomes "Li(在线)".
  std::optional<MemberLabel> label = MakeMemberLabel(LabelName(std::string(GetItemText(item))), status);
  if (!label) return;
  SetItemText(item, label->text.c_str());
  SetItemImage(item, label->image, label->image);
}

void CUserTreeCtrl::SetMemberStatus(const PresenceStatus& status) {
  // A meeting status with group 0 goes on to the loop below, as do online and offline whatever
  // group they name: user 7 shown in groups 3 and 5 gets both items relabelled.
  if (status.groupId != 0 && status.status == PRESENCE_IN_MEETING) {
    if (HTREEITEM item = FindMemberItemIn(status.groupId, status.userId)) Relabel(item, status.status);
    return;
  }
  auto user = m_memberItems.find(status.userId);
  if (user == m_memberItems.end()) return;
  for (const auto& [groupId, item] : user->second) Relabel(item, status.status);
}
