// The room layout against a recording main window and wall: applying received records, the
// layout-master rule, when the layout is sent, the full-screen modes on injected screens, the data
// pane's "全屏" and "恢复", the recorder mirror and the layout chooser's effects.
#include <gtest/gtest.h>

#include <functional>

#include "layout_fakes.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "room_layout.h"

using namespace layouttest;

namespace {

// Drives a real CRoomLayout through its public calls and judges it by what the fakes recorded:
// wall calls, frame moves, sent records and recorder lines. Login data, the member table and the
// recording flag are globals that decide what the layout may do, so the fixture sets them before
// each test and puts them back afterwards. Table tests build new fakes and a new layout for each
// row, because the layout keeps state between calls. Many tests clear a list just before the step
// they check, so that only its effects are seen.
constexpr DWORD kOwn = 100;

class RoomLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before anything is changed; TearDown writes it back so that other tests in the same
    // program see the old login data.
    saved = g_LoginInfo;
    g_LoginInfo.ownUserId = kOwn;
    // The starting point is a chairman (role 1) in a chaired meeting (mode 2); tests change one of
    // these to take rights away.
    g_LoginInfo.ownRole = 1;
    g_LoginInfo.meetingMode = 2;
    g_MemberTable.RemoveAll();
    g_MemberTable.AddMember(kOwn, "本人", 1);
    g_MemberTable.AddMember(7, "七", 2);
    g_MemberTable.AddMember(8, "八", 2);
    // The order counts: 7 is the first video and so the one chosen when none has the focus.
    wall.users = {7, 8};
  }
  void TearDown() override {
    // A flag left on would make the layouts of later tests write to their recorders.
    g_bRecording = FALSE;
    g_MemberTable.RemoveAll();
    g_LoginInfo = saved;
  }
  // Goes through the record's own Write, so the tests do not repeat the byte layout.
  static std::vector<BYTE> Bytes(const LayoutRecord& r) {
    std::vector<BYTE> b(LayoutRecord::kSize);
    r.Write(b.data());
    return b;
  }
  // Fields not named here, such as singleVideo, keep the defaults of LayoutRecord.
  static LayoutRecord Record(BYTE split, DWORD user, DWORD pane, BYTE tab = 0) {
    LayoutRecord r;
    r.splitCount = split;
    r.mainVideoUserId = user;
    r.dataPaneShown = pane;
    r.dataTabIndex = tab;
    return r;
  }
  LoginInfo saved;
  FakeFrame frame;
  FakeWall wall;
  FakeRecorder recorder;
  // Declared last, so the fakes it refers to are built before it and destroyed after it.
  CRoomLayout layout{frame, wall, recorder};
};

// ---- Applying a received record --------------------------------------------------------------------

struct ApplyCase {
  const char* name;
  BYTE mode;
  // The written record is cut or padded to this size just before it is applied.
  size_t length;
  // Changes the common good record, so a row states only what is special about it.
  std::function<void(LayoutRecord&)> edit;
  std::function<void(RoomLayoutTest&, FakeWall&, FakeFrame&, CRoomLayout&)> check;
};

