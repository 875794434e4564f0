/*
 * Keeps a group's members in a map keyed by user id, so adding an id again overwrites its record
 * and a status for an unknown id changes nothing.
 */
#include "user_group.h"

CUserGroup::CUserGroup(uint32_t groupId, std::string name, std::string topic)
    : m_groupId(groupId), m_name(std::move(name)), m_topic(std::move(topic)) {}

CUserGroup::~CUserGroup() { RemoveAllMembers(); }

// The pointer leads into the map: it survives the adding of other members but dangles after
// RemoveAllMembers.
GroupMember* CUserGroup::FindMember(uint32_t userId) {
  auto it = m_members.find(userId);
  return it == m_members.end() ? nullptr : &it->second;
}

const GroupMember* CUserGroup::FindMember(uint32_t userId) const {
  auto it = m_members.find(userId);
  return it == m_members.end() ? nullptr : &it->second;
}

void CUserGroup::AddMember(const GroupMember& member) { m_members.insert_or_assign(member.userId, member); }

void CUserGroup::RemoveAllMembers() { m_members.clear(); }

void CUserGroup::OnStatus(const PresenceStatus& status) {
  if (GroupMember* member = FindMember(status.userId)) member->status = status.status;
}
