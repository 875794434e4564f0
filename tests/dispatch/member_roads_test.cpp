// The member roads: floor, login and logout, video results, data control, the own video sending,
// the chairman's device switch, the meeting mode and the notices that end the meeting.
#include "command_codes.h"
#include "command_manager.h"
#include "dispatch_fixture.h"

namespace {

// The id sits at offset 4 and the state byte at offset 8 of a 12-byte message. DataControl uses
// the same layout, so the command code alone decides which road runs.
Msg Floor(DWORD id, BYTE state) { return Msg(CMD_FLOOR_STATE, 12).U32(4, id).U8(8, state); }
Msg DataControl(DWORD id, BYTE state) { return Msg(CMD_DATA_CONTROL_STATE, 12).U32(4, id).U8(8, state); }
// The result byte at offset 2 comes before the id, and the 16-bit port fills offsets 8 and 9,
// which puts the broadcast flag at 10. In the cases below result 0 is a grant and 1 a refusal.
Msg RecvVideo(DWORD id, BYTE result, WORD port, BYTE broadcast) {
  return Msg(CMD_START_RECV_VIDEO, 12).U8(2, result).U32(4, id).U16(8, port).U8(10, broadcast);
}
// Carries no member id, since the port is for the own video.
Msg SendVideo(WORD port) { return Msg(CMD_START_SEND_VIDEO, 4).U16(2, port); }

}  // namespace