// The common record has split 9, user 8, pane shown and tab 2, while the fake wall starts with
// split 6, tab 0 and a hidden pane. An applied field can therefore be told from an ignored one.
TEST_F(RoomLayoutTest, ApplyLayoutTable) {
  const std::vector<ApplyCase> cases = {
      {"discussion mode changes nothing", 0, 16, [](LayoutRecord&) {},
       [](RoomLayoutTest&, FakeWall& w, FakeFrame& f, CRoomLayout& l) {
         EXPECT_TRUE(w.calls.empty());
         EXPECT_TRUE(f.moves.empty());
         EXPECT_EQ(l.Current().splitCount, 6);
       }},
      {"15 bytes change nothing", 2, 15, [](LayoutRecord&) {},
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout&) { EXPECT_TRUE(w.calls.empty()); }},
      {"17 bytes change nothing", 2, 17, [](LayoutRecord&) {},
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout&) { EXPECT_TRUE(w.calls.empty()); }},
      {"a good record: pane, tab, split, main video", 2, 16, [](LayoutRecord&) {},
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout& l) {
         EXPECT_TRUE(w.Called("pane show"));
         EXPECT_TRUE(w.Called("tab 2"));
         EXPECT_TRUE(w.Called("split 9"));
         EXPECT_TRUE(w.Called("main 8"));
         EXPECT_EQ(l.Current().splitCount, 9);
         // A received split goes into the saved layout as well as the current one.
         EXPECT_EQ(l.Saved().splitCount, 9);
       }},
      {"show command 5 shows the pane", 2, 16, [](LayoutRecord& r) { r.dataPaneShown = 5; },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout& l) {
         EXPECT_TRUE(w.pane);
         // The received 5 is reduced to a plain 1, so the current record holds shown or hidden and
         // not the show command.
         EXPECT_EQ(l.Current().dataPaneShown, 1u);
       }},
      {"show command 0 hides the pane", 2, 16, [](LayoutRecord& r) { r.dataPaneShown = 0; },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout&) { EXPECT_TRUE(w.Called("pane hide")); }},
      {"tab 4 is ignored", 2, 16, [](LayoutRecord& r) { r.dataTabIndex = 4; },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout& l) {
         EXPECT_EQ(w.tab, 0);
         EXPECT_EQ(l.Current().dataTabIndex, 0);
         // Only the bad field is dropped; the rest of the same record is still applied.
         EXPECT_TRUE(w.Called("split 9"));
       }},
      {"split 0 is ignored (no list layout)", 2, 16, [](LayoutRecord& r) { r.splitCount = 0; },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout& l) {
         EXPECT_EQ(w.split, 6);
         EXPECT_EQ(l.Current().splitCount, 6);
       }},
      {"split 2 is ignored (no blank wall)", 2, 16, [](LayoutRecord& r) { r.splitCount = 2; },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame&, CRoomLayout& l) {
         EXPECT_EQ(w.split, 6);
         EXPECT_EQ(l.Current().splitCount, 6);
       }},
      {"a full-screen user the wall does not hold is ignored", 2, 16,
       [](LayoutRecord& r) {
         r.singleVideo = 1;
         r.mainVideoUserId = 99;
       },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame& f, CRoomLayout& l) {
         // The fake logs even calls it refuses, so this shows that the layout checks the user
         // before it touches the wall.
         EXPECT_FALSE(w.Called("maximise 99 1"));
         EXPECT_TRUE(f.moves.empty());
         EXPECT_FALSE(l.IsVideoFullScreen());
       }},
      {"a full-screen user on the wall fills the screen", 2, 16,
       [](LayoutRecord& r) {
         r.singleVideo = 1;
         r.mainVideoUserId = 7;
       },
       [](RoomLayoutTest&, FakeWall& w, FakeFrame& f, CRoomLayout& l) {
         EXPECT_TRUE(w.Called("maximise 7 1"));
         // It is the client area that covers the screen; the frame's bars lie outside it.
         EXPECT_EQ(f.ClientOnScreen(), CRect(0, 0, 1280, 1024));
         EXPECT_TRUE(l.IsVideoFullScreen());
         EXPECT_EQ(f.wallRect, CRect(0, 0, 1280, 1024));
       }},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrame f;
    FakeWall w;
    w.users = {7, 8};
    CRoomLayout l(f, w, recorder);
    // Set before the record is applied, as the mode decides whether it is accepted at all.
    g_LoginInfo.meetingMode = c.mode;
    LayoutRecord r = Record(9, 8, 1, 2);
    c.edit(r);
    std::vector<BYTE> bytes = Bytes(r);
    // 15 drops the last byte and 17 adds a zero byte; both lengths must be refused whole.
    bytes.resize(c.length, 0);
    l.ApplyLayout(bytes);
    c.check(*this, w, f, l);
    EXPECT_TRUE(f.sent.empty());  // a receiver is not layout master
  }
}

// ---- Who sends --------------------------------------------------------------------------------------

TEST_F(RoomLayoutTest, EnablingSendsAtOnceWithTheTabAndTheFirstVideo) {
  // Changed on the wall alone, so the sent tab must have been read from the pane and not from the
  // layout's old record.
  wall.tab = 3;
  layout.EnableLayoutMaster();
  ASSERT_EQ(frame.sent.size(), 1u);
  EXPECT_EQ(frame.sent[0].dataTabIndex, 3);
  EXPECT_EQ(frame.sent[0].mainVideoUserId, 7u);
  EXPECT_EQ(frame.sent[0].splitCount, 6);
  wall.users.clear();
  layout.BroadcastLayout();
  // With no videos left, the record carries the "no user" id instead of the earlier 7.
  EXPECT_EQ(frame.sent.back().mainVideoUserId, 0xFFFFFFFFu);
  layout.DisableLayoutMaster();
  EXPECT_EQ(layout.BroadcastLayout(), 0);
  // One record from enabling and one from the broadcast; the call after disabling added none.
  EXPECT_EQ(frame.sent.size(), 2u);
}

