// One group (conference room) of the presence service: its id (the room's conference number),
// name, default meeting topic and members stored by value, keyed by user id.
//
// Not locked itself: the client's presence data lock guards every group in its table.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "presence_records.h"

class CUserGroup {
 public:
  CUserGroup(uint32_t groupId, std::string name, std::string topic);
  CUserGroup(const CUserGroup&) = delete;
  CUserGroup& operator=(const CUserGroup&) = delete;
  virtual ~CUserGroup();

  // The stored member, or null.
  GroupMember* FindMember(uint32_t userId);
  const GroupMember* FindMember(uint32_t userId) const;
  // Replaces a stored member with the same user id, else adds a copy.
  void AddMember(const GroupMember& member);
  void RemoveAllMembers();
  // Stores the record's status in that user's member record when he is a member; nothing else.
  // The record's group id is not looked at: the caller routes the record to its groups.
  void OnStatus(const PresenceStatus& status);

  uint32_t GetId() const { return m_groupId; }
  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& GetTopic() const { return m_topic; }
  const std::map<uint32_t, GroupMember>& GetMembers() const { return m_members; }

 private:
  const uint32_t m_groupId;
  std::string m_name;   // UTF-8
  std::string m_topic;  // UTF-8
  std::map<uint32_t, GroupMember> m_members;
};