// An own floor change sets the buttons but no audio source; another member's state 2 or 0 adds or
// removes one. With recording on, the same two states also add or drop that member's audio in the
// recording. The rows share one member table, so some send a state the member already has (own 2
// follows own 2) and still expect the full list of calls.
TEST_F(DispatchTest, FloorRoadWithAndWithoutRecording) {
  struct Case {
    DWORD id;
    BYTE state;
    bool recording;
    Calls expected;
  };
  const Case cases[] = {
      {kOwn, 2, false, {"left.RefreshMember(1)", "left.SetFloorButtons(2)"}},
      {kOwn, 2, true, {"left.RefreshMember(1)", "left.SetFloorButtons(2)", "rec.AddAudio(1)"}},
      {kOwn, 1, true, {"left.RefreshMember(1)", "left.SetFloorButtons(1)"}},
      {kOwn, 0, false, {"left.RefreshMember(1)", "left.SetFloorButtons(0)"}},
      {kOwn, 0, true, {"left.RefreshMember(1)", "left.SetFloorButtons(0)", "rec.DelAudio(1)"}},
      {kOther, 2, false, {"left.RefreshMember(7)", "audio.AddSource(7)"}},
      {kOther, 2, true, {"left.RefreshMember(7)", "audio.AddSource(7)", "rec.AddAudio(7)"}},
      {kOther, 1, false, {"left.RefreshMember(7)"}},
      {kOther, 1, true, {"left.RefreshMember(7)"}},
      {kOther, 0, false, {"left.RefreshMember(7)", "audio.DelSource(7)"}},
      {kOther, 0, true, {"left.RefreshMember(7)", "audio.DelSource(7)", "rec.DelAudio(7)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " state " << int(c.state) << " recording " << c.recording);
    // Set before Send, because the rec calls are expected only in rows with this flag on.
    g_bRecording.store(c.recording ? TRUE : FALSE);
    EXPECT_EQ(Send(Floor(c.id, c.state)), c.expected);
    EXPECT_EQ(Member(c.id).floorState, c.state);
  }
}

// The member holds floor, video and data control at state 2, so the expected list shows the
// teardown order: sound and recording, video window, data control with its screen, then the member
// lists. The chat line still names li, so the name has to be read before the row is gone.
TEST_F(DispatchTest, LogoutOfAMemberHoldingFloorVideoAndDataControl) {
  members.SetFloorState(kOther, 2);
  members.SetVideoState(kOther, 2);
  members.SetDataControlState(kOther, 2);
  g_bRecording.store(TRUE);
  // The count becomes 1 because the table starts with two members, kOwn and kOther.
  EXPECT_EQ(Send(Msg(CMD_USER_LOGOUT, 8).U32(4, kOther)),
            (Calls{"audio.DelSource(7)", "rec.DelAudio(7)", "wall.RemoveVideo(7)", "doc.EnableControl(0)",
                   "web.EnableControl(0)", "screen.StopReceive()", "left.RemoveMember(7)", "status.SetMemberCount(1)",
                   "chat.RemoveUser(7)", "chat.AddSystemMessage(用户(li)退出会议室,255)"}));
  EXPECT_FALSE(Has(kOther));
  // An id without a row ends the road before the first call; even the member count is not set
  // again.
  EXPECT_EQ(Send(Msg(CMD_USER_LOGOUT, 8).U32(4, 99)), Calls{});
}

TEST_F(DispatchTest, LoginOfAKnownMemberUpdatesItsOneRow) {
  // The name starts at offset 8 and the role byte is at 29. Id 9 is new, so it gets a list row and
  // the count goes from 2 to 3.
  EXPECT_EQ(Send(Msg(CMD_USER_LOGIN, 32).U32(4, 9).Bytes(8, "wang").U8(29, 3)),
            (Calls{"left.AddMember(9)", "status.SetMemberCount(3)", "chat.AddUser(9)",
                   "chat.AddSystemMessage(用户(wang)登陆,255)"}));
  // Set between the two logins to show that the second one keeps it; a row built afresh would lose
  // it.
  members.SetFloorState(9, 2);
  // The same id again refreshes its list row instead of adding one and leaves the count at 3,
  // while the chat entry is removed and added again.
  EXPECT_EQ(Send(Msg(CMD_USER_LOGIN, 32).U32(4, 9).Bytes(8, "wang2").U8(29, 2)),
            (Calls{"left.RefreshMember(9)", "status.SetMemberCount(3)", "chat.RemoveUser(9)", "chat.AddUser(9)",
                   "chat.AddSystemMessage(用户(wang2)登陆,255)"}));
  EXPECT_EQ(members.GetCount(), 3);
  EXPECT_EQ(Member(9).name, "wang2");
  EXPECT_EQ(Member(9).role, 2);
  EXPECT_EQ(Member(9).floorState, 2) << "the states stay";
  // One leave removes the member for good: no ghost row.
  Send(Msg(CMD_USER_LOGOUT, 8).U32(4, 9));
  EXPECT_FALSE(Has(9));
}

// What a result does depends on the state before it. A refusal undoes a request (1 to 0, with a
// notice) but leaves a running video at 2. A plain grant takes effect only after a request, while
// a broadcast grant asks the wall for a window even when the member was not shown.
TEST_F(DispatchTest, StartRecvVideoResults) {
  struct Case {
    const char* name;
    BYTE stateBefore;
    BYTE result, broadcast;
    // What the wall's AddVideo returns in this row; FALSE means that no window was made.
    BOOL addVideo;
    Calls expected;
    BYTE stateAfter, broadcastAfter;
  };
  // In "broadcast, no window" the old window is removed and AddVideo fails, so no port is set and
  // the state falls from 1 to 0, yet the broadcast flag is stored as 1. In "refused while not
  // shown" the message carries broadcast 1 but the flag stays 0: a refusal does not store it.
  const Case cases[] = {
      {"refused while requested", 1, 1, 0, TRUE,
       {"notice(接收用户li视频失败!,5)", "wall.RemoveVideo(7)", "left.RefreshMember(7)"}, 0, 0},
      {"refused while receiving", 2, 1, 0, TRUE, {"left.RefreshMember(7)"}, 2, 0},
      {"refused while not shown", 0, 1, 1, TRUE, {"left.RefreshMember(7)"}, 0, 0},
      {"broadcast, was receiving", 2, 0, 1, TRUE,
       {"wall.RemoveVideo(7)", "wall.AddVideo(li,7)", "wall.SetVideoPort(7,7000)", "left.RefreshMember(7)"}, 2, 1},
      {"broadcast, not shown", 0, 0, 1, TRUE,
       {"wall.AddVideo(li,7)", "wall.SetVideoPort(7,7000)", "left.RefreshMember(7)"}, 2, 1},
      {"broadcast, no window", 1, 0, 1, FALSE,
       {"wall.RemoveVideo(7)", "wall.AddVideo(li,7)", "left.RefreshMember(7)"}, 0, 1},
      {"plain, requested", 1, 0, 0, TRUE, {"wall.SetVideoPort(7,7000)", "left.RefreshMember(7)"}, 2, 0},
      {"plain, not requested", 0, 0, 0, TRUE, {"left.RefreshMember(7)"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so both fields are put back first; otherwise the flag stored by
    // a broadcast row would still be 1 in the plain rows.
    members.SetVideoState(kOther, c.stateBefore);
    members.SetVideoBroadcast(kOther, 0);
    trace.addVideoResult = c.addVideo;
    const Msg m = RecvVideo(kOther, c.result, 7000, c.broadcast);
    // The handler is called directly here to check its return value, so the trace is cleared by
    // hand just before.
    trace.calls.clear();
    // A refusal is a handled message too, so it also returns true.
    EXPECT_TRUE(dispatcher->OnStartRecvVideo(m.bytes().data(), m.size()));
    EXPECT_EQ(trace.calls, c.expected);
    EXPECT_EQ(Member(kOther).videoState, c.stateAfter);
    EXPECT_EQ(Member(kOther).videoBroadcast, c.broadcastAfter);
  }
  EXPECT_EQ(Send(RecvVideo(99, 0, 7000, 1)), Calls{}) << "a member not in the table";
}

// Gaining control turns on the document, web, board and tree functions and the layout master;
// losing it turns them off, after a running broadcast and the upload have been stopped. When
// another member loses control, the shorter list ends the receiving of its screen and turns
// document and web control off.
TEST_F(DispatchTest, DataControlRoads) {
  login.meetingMode = 2;
  EXPECT_EQ(Send(DataControl(kOwn, 2)),
            (Calls{"doc.EnableControl(1)", "web.EnableControl(1)", "board.EnableDrawing(1)", "tree.EnableEdit(1)",
                   "tree.Refresh()", "layout.EnableLayoutMaster()", "left.SetDataControlButtons(2)",
                   "left.RefreshMember(1)"}));
  // With a broadcast running, the loss of control has to end it first, which adds the first two
  // calls to the list below.
  trace.broadcasting = TRUE;
  EXPECT_EQ(Send(DataControl(kOwn, 0)),
            (Calls{"cmd.SetScreenBroadcast(0)", "screen.StopBroadcast()", "share.StopUpload()",
                   "doc.EnableControl(0)", "web.EnableControl(0)", "board.EnableDrawing(0)", "tree.EnableEdit(0)",
                   "layout.DisableLayoutMaster()", "left.SetDataControlButtons(0)", "left.RefreshMember(1)"}));
  // The message before this one already brought the state to 0, so the teardown is skipped and
  // just the buttons and the row are updated.
  EXPECT_EQ(Send(DataControl(kOwn, 0)), (Calls{"left.SetDataControlButtons(0)", "left.RefreshMember(1)"}))
      << "0 after 0 changes nothing";
  // Put at 2 first so that the 0 that follows is a real loss of control and not a repeat.
  members.SetDataControlState(kOther, 2);
  EXPECT_EQ(Send(DataControl(kOther, 0)), (Calls{"screen.StopReceive()", "doc.EnableControl(0)",
                                                 "web.EnableControl(0)", "left.RefreshMember(7)"}));
  EXPECT_EQ(Member(kOther).dataControlState, 0);
  EXPECT_EQ(Send(DataControl(99, 2)), Calls{});
}

TEST_F(DispatchTest, StartSendVideoMovesBetweenPorts) {
  // The steps form one sequence: each starts with the port that the step before it left, so they
  // cannot be reordered or run alone.
  struct Step {
    WORD port;
    int startResult;
    Calls expected;
    WORD sendingAfter;
  };
  // Port 0 starts nothing, and a repeat of 7000 is ignored. Moving to 7002 stops the old sending
  // before the new start. At 7004 the start fails after the stop, so the port is 0 and not 7002;
  // the retry therefore has nothing to stop and goes straight to StartSend.
  const Step steps[] = {
      {0, 1, {}, 0},
      {7000, 1, {"video.StartSend(1,10.0.0.5,7000)"}, 7000},
      {7000, 1, {}, 7000},
      {7002, 1, {"video.StopSend()", "video.StartSend(1,10.0.0.5,7002)"}, 7002},
      {7004, 0, {"video.StopSend()", "video.StartSend(1,10.0.0.5,7004)"}, 0},
      {7004, 1, {"video.StartSend(1,10.0.0.5,7004)"}, 7004},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.port);
    trace.startSendResult = s.startResult;
    EXPECT_EQ(Send(SendVideo(s.port)), s.expected);
    EXPECT_EQ(dispatcher->SendingPort(), s.sendingAfter);
  }
  // The failed start looks like any other in the call list, so the log is checked for the address
  // and port.
  EXPECT_NE(LogText().find("10.0.0.5:7004 failed"), std::string::npos);
  // The last step left 7004 in use, so there is a sending to stop here.
  EXPECT_EQ(Send(Msg(CMD_STOP_SEND_VIDEO, 2)), Calls{"video.StopSend()"});
  EXPECT_EQ(dispatcher->SendingPort(), 0);
}

// A switch reports the new device data and updates the own row only if the capture device really
// changed. When no camera is left afterwards, the own video window and its states are cleared as
// well.
TEST_F(DispatchTest, DeviceSwitch) {
  const Msg select = Msg(CMD_SELECT_VIDEO_DEVICE, 4).U8(2, 1);
  trace.switchResult = FALSE;
  EXPECT_EQ(Send(select), Calls{"devices.SwitchCaptureDevice(1)"}) << "refused: nothing else";

  trace.switchResult = TRUE;
  // The same message as before; the changed switch result alone brings the report and the row
  // refresh.
  EXPECT_EQ(Send(select),
            (Calls{"devices.SwitchCaptureDevice(1)", "cmd.ReportDeviceInfo(1,1,2,1)", "left.RefreshMember(1)"}));
  EXPECT_EQ(Member(kOwn).videoDeviceIndex, 1);
  EXPECT_EQ(Member(kOwn).videoDeviceCount, 2);
  EXPECT_EQ(Member(kOwn).hasVideo, 1);

  // The camera is gone after the switch while the room watches the own video.
  trace.hasVideo = 0;
  // State 2 with broadcast 1 gives the switch something to clear: the window goes and both fields
  // must read 0, though the switch itself succeeds.
  members.SetVideoState(kOwn, 2);
  members.SetVideoBroadcast(kOwn, 1);
  EXPECT_EQ(Send(Msg(CMD_SELECT_VIDEO_DEVICE, 4).U8(2, 0)),
            (Calls{"devices.SwitchCaptureDevice(0)", "cmd.ReportDeviceInfo(0,1,2,0)", "wall.RemoveVideo(1)",
                   "left.RefreshMember(1)"}));
  EXPECT_EQ(Member(kOwn).videoState, 0);
  EXPECT_EQ(Member(kOwn).videoBroadcast, 0);
  EXPECT_EQ(Member(kOwn).hasVideo, 0);
}

// In mode 2 the layout master is the holder of data control or, with no holder, the chairman (role
// 1). A chairman facing another holder gets neither an enable nor a disable call. Mode 0 disables
// it and leaves the videos open.
TEST_F(DispatchTest, MeetingModeAndLayoutMaster) {
  struct Case {
    const char* name;
    BYTE ownRole;
    DWORD holder;  // 0: nobody holds data control
    BYTE mode;
    Calls expected;
  };
  const Case cases[] = {
      {"chaired, chairman, no holder", 1, 0, 2,
       {"wall.CloseNonBroadcastVideos()", "layout.EnableLayoutMaster()", "status.SetMeetingMode(2)"}},
      {"chaired, member, no holder", 2, 0, 2, {"wall.CloseNonBroadcastVideos()", "status.SetMeetingMode(2)"}},
      {"chaired, chairman, other holds", 1, kOther, 2,
       {"wall.CloseNonBroadcastVideos()", "status.SetMeetingMode(2)"}},
      {"chaired, member holds", 2, kOwn, 2,
       {"wall.CloseNonBroadcastVideos()", "layout.EnableLayoutMaster()", "status.SetMeetingMode(2)"}},
      {"discussion", 1, 0, 0, {"layout.DisableLayoutMaster()", "status.SetMeetingMode(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    login.ownRole = c.ownRole;
    // Both members are written in each row, so a holder from the row before cannot remain.
    members.SetDataControlState(kOwn, c.holder == kOwn ? 2 : 0);
    members.SetDataControlState(kOther, c.holder == kOther ? 2 : 0);
    EXPECT_EQ(Send(Msg(CMD_MEETING_MODE, 4).U8(2, c.mode)), c.expected);
    EXPECT_EQ(login.meetingMode, c.mode);
  }
}

TEST_F(DispatchTest, NoticesThatEndTheMeetingDoNotWait) {
  EXPECT_EQ(Send(Msg(CMD_EXPEL, 2)), Calls{"notice(你已被主持人请出会议室,15,question,close)"});
  std::string text;
  // The expected text comes from the same lookup by status code, so a reworded message does not
  // break the test.
  CCommandManager::GetStatusText(3, text);
  // An empty text would let a notice without words pass the comparison below.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Send(Msg(CMD_SERVER_ERROR, 4).U16(2, 3)), Calls{"notice(" + text + ",15,close)"});
  // The next message is handled at once, while the notices are open.
  EXPECT_EQ(Send(Floor(kOther, 1)), Calls{"left.RefreshMember(7)"});
}