TEST_F(RoomLayoutTest, AResizeNeverSendsAnyOtherRelayoutDoes) {
  layout.EnableLayoutMaster();
  // Enabling has already sent one record, which would hide the result of the resize.
  frame.sent.clear();
  layout.OnFrameSize();
  EXPECT_TRUE(frame.sent.empty());
  layout.SetSplit(4);
  EXPECT_EQ(frame.sent.size(), 1u);
  EXPECT_TRUE(wall.Called("split 4"));
  // The same split again: the wall is not told, the panes are placed again and the layout sent.
  wall.calls.clear();
  // Blanked so that only a new placement can produce the rectangle expected below.
  frame.wallRect = CRect();
  layout.SetSplit(4);
  EXPECT_FALSE(wall.Called("split 4"));
  // The left panel takes 0 to 202 of the 1000 pixel wide client area and the wall gets the rest.
  EXPECT_EQ(frame.wallRect, CRect(202, 0, 1000, 700));
  EXPECT_EQ(frame.sent.size(), 2u);
}

struct MasterCase {
  const char* name;
  BYTE mode;
  DWORD holder;  // 0: nobody holds data control
  std::function<void(CRoomLayout&)> act;
  // The state expected after act, whether the action had to turn the role on, turn it off or leave
  // it alone.
  bool master;
};

TEST_F(RoomLayoutTest, LayoutMasterTable) {
  const std::vector<MasterCase> cases = {
      {"chaired chosen, nobody holds data control", 2, 0, [](CRoomLayout& l) { l.OnChairChoseChaired(); }, true},
      {"chaired chosen, the chairman holds it", 2, kOwn, [](CRoomLayout& l) { l.OnChairChoseChaired(); }, true},
      {"chaired chosen, another member holds it", 2, 7, [](CRoomLayout& l) { l.OnChairChoseChaired(); }, false},
      {"discussion chosen", 2, kOwn,
       [](CRoomLayout& l) {
         // Made master first; otherwise the expected false would hold even if choosing discussion
         // did nothing.
         l.EnableLayoutMaster();
         l.OnChairChoseDiscussion();
       },
       false},
      {"data control gained (the dispatcher)", 2, kOwn, [](CRoomLayout& l) { l.EnableLayoutMaster(); }, true},
      {"data control given back", 2, kOwn,
       [](CRoomLayout& l) {
         l.EnableLayoutMaster();
         l.OnDataControlReturned();
       },
       false},
      {"data pane toggled while holding data control", 2, kOwn, [](CRoomLayout& l) { l.OnToggleDataPane(); }, true},
      {"data pane toggled without data control", 2, 7, [](CRoomLayout& l) { l.OnToggleDataPane(); }, false},
      {"data pane toggled in discussion mode", 0, kOwn, [](CRoomLayout& l) { l.OnToggleDataPane(); }, false},
      {"Ctrl+4 while holding data control", 2, kOwn, [](CRoomLayout& l) { l.OnShowDataPaneKey(); }, true},
      {"Ctrl+4 in discussion mode", 0, kOwn, [](CRoomLayout& l) { l.OnShowDataPaneKey(); }, false},
  };
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_LoginInfo.meetingMode = c.mode;
    // State 2 marks the holder and everyone else is reset, so no row inherits control from the one
    // before. With holder 0 no id matches and nobody has it.
    for (DWORD id : {kOwn, 7u, 8u}) g_MemberTable.SetDataControlState(id, id == c.holder ? 2 : 0);
    FakeFrame f;
    FakeWall w;
    w.users = {7};
    CRoomLayout l(f, w, recorder);
    c.act(l);
    EXPECT_EQ(l.IsLayoutMaster() != FALSE, c.master);
    if (c.master) {
      // Becoming master must itself send a layout, without waiting for the next change.
      EXPECT_FALSE(f.sent.empty());
    }
    // Only a master sends: a later split change reaches the room exactly when master.
    f.sent.clear();
    // 16 differs from the starting split of 6, so this is a real change for every row.
    l.SetSplit(16);
    EXPECT_EQ(f.sent.size(), c.master ? 1u : 0u);
  }
}

// ---- Panes and full screen -------------------------------------------------------------------------

TEST_F(RoomLayoutTest, TheLeftPanelTakes202PixelsUnlessHidden) {
  layout.RecalcPaneLayout(TRUE);
  EXPECT_TRUE(frame.leftShown);
  EXPECT_EQ(frame.leftRect, CRect(0, 0, 202, 700));
  EXPECT_EQ(frame.wallRect, CRect(202, 0, 1000, 700));
  layout.OnFullScreenMode();
  EXPECT_FALSE(frame.leftShown);
  // With the panel hidden, the wall starts at the left edge instead of at 202.
  EXPECT_EQ(frame.wallRect.left, 0);
}

