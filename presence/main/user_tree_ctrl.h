// CUserTreeCtrl: lobby's tree of groups and members (control 1005 of the main window). One root
// item per group (item data: the group id), one child per shown member (item data: the user id),
// labelled "<name>(离线)", "<name>(在线)" or "<name>(会议中)" with images 4, 2 and 3 of the main
// window's image list; groups show image 0 collapsed and 1 expanded. Away members (status 2) are
// stored in their group but get no item.
//
// Every insert and relabel finds its items through maps of its own (group id -> item, user id ->
// group id -> item), never by walking the tree, so filling it with the lists of n groups takes
// time in proportion to n.
//
// UI thread only: the receive thread's lists and statuses reach it through the main window.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "presence_records.h"
#include "ui.h"

inline constexpr int kTreeImageCollapsed = 0;
inline constexpr int kTreeImageExpanded = 1;
inline constexpr int kTreeImageOnline = 2;
inline constexpr int kTreeImageInMeeting = 3;
inline constexpr int kTreeImageOffline = 4;

struct MemberLabel {
  std::string text;
  int image = 0;
};
// The label and image of a member with this status; none for away (2) and unknown statuses.
std::optional<MemberLabel> MakeMemberLabel(const std::string& name, uint16_t status);
// The name part of a label: everything before its last "(" (a label without one is all name).
std::string LabelName(const std::string& label);

class CUserTreeCtrl : public CTreeCtrl {
 public:
  // A root item after all others, images 0; a second item for a known group id is deleted again,
  // so a group keeps its first item and its first name.
  HTREEITEM InsertGroup(uint32_t groupId, const char* name);
  // The member's item under the group's item: a new last child, or, when the group shows that
  // user already (a repeated list), the same item relabelled. Away keeps an existing item as it
  // is and adds none. No group item: nothing.
  HTREEITEM InsertMember(uint32_t groupId, const GroupMember& member);
  // Relabels the user's items: a group-specific "in a meeting" only in that group; otherwise in
  // every group showing the user (away leaves the labels).
  void SetMemberStatus(const PresenceStatus& status);
  // The refresh: forgets the group and member items (the caller deletes the tree's items).
  void ResetGroupItems() {
    m_groupItems.clear();
    m_memberItems.clear();
  }

  HTREEITEM FindGroupItem(uint32_t groupId) const;
  // The user's item under that group's item, or null.
  HTREEITEM FindMemberItem(HTREEITEM groupItem, uint32_t userId) const;
  HTREEITEM FindMemberItemIn(uint32_t groupId, uint32_t userId) const;
  const std::map<uint32_t, HTREEITEM>& GetGroupItems() const { return m_groupItems; }

 private:
  void Relabel(HTREEITEM item, uint16_t status);
  std::map<uint32_t, HTREEITEM> m_groupItems;
  // Each user's items, by the group id they stand under (ascending, the relabel order).
  std::unordered_map<uint32_t, std::map<uint32_t, HTREEITEM>> m_memberItems;
};
