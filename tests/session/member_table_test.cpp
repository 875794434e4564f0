#include "member_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder : IMemberTableObserver {
  explicit Recorder(CMemberTable& t) : table(t) {}
  void OnMemberStateChanged(DWORD userId) override {
    calls.push_back(userId);
    // Reading the table from the notification must not deadlock.
    MemberInfo m;
    seenState.push_back(table.GetById(userId, &m) ? m.floorState * 10 + m.dataControlState : -1);
  }
  CMemberTable& table;
  std::vector<DWORD> calls;
  std::vector<int> seenState;
};

struct TableFixture : testing::Test {
  LoginInfo info;
  CMemberTable table{info};
  void SetUp() override {
    info.ownUserId = 5;
    table.AddMember(1, "chair", 1);
    table.AddMember(5, "me", 2);
    table.AddMember(7, "bob", 2);
    table.AddMember(9, "_hidden", 3);
  }
};

}  // namespace

TEST_F(TableFixture, ObserverIsToldAfterTheLockIsLeftAndNotForChairmanOrSelf) {
  Recorder r(table);
  table.SetObserver(&r);
  table.SetFloorState(7, 1);
  table.SetDataControlState(7, 2);
  table.SetFloorState(1, 2);        // chairman: stored, not reported
  table.SetDataControlState(5, 2);  // own user: stored, not reported
  table.SetFloorState(42, 2);       // unknown: nothing
  EXPECT_EQ(r.calls, (std::vector<DWORD>{7, 7}));
  EXPECT_EQ(r.seenState, (std::vector<int>{10, 12}));  // the change is visible to the observer
  BYTE v = 0;
  EXPECT_TRUE(table.GetFloorState(1, &v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(table.GetDataControlState(5, &v));
  EXPECT_EQ(v, 2);
}

TEST_F(TableFixture, GetAtOutsideTheRangeGivesNothing) {
  MemberInfo m;
  m.userId = 77;
  EXPECT_EQ(table.GetAt(-1, &m), 0);
  EXPECT_EQ(table.GetAt(table.GetCount(), &m), 0);
  EXPECT_EQ(m.userId, 77u);
  ASSERT_EQ(table.GetAt(2, &m), 1);
  EXPECT_EQ(m.name, "bob");
  EXPECT_EQ(table.GetAt(0, nullptr), 0);
}

TEST_F(TableFixture, DataControlHolderSkipsApplicants) {
  DWORD holder = 123;
  EXPECT_FALSE(table.FindDataControlHolder(&holder));
  EXPECT_EQ(holder, 123u);
  table.SetDataControlState(7, 1);
  EXPECT_FALSE(table.FindDataControlHolder(&holder));
  table.SetDataControlState(9, 2);
  table.SetDataControlState(5, 2);
  ASSERT_TRUE(table.FindDataControlHolder(&holder));
  EXPECT_EQ(holder, 5u);  // the first in table order
}

TEST_F(TableFixture, HiddenMembers) {
  EXPECT_TRUE(table.IsHiddenMember(9));
  EXPECT_FALSE(table.IsHiddenMember(7));
  EXPECT_FALSE(table.IsHiddenMember(404));
  table.AddMember(6, "_me_too", 2);
  info.ownUserId = 6;  // the own user is never hidden
  EXPECT_FALSE(table.IsHiddenMember(6));
}

TEST_F(TableFixture, DuplicateIdsActOnTheFirstEntry) {
  table.AddMember(7, "bob-again", 3);
  std::string name;
  ASSERT_TRUE(table.GetName(7, name));
  EXPECT_EQ(name, "bob");
  table.SetVideoState(7, 2);
  MemberInfo second;
  ASSERT_TRUE(table.GetAt(4, &second));
  EXPECT_EQ(second.videoState, 0);
  table.RemoveMember(7);
  ASSERT_TRUE(table.GetName(7, name));
  EXPECT_EQ(name, "bob-again");
  table.RemoveMember(7);
  MemberInfo gone;
  EXPECT_EQ(table.GetById(7, &gone), 0);
  EXPECT_EQ(table.GetCount(), 3);
}

TEST_F(TableFixture, SettersAndGettersOfUnknownIds) {
  EXPECT_EQ(table.SetVideoDeviceCount(404, 3), 0);
  EXPECT_EQ(table.SetVideoDeviceIndex(7, 2), 1);
  EXPECT_EQ(table.GetVideoDeviceIndex(7), 2);
  EXPECT_EQ(table.GetVideoDeviceIndex(404), 0);
  EXPECT_EQ(table.HasVideo(404), 0);
  BYTE out = 99;
  EXPECT_EQ(table.GetRole(404, &out), 0);
  EXPECT_EQ(out, 99);
  table.SetHasVideo(7, 1);
  table.SetVideoBroadcast(7, 1);
  EXPECT_EQ(table.HasVideo(7), 1);
  EXPECT_EQ(table.IsVideoBroadcast(7), 1);
}

TEST(MemberWireRecord, ReadsEveryFieldAndANameWithoutNul) {
  uint8_t rec[32] = {};
  rec[0] = 0x78; rec[1] = 0x56; rec[2] = 0x34; rec[3] = 0x12;
  for (int i = 0; i < 20; ++i) rec[4 + i] = static_cast<uint8_t>('a' + i);  // fills the field
  rec[24] = 'X';  // byte 24 is forced to NUL by the reader
  rec[25] = 3; rec[26] = 1; rec[27] = 2; rec[28] = 1; rec[29] = 0; rec[30] = 4; rec[31] = 2;
  MemberWireRecord r = MemberWireRecord::Read(rec);
  EXPECT_EQ(r.userId, 0x12345678u);
  EXPECT_EQ(r.name, "abcdefghijklmnopqrst");
  EXPECT_EQ(r.role, 3);
  EXPECT_EQ(r.floorState, 1);
  EXPECT_EQ(r.dataControlState, 2);
  EXPECT_EQ(r.hasAudio, 1);
  EXPECT_EQ(r.hasVideo, 0);
  EXPECT_EQ(r.videoDeviceCount, 4);
  EXPECT_EQ(r.videoDeviceIndex, 2);
}