struct ScreenCase {
  const char* name;
  ScreenGeometry screens;
};

TEST_F(RoomLayoutTest, FullScreenOnInjectedScreens) {
  for (const ScreenCase& c : {ScreenCase{"one screen", {1280, 1024, 1280}},
                              ScreenCase{"two side by side", {1280, 1024, 2560}}}) {
    SCOPED_TRACE(c.name);
    FakeFrame f;
    f.screens = c.screens;
    FakeWall w;
    w.users = {7, 8};
    CRoomLayout l(f, w, recorder);
    // Full-screen mode: the virtual width by the primary height.
    l.OnFullScreenMode();
    // For two screens the client area is 2560 by 1024, which puts the frame at (-5,-30,2565,1044).
    EXPECT_EQ(f.ClientOnScreen(), CRect(0, 0, c.screens.virtualWidth, 1024));
    EXPECT_EQ(f.wallRect, CRect(0, 0, c.screens.virtualWidth, 1024));
    // A single video inside it: the client rectangle is the screen; ending it keeps the mode's size.
    l.SetVideoFullScreen(8, TRUE);
    // One video covers the primary screen only, so the width is 1280 even when the virtual width
    // is 2560.
    EXPECT_EQ(f.ClientOnScreen(), CRect(0, 0, 1280, 1024));
    EXPECT_TRUE(w.Called("maximise 8 1"));
    l.SetVideoFullScreen(8, FALSE);
    EXPECT_EQ(f.ClientOnScreen(), CRect(0, 0, 1280, 1024));
    EXPECT_TRUE(l.IsFullScreenMode());
    // Leaving: the frame's earlier place and size, the wall gets its split back.
    w.calls.clear();
    // The call list was just cleared, so the "split 6" checked below can come only from leaving.
    l.LeaveFullScreen();
    EXPECT_EQ(f.window, CRect(100, 50, 1110, 800));
    EXPECT_TRUE(w.Called("split 6"));
    EXPECT_TRUE(w.Called("relayout"));
    EXPECT_TRUE(f.leftShown);
  }
}

// Whatever covered the screen, the frame comes back as it was: a frame that was not maximised to
// its own place and size, a maximised one to the maximised rectangle of the work area as it is
// now, or to its own place when the frame gives no maximised rectangle.
struct ComeBackCase {
  const char* name;
  // The state before the screen is covered; the fake does not change it when the frame is moved.
  BOOL maximised;
  BOOL answersMinMax;
  bool fullScreenMode;  // else one video fills the screen
  CRect expected;
};

TEST_F(RoomLayoutTest, CoveringTheScreenAndBackRestoresTheFramesPlace) {
  // These repeat the starting values of FakeFrame and must be changed together with them.
  const CRect own(100, 50, 1110, 800), maximised(-1, -1, 1281, 995);
  for (const ComeBackCase& c : {ComeBackCase{"restored, full-screen mode", FALSE, TRUE, true, own},
                                ComeBackCase{"restored, a single video", FALSE, TRUE, false, own},
                                ComeBackCase{"maximised, full-screen mode", TRUE, TRUE, true, maximised},
                                ComeBackCase{"maximised, a single video", TRUE, TRUE, false, maximised},
                                ComeBackCase{"maximised, no maximised rectangle", TRUE, FALSE, true, own}}) {
    SCOPED_TRACE(c.name);
    FakeFrame f;
    f.maximisedState = c.maximised;
    f.answersMinMax = c.answersMinMax;
    FakeWall w;
    w.users = {7, 8};
    // Shown beforehand, so that hiding it and showing it again can both be seen.
    w.pane = TRUE;
    CRoomLayout l(f, w, recorder);
    if (c.fullScreenMode) l.OnFullScreenMode();
    else l.SetVideoFullScreen(7, TRUE);
    // Without this check, a layout that never moved the frame would pass the rows that expect its
    // own place.
    EXPECT_NE(f.window, own);
    EXPECT_FALSE(f.leftShown);
    if (c.fullScreenMode) {
      // A video filling the screen inside full-screen mode does not change where the frame returns.
      l.SetVideoFullScreen(8, TRUE);
      l.SetVideoFullScreen(8, FALSE);
    } else {
      EXPECT_FALSE(w.pane);  // hidden while the video fills the screen
    }
    if (c.fullScreenMode) l.LeaveFullScreen();
    else l.SetVideoFullScreen(7, FALSE);
    // In the last row the frame is maximised but gives no maximised rectangle, so its earlier
    // rectangle is the fallback.
    EXPECT_EQ(f.window, c.expected);
    EXPECT_TRUE(f.leftShown);
    EXPECT_TRUE(w.pane);  // shown again
  }
}

