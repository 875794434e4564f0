// Video polling against recording stand-ins: who gets polled, in which order, when it stops, and
// the steps after members left.
#include <gtest/gtest.h>

#include "login_info.h"
#include "member_table.h"
#include "recording_trace.h"
#include "terminal_config.h"

namespace {

using Calls = std::vector<std::string>;

// A chairman with id 1 and a 30 second roll time, ready to poll whichever members a test adds. The
// trace stands in for the wall, the member list, the commands and the timer host at once, so the
// order between them can be checked.
class PollingTest : public ::testing::Test {
 public:
  PollingTest() : members(login), polling({login, members, settings, nullptr}, trace, &trace, trace, trace) {
    login.ownUserId = 1;
    login.ownRole = 1;
    settings.RollTime = 30;
    members.AddMember(1, "me", 1);
    // The chairman has a camera too, so a test that sees id 1 passed over cannot put it down to
    // missing video.
    members.SetHasVideo(1, 1);
  }

  void AddMember(DWORD id, const std::string& name, BYTE hasVideo) {
    members.AddMember(id, name, 2);
    members.SetHasVideo(id, hasVideo);
  }

  // Empties the trace as well, so the next expectation covers only later calls. Copy and clear
  // lock separately, which is enough here because the tests make their calls on one thread.
  Calls Take() {
    Calls c = trace.Calls();
    trace.Clear();
    return c;
  }

  BYTE VideoState(DWORD id) {
    // Preset to a value that is none of the states used here, so a lookup that writes nothing
    // cannot pass for a closed video (0).
    BYTE state = 0xFF;
    members.GetVideoState(id, &state);
    return state;
  }

