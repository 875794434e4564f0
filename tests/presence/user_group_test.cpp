// The group model: members by value keyed by user id, status changes for members only.
#include "user_group.h"

#include <gtest/gtest.h>

TEST(UserGroup, AddMemberReplacesByUserIdAndKeepsACopy) {
  CUserGroup group(1001, "周例会", "本周进度");
  GroupMember alice{1, "alice", PRESENCE_ONLINE, 1};
  group.AddMember(alice);
  alice.name = "changed by the caller";
  ASSERT_NE(group.FindMember(1), nullptr);
  EXPECT_EQ(group.FindMember(1)->name, "alice");

  group.AddMember({1, "alice2", PRESENCE_IN_MEETING, 0});
  group.AddMember({2, "bob", PRESENCE_OFFLINE, 0});
  ASSERT_EQ(group.GetMembers().size(), 2u);
  EXPECT_EQ(*group.FindMember(1), (GroupMember{1, "alice2", PRESENCE_IN_MEETING, 0}));
  EXPECT_EQ(group.FindMember(3), nullptr);
  EXPECT_EQ(group.GetTopic(), "本周进度");

  group.RemoveAllMembers();
  EXPECT_TRUE(group.GetMembers().empty());
  EXPECT_EQ(group.FindMember(1), nullptr);
}

TEST(UserGroup, OnStatusChangesOnlyThatMembersStatus) {
  CUserGroup group(7, "g", "t");
  group.AddMember({1, "alice", PRESENCE_OFFLINE, 1});
  group.AddMember({2, "bob", PRESENCE_ONLINE, 0});
  group.OnStatus({1, 99, PRESENCE_IN_MEETING});  // the record's group id is the caller's business
  group.OnStatus({3, 7, PRESENCE_ONLINE});       // not a member: nothing
  EXPECT_EQ(*group.FindMember(1), (GroupMember{1, "alice", PRESENCE_IN_MEETING, 1}));
  EXPECT_EQ(*group.FindMember(2), (GroupMember{2, "bob", PRESENCE_ONLINE, 0}));
  EXPECT_EQ(group.FindMember(3), nullptr);
}