TEST_F(RoomLayoutTest, EndingASingleVideoNobodyStartedWithoutMinMaxAnswerUsesTheWholeScreen) {
  frame.answersMinMax = FALSE;
  // Nothing was started, so there is no remembered place to go back to.
  layout.SetVideoFullScreen(7, FALSE);
  // Here the whole frame, bars included, equals the screen, unlike the full-screen tests, where
  // the client area does.
  EXPECT_EQ(frame.window, CRect(0, 0, 1280, 1024));
}

TEST_F(RoomLayoutTest, RestoreAfterDataPaneFullScreenBringsTheSplitBack) {
  // A split other than the starting 6 shows that the user's choice comes back and not a default.
  layout.SetSplit(9);
  layout.OnCommand(ID_DATA_PANE_FULL_SCREEN);
  // Full screen for the data pane sets the wall to a single cell; restoring has to undo this as
  // well as the frame's size.
  EXPECT_EQ(wall.split, 1);
  EXPECT_TRUE(layout.IsFullScreenMode());
  layout.OnCommand(ID_DATA_PANE_RESTORE);
  EXPECT_EQ(wall.split, 9);
  EXPECT_FALSE(layout.IsFullScreenMode());
  EXPECT_EQ(frame.window, CRect(100, 50, 1110, 800));
}

TEST_F(RoomLayoutTest, SingleScreenCommandUsesTheFocusedVideoAndAnEmptyWallOnlySetsTheSplit) {
  // Not the first user, so the result tells a focused choice from the fallback to the first video.
  wall.focused = 8;
  layout.OnCommand(ID_LAYOUT_SPLIT1);
  EXPECT_EQ(wall.single, 8u);
  EXPECT_EQ(wall.split, 1);
  FakeWall empty;
  empty.users.clear();
  CRoomLayout l(frame, empty, recorder);
  l.OnSplit(1);
  // Compares the whole list: no user is set, and neither a relayout nor a repaint is requested.
  EXPECT_EQ(empty.calls, std::vector<std::string>{"split 1"});
}

TEST_F(RoomLayoutTest, CommandsNeedCanOperate) {
  // Both commands below must then leave split and screen as they are, since the member may not
  // operate.
  g_LoginInfo.ownRole = 2;  // a member without data control in a chaired meeting
  layout.OnCommand(ID_LAYOUT_SPLIT16);
  layout.OnCommand(ID_LAYOUT_FULL_SCREEN_MODE);
  EXPECT_EQ(wall.split, 6);
  EXPECT_FALSE(layout.IsFullScreenMode());
}

TEST_F(RoomLayoutTest, SetMainVideoEndsASingleVideoFirst) {
  layout.SetVideoFullScreen(7, TRUE);
  // Drops the calls made by going full screen, so the first entry belongs to SetMainVideo.
  wall.calls.clear();
  layout.SetMainVideo(8);
  // The order matters: the single video has to end before the new main video is placed.
  EXPECT_EQ(wall.calls.front(), "maximise 7 0");
  EXPECT_TRUE(wall.Called("main 8"));
  EXPECT_EQ(layout.Current().mainVideoUserId, 8u);
}

// ---- The recorder mirror ----------------------------------------------------------------------------

TEST_F(RoomLayoutTest, TheMirrorWritesOnlyChangesAndEverythingWhenForced) {
  layout.RecalcPaneLayout(TRUE);
  EXPECT_TRUE(recorder.Calls().empty());  // not recording
  g_bRecording = TRUE;
  layout.RecalcPaneLayout(TRUE);
  // The hidden data pane gives no line here, because only differences from the mirror's starting
  // state are written; the forced call at the end does write "Board 0".
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"Split 6", "Video 1", "Chat 1"}));
  recorder.Clear();
  layout.RecalcPaneLayout(TRUE);
  // Laying out again with nothing changed must not fill the recording with repeated entries.
  EXPECT_TRUE(recorder.Calls().empty());
  layout.SetSplit(4);
  EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"Split 4"});
  recorder.Clear();
  layout.MirrorLayoutToRecorder(TRUE);
  // Forced writing repeats all four values, including the split that was written a moment before.
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"Split 4", "Video 1", "Board 0", "Chat 1"}));
}

}  // namespace
