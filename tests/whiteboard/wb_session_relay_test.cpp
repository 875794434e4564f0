/*
 * Checks that a relay built from a member table and a login finds the data-control holder, reports
 * the login's own user id, and lets a page set take in a whole record while the relay cannot send.
 */
#include <gtest/gtest.h>

#include "wb_records.h"
#include "wb_session_relay.h"

namespace {

TEST(WBSessionRelay, AsksTheHolderFromTheMemberTable) {
  LoginInfo login;
  login.ownUserId = 1;
  CMemberTable members(login);
  members.AddMember(1, "me", 2);
  members.AddMember(5, "chair", 1);
  members.AddMember(6, "other", 2);
  CSessionWBRelay relay(members, login);
  DWORD holder = 0;
  // No SetDataControlState call has been made yet, so the search finds nobody.
  EXPECT_FALSE(relay.FindDataControlHolder(holder));
  members.SetDataControlState(6, 2);
  ASSERT_TRUE(relay.FindDataControlHolder(holder));
  EXPECT_EQ(holder, 6u);
  EXPECT_EQ(relay.GetOwnUserId(), 1u);
  // Without a connection the relay reports that nothing was sent, and the page set goes on.
  const BYTE query[2] = {0x40, 0};
  EXPECT_FALSE(relay.SendToUsers(&holder, 1, query, 2));
  CWBPageSet set(WBPagePolicy::Player, &relay);
  WBNewPageInfo info;
  info.pageId = 3;
  info.size = {10, 10};
  info.subPageCount = 1;
  const std::string rec = BuildNewPageRecord(info);
  EXPECT_EQ(set.OnReceiveRecords(reinterpret_cast<const uint8_t*>(rec.data()), rec.size()), rec.size());
}

}  // namespace