  // polling is declared last because it is built from the members above it; being destroyed first,
  // it also never outlives them.
  LoginInfo login;
  CMemberTable members;
  TerminalSettings settings;
  CRecordingTrace trace;
  CVideoPolling polling;
};

TEST_F(PollingTest, OpensEachMemberInTurnClosingThePreviousOne) {
  AddMember(7, "li", 1);
  AddMember(8, "no camera", 0);
  AddMember(9, "wu", 1);
  polling.TogglePolling();
  // The first video opens at once, and only then is the timer set: 30 seconds give 30000 ms.
  EXPECT_EQ(Take(), (Calls{"wall.AddVideo(li,7)", "OpenVideo(7)", "list.RefreshMember(7)", "SetTimer(8001,30000)"}));
  EXPECT_EQ(VideoState(7), 1);
  EXPECT_EQ(polling.CurrentMember(), 7u);

  polling.OnTimer(kVideoPollTimer);
  // The old video is taken down completely (window, command, list row) before the next one opens.
  // Member 8 has no camera, so the step goes from 7 straight to 9.
  EXPECT_EQ(Take(), (Calls{"wall.RemoveVideo(7)", "CloseVideo(7)", "list.RefreshMember(7)", "wall.AddVideo(wu,9)",
                           "OpenVideo(9)", "list.RefreshMember(9)"}));
  EXPECT_EQ(VideoState(7), 0);
  EXPECT_EQ(VideoState(9), 1);

  // Round again: 7 is closed, so it is a candidate once more.
  polling.OnTimer(kVideoPollTimer);
  EXPECT_EQ(Take(), (Calls{"wall.RemoveVideo(9)", "CloseVideo(9)", "list.RefreshMember(9)", "wall.AddVideo(li,7)",
                           "OpenVideo(7)", "list.RefreshMember(7)"}));

  polling.TogglePolling();
  EXPECT_EQ(Take(), Calls{"KillTimer(8001)"});
  EXPECT_FALSE(polling.IsPolling());
  EXPECT_EQ(VideoState(7), 1) << "the video opened last stays open";
  // A tick that arrives after the stop must do nothing.
  polling.OnTimer(kVideoPollTimer);
  EXPECT_EQ(Take(), Calls{});
}

TEST_F(PollingTest, NobodyToPollStopsAfterOnePass) {
  struct Case {
    const char* name;
    std::function<void(PollingTest&)> setUp;
  };
  const Case cases[] = {
      {"the chairman alone", [](PollingTest&) {}},
      {"members without video", [](PollingTest& t) {
         t.AddMember(7, "a", 0);
         t.AddMember(8, "b", 0);
       }},
      {"videos already shown or broadcast",
       [](PollingTest& t) {
         // Both members have cameras here; the video state of 7 and the broadcast mark of 8 are
         // what rule them out.
         t.AddMember(7, "a", 1);
         t.members.SetVideoState(7, 2);
         t.AddMember(8, "b", 1);
         t.members.SetVideoBroadcast(8, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so members left by the previous case must go before the next
    // one is set up.
    members.RemoveMember(7);
    members.RemoveMember(8);
    c.setUp(*this);
    polling.StartPolling();
    // There is no SetTimer before the KillTimer: the first step looks for a candidate before a
    // timer is started, and finding none ends the polling.
    EXPECT_EQ(Take(), Calls{"KillTimer(8001)"}) << "no window, no timer left running";
    EXPECT_FALSE(polling.IsPolling());
  }
}

TEST_F(PollingTest, AWindowThatCannotOpenSkipsItsMember) {
  AddMember(7, "li", 1);
  AddMember(9, "wu", 1);
  trace.refuseVideoOf = {7};
  polling.StartPolling();
  // After the wall refuses 7, no command is sent and no row is refreshed for it; the same step
  // goes on to 9 instead of waiting for a tick.
  EXPECT_EQ(Take(), (Calls{"wall.AddVideo(li,7)", "wall.AddVideo(wu,9)", "OpenVideo(9)", "list.RefreshMember(9)",
                           "SetTimer(8001,30000)"}));
  EXPECT_EQ(VideoState(7), 0);
}

TEST_F(PollingTest, TheOnlyCandidateBeingTheCurrentOneChangesNothing) {
  AddMember(7, "li", 1);
  polling.StartPolling();
  Take();
  // Its video closed meanwhile (state back to 0): it is the only candidate and already polled.
  members.SetVideoState(7, 0);
  for (int tick = 0; tick < 3; ++tick) {
    // Closing and reopening the same member would add six lines to the trace; the step must notice
    // that the candidate is the current member and leave it alone.
    polling.OnTimer(kVideoPollTimer);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_TRUE(polling.IsPolling()) << "the next tick tries again";
    EXPECT_EQ(polling.PollIndex(), 1) << "the index stays on the member";
  }
}

TEST_F(PollingTest, AnIndexPastTheCountAfterMembersLeftStartsOver) {
  // These five have no camera and only push member 7 to the end: the chairman is at index 0, ids 2
  // to 6 at 1 to 5, and 7 at 6.
  for (DWORD id = 2; id <= 6; ++id) AddMember(id, "m" + std::to_string(id), 0);
  AddMember(7, "last", 1);
  polling.StartPolling();
  Take();
  EXPECT_EQ(polling.PollIndex(), 0) << "after the last member the index wraps";
  // Walk the index to the end again: only 7 qualifies, and it is the current one.
  members.SetVideoState(7, 0);
  polling.OnTimer(kVideoPollTimer);
  EXPECT_EQ(polling.PollIndex(), 6);
  members.SetVideoState(7, 1);  // shown again
  // Members before it leave: the index is now past the count.
  for (DWORD id = 2; id <= 6; ++id) members.RemoveMember(id);
  // The table now holds 1, 7 and 20, three members, while the index is still 6. The search has to
  // restart at the front, where 7 is passed over as already shown and 20 is found.
  AddMember(20, "new", 1);
  polling.OnTimer(kVideoPollTimer);
  EXPECT_EQ(Take(), (Calls{"wall.RemoveVideo(7)", "CloseVideo(7)", "list.RefreshMember(7)", "wall.AddVideo(new,20)",
                           "OpenVideo(20)", "list.RefreshMember(20)"}));

  // Everybody but the chairman leaves: the step ends after looking once at each member.
  members.RemoveMember(7);
  members.RemoveMember(20);
  polling.OnTimer(kVideoPollTimer);
  // The current member 20 has already left the table, so no close is expected for it, only the end
  // of the timer.
  EXPECT_EQ(Take(), Calls{"KillTimer(8001)"});
  EXPECT_FALSE(polling.IsPolling());
}

TEST_F(PollingTest, OnlyTheChairmanPolls) {
  AddMember(7, "li", 1);
  // The role is changed after polling was constructed, so it has to be read at the time of the
  // call. Not even a KillTimer may appear, unlike the case where a chairman finds nobody.
  login.ownRole = 2;
  polling.TogglePolling();
  polling.StartPolling();
  EXPECT_EQ(Take(), Calls{});
  EXPECT_FALSE(polling.IsPolling());
}

TEST_F(PollingTest, RollTimeOutsideItsRangeBecomesTenSeconds) {
  AddMember(7, "li", 1);
  struct Case {
    WORD rollTime;
    std::string timer;
  };
  // The accepted range is 1 to 3600 seconds, tested at both ends and one step beyond. A value
  // outside it is replaced by 10 seconds, not moved to the nearest limit: 3601 gives 10000 ms, not
  // 3600000.
  const Case cases[] = {{0, "SetTimer(8001,10000)"},
                        {1, "SetTimer(8001,1000)"},
                        {3600, "SetTimer(8001,3600000)"},
                        {3601, "SetTimer(8001,10000)"},
                        {65535, "SetTimer(8001,10000)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rollTime);
    settings.RollTime = c.rollTime;
    // The previous round left this video open, and stopping does not close it; the reset makes 7 a
    // candidate again.
    members.SetVideoState(7, 0);
    polling.StartPolling();
    const Calls calls = Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.timer);
    polling.StopPolling();
    Take();
  }
}

}  // namespace
