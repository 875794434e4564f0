// Every code's length rule: the exact length is handled, one byte less or more is dropped whole;
// codes without a rule are handled at any length; every code but the heartbeat is logged first.
#include <cstdio>

#include "command_codes.h"
#include "dispatch_fixture.h"
#include "wire_bytes.h"

namespace {

// One message whose length the dispatcher checks, together with a call that shows it was handled.
struct RuledCase {
  const char* name;
  Msg message;         // at its exact length
  std::string effect;  // a call the message makes when handled ("" for log-only codes)
};

// The order of the list matters when it is sent through one dispatcher: later cases need member 7
// in the table, for instance for the name "li" in the video call, so the logout has to stay at the
// end. Variable parts add to the fixed length: the file offer is 20 + 3 for "a.b", and the created
// share is 28 + 3 + 1 + 2 = 34, with the three part lengths in bytes 24, 25 and 26. The data cases
// carry web and document records, which do not depend on who holds data control.
std::vector<RuledCase> RuledCases() {
  // Sixteen bytes of value 1, matching the count of 16 in byte 2 of the layout message and its
  // length of 4 + 16 = 20.
  const std::string layout(16, '\x01');
  return {
      {"user login", Msg(CMD_USER_LOGIN, 32).U32(4, 9).Bytes(8, "wang").U8(29, 2), "left.AddMember(9)"},
      {"device info", Msg(CMD_USER_DEVICE_INFO, 12).U32(4, 7).U8(9, 1), "left.RefreshMember(7)"},
      {"meeting mode", Msg(CMD_MEETING_MODE, 4).U8(2, 0), "status.SetMeetingMode(0)"},
      {"expel", Msg(CMD_EXPEL, 2), "notice(你已被主持人请出会议室,15,question,close)"},
      {"floor", Msg(CMD_FLOOR_STATE, 12).U32(4, 7).U8(8, 1), "left.RefreshMember(7)"},
      {"start recv video", Msg(CMD_START_RECV_VIDEO, 12).U32(4, 7).U16(8, 7000).U8(10, 1), "wall.AddVideo(li,7)"},
      {"stop recv video", Msg(CMD_STOP_RECV_VIDEO, 12).U32(4, 7), "wall.RemoveVideo(7)"},
      {"data control", Msg(CMD_DATA_CONTROL_STATE, 12).U32(4, 7).U8(8, 1), "left.RefreshMember(7)"},
      {"start send video", Msg(CMD_START_SEND_VIDEO, 4).U16(2, 7000), "video.StartSend(1,10.0.0.5,7000)"},
      {"file offer", Msg(CMD_FILE_OFFER, 23).U32(4, 7).U32(8, 5).U32(12, 3).U16(16, 3).Bytes(20, "a.b"),
       "share.OnFileOffer(7,5,3,a.b)"},
      {"layout", Msg(CMD_LAYOUT, 20).U8(2, 16).Bytes(4, layout), "layout.ApplyLayout(" + HexBytes(std::span<const BYTE>(reinterpret_cast<const BYTE*>(layout.data()), 16)) + ")"},
      {"screen state", Msg(CMD_SCREEN_BROADCAST_STATE, 12).U8(8, 1), "screen.StartReceive()"},
      {"data", Msg(CMD_DATA, 8).U16(2, 4).Bytes(4, std::string("\x21\x02\xaa\xbb", 4)), "web.OnReceiveRecords(2102aabb)"},
      {"data batch", Msg(CMD_DATA_BATCH, 8).U16(2, 4).Bytes(4, std::string("\x11\x02\xaa\xbb", 4)),
       "doc.OnReceiveRecords(1102aabb)"},
      {"chat", Msg(CMD_CHAT, 22).U32(8, 7).U32(12, 255).U16(16, 2).Bytes(20, "hi"), "chat.OnChatMessage(0,7,255,hi)"},
      {"share created",
       Msg(CMD_SHARE_CREATED, 28 + 3 + 1 + 2).U32(4, 11).U8(8, 1).U8(9, 2).U8(24, 3).U8(25, 1).U16(26, 2).Bytes(
           28, "docxyz"),
       "tree.OnShareCreated(0,11,doc)"},
      {"share deleted", Msg(CMD_SHARE_DELETED, 12).U32(4, 11).U8(8, 1), "tree.OnShareDeleted(0,11,1)"},
      {"share renamed", Msg(CMD_SHARE_RENAMED, 15).U32(4, 11).U8(9, 3).Bytes(12, "new"), "tree.OnShareRenamed(0,11,new)"},
      {"share moved", Msg(CMD_SHARE_MOVED, 20).U32(4, 11).U32(12, 2).U32(16, 1), "tree.OnShareMoved(11,2,1)"},
      {"select device", Msg(CMD_SELECT_VIDEO_DEVICE, 4).U8(2, 1), "devices.SwitchCaptureDevice(1)"},
      {"server error", Msg(CMD_SERVER_ERROR, 4).U16(2, 1), ""},
      {"relayed", Msg(CMD_RELAYED_DATA, 14).U32(4, 7).U16(8, 2).U16(12, 0x40), "board.SendCurrentSubPage()"},
      {"width changed", Msg(CMD_VIDEO_WIDTH_CHANGED, 6).U16(2, 352).U16(4, 704), ""},
      // Last: the member leaves.
      {"logout", Msg(CMD_USER_LOGOUT, 8).U32(4, 7), "left.RemoveMember(7)"},
  };
}

// A handled message may cause several calls, so the cases name just one of them and its place in
// the list does not matter.
bool Contains(const Calls& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Builds the text the log is searched for. The code is printed without leading zeros, so 0x0999
// gives 0X999. The buffer is ample, as a WORD has at most four hex digits.
std::string CodeLine(WORD code) {
  char text[32];
  std::snprintf(text, sizeof text, "命令:0X%x", code);
  return text;
}

}  // namespace

// The wrong lengths go first, while the state is still as the previous case left it; were one of
// them handled, its call would show up in the empty list expected here.
TEST_F(DispatchTest, EveryRuledCodeIsHandledAtItsExactLengthOnly) {
  for (const RuledCase& c : RuledCases()) {
    SCOPED_TRACE(c.name);
    for (int delta : {-1, +1}) {
      SCOPED_TRACE(delta);
      // The copy keeps the exact message intact for the second delta and the final send.
      Msg wrong = c.message;
      // Adding -1 to the unsigned size wraps around to one less. For the expel message this leaves
      // 1 byte, not even a whole code, which must be dropped as well.
      wrong.Size(c.message.size() + delta);
      // The result starts as the opposite of what is expected, so the check passes only if the
      // dispatcher's answer was stored.
      BOOL result = TRUE;
      EXPECT_EQ(Send(wrong, &result), Calls{});
      EXPECT_FALSE(result);
    }
    BOOL result = FALSE;
    const Calls calls = Send(c.message, &result);
    EXPECT_TRUE(result);
    // Codes that only write to the log have no call to look for; for them the result and the log
    // line are the proof.
    if (!c.effect.empty()) {
      EXPECT_TRUE(Contains(calls, c.effect)) << testing::PrintToString(calls);
    }
    EXPECT_NE(LogText().find(CodeLine(GetU16(c.message.bytes().data(), 0)) ), std::string::npos);
  }
}

TEST_F(DispatchTest, A33ByteLoginAddsNobody) {
  // The fields are all in their places and only the length is off by one, so nothing but the
  // length rule can refuse this login.
  Send(Msg(CMD_USER_LOGIN, 33).U32(4, 9).Bytes(8, "wang").U8(29, 2));
  EXPECT_FALSE(Has(9));
  // The two are the own user and member 7 from the fixture.
  EXPECT_EQ(members.GetCount(), 2);
}

// The result is FALSE for all of these, even where a call was made, so here it does not tell
// whether the message was handled; the list of calls does.
TEST_F(DispatchTest, CodesWithoutALengthRuleAreHandledAtAnyLength) {
  struct Case {
    const char* name;
    Msg message;
    Calls expected;
  };
  // The length passed on for a knock is capped at 32: a message of 40 bytes reports 32, one of 12
  // reports 12. For the camera, byte 2 is the count and the data starts at byte 4, so with a count
  // of 1 just one byte is passed on and spare bytes are ignored.
  const Case cases[] = {
      {"lock, 3 bytes", Msg(CMD_LOCK_ROOM, 3).U8(2, 1), {"left.SetLockButtons(1)", "status.SetRoomLocked(1)"}},
      {"lock, 10 bytes", Msg(CMD_LOCK_ROOM, 10).U8(2, 0), {"left.SetLockButtons(0)", "status.SetRoomLocked(0)"}},
      {"knock, 32 bytes", Msg(CMD_KNOCK, 32).U32(4, 3).Bytes(8, "zhao"), {"knock.OnKnock(3,zhao,32)"}},
      {"knock, 40 bytes", Msg(CMD_KNOCK, 40).U32(4, 4).Bytes(8, "qian"), {"knock.OnKnock(4,qian,32)"}},
      {"knock, 12 bytes", Msg(CMD_KNOCK, 12).U32(4, 5).Bytes(8, "sun"), {"knock.OnKnock(5,sun,12)"}},
      {"floor full", Msg(CMD_FLOOR_FULL, 2), {"notice(发言人数已满!,5)"}},
      {"floor full, 6 bytes", Msg(CMD_FLOOR_FULL, 6), {"notice(发言人数已满!,5)"}},
      {"stop send", Msg(CMD_STOP_SEND_VIDEO, 5), {"video.StopSend()"}},
      {"camera n=1", Msg(CMD_REMOTE_CAMERA, 5).U8(2, 1).U8(4, 3), {"wall.OnRemoteCameraControl(03)"}},
      {"camera n=1 with spare", Msg(CMD_REMOTE_CAMERA, 9).U8(2, 1).U8(4, 4), {"wall.OnRemoteCameraControl(04)"}},
      {"camera n=0", Msg(CMD_REMOTE_CAMERA, 4).U8(2, 0), {}},
      {"heartbeat", Msg(CMD_HEARTBEAT, 2), {}},
      {"heartbeat, 4 bytes", Msg(CMD_HEARTBEAT, 4), {}},
      {"share list, empty", Msg(CMD_SHARE_LIST, 4), {"tree.OnShareList(0,0)"}},
      {"share list, spare byte", Msg(CMD_SHARE_LIST, 5).U16(2, 5), {"tree.OnShareList(5,0)"}},
      {"unknown code", Msg(0x0999, 8), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BOOL result = TRUE;
    EXPECT_EQ(Send(c.message, &result), c.expected);
    EXPECT_FALSE(result);
  }
  // The second lock message carried 0, so the sign-in record must have followed it back from the 1
  // of the first.
  EXPECT_EQ(login.roomLocked, 0u);
}

// The log line is written before the length is checked and before the code is looked up, so
// dropped and unknown messages leave a trace too.
TEST_F(DispatchTest, EveryCodeButTheHeartbeatIsLoggedEvenWhenDropped) {
  Send(Msg(CMD_USER_LOGIN, 31));   // dropped
  Send(Msg(0x0999, 2));            // not handled
  Send(Msg(CMD_HEARTBEAT, 2));
  Send(Msg(CMD_FLOOR_FULL, 2));
  Send(Msg(CMD_SERVER_ERROR, 3));  // dropped
  const std::string text = LogText();
  EXPECT_NE(text.find(CodeLine(CMD_USER_LOGIN)), std::string::npos);
  EXPECT_NE(text.find(CodeLine(0x999)), std::string::npos);
  EXPECT_NE(text.find(CodeLine(CMD_FLOOR_FULL)), std::string::npos);
  EXPECT_EQ(text.find(CodeLine(CMD_HEARTBEAT)), std::string::npos);
  // This code contains a letter, so it shows the case of the digits, which a code such as 0x999
  // cannot.
  EXPECT_NE(text.find("命令:0X83b"), std::string::npos) << "lower-case hex digits after 0X";
}

TEST_F(DispatchTest, PanesAndEntriesNotMadeYetAreSkipped) {
  // Before the main window made its panes: the table and the sign-in record still follow.
  CServerDispatcher bare({login, members, settings, &log}, DispatchPanes{}, DispatchEntryPoints{});
  for (const RuledCase& c : RuledCases()) {
    SCOPED_TRACE(c.name);
    // Without panes or entry points the exact length still gives TRUE, so the result does not
    // depend on anyone being there to receive the call.
    EXPECT_TRUE(bare.DispatchServerMessage(c.message.bytes().data(), c.message.size()));
  }
  // The first case signed in user 9 and the last one signed out member 7; both changes must be in
  // the table.
  EXPECT_TRUE(Has(9));
  EXPECT_FALSE(Has(kOther));
  // This dispatcher was not given the trace's entry points, and the fixture's own dispatcher was
  // not used, so the trace stays empty.
  EXPECT_EQ(trace.calls, Calls{});
}
