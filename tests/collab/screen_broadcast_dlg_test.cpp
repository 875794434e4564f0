// The screen-broadcast pane against a stand-in for deskcast that reports a 1920 x 1080 screen: the
// scroll ranges for fit and unscaled, every scroll step clamped and passed to deskcast in pixels,
// the failure boxes, the host's notifications and the idle background.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "collab_host.h"
#include "login_info.h"
#include "screen_broadcast_dlg.h"
#include "terminal_config.h"
#include "ui_app.h"
#include "ui_std_dialogs.h"
#include "ui_test_env.h"

namespace {

// Runs a real CDlgScreenBroadcast between two recorders: a fake deskcast below it and a fake host
// above it. Tests send the pane button, scroll and state messages, or call its start and stop
// methods, then compare its own state with what the recorders were told. The fixture builds the
// pane at 800 x 600 inside a larger frame and answers each message box with OK, so no test waits
// for a user. The expected numbers rest on three measures: 8 pixels per horizontal scroll
// position, 4 per vertical one, and a 25-pixel strip above the picture.
class CFakeDeskcast : public IDeskcastApi {
 public:
  int screenWidth = 1920;
  int screenHeight = 1080;
  // A result of 0 is a failed start and leaves the matching running flag false, so IsBroadCast and
  // IsRecvBroadCast agree with what the start returned.
  int broadcastResult = 1;
  int recvResult = 1;
  bool broadcasting = false;
  bool receiving = false;
  // Holds only starts, stops and Close. Listen, SetHwnd and the view calls are kept elsewhere, so
  // the list is still empty after SetUp and tests can compare it whole.
  std::vector<std::string> calls;
  std::vector<POINT> leftTops;
  std::vector<int> autoFits;
  HWND hwnd = nullptr;
  int listenPort = 0;
  std::string lastServer;
  uint32_t lastConference = 0, lastUser = 0;
  unsigned short lastPort = 0;
  int erases = 0;

  int Listen(unsigned short port) override {
    listenPort = port;
    return 1;
  }
  void SetHwnd(HWND h) override { hwnd = h; }
  int StartBroadCast(uint32_t conference, uint32_t user, char* server, unsigned short port) override {
    Remember("StartBroadCast", conference, user, server, port);
    broadcasting = broadcastResult != 0;
    return broadcastResult;
  }
  void StopBroadCast() override {
    calls.push_back("StopBroadCast");
    broadcasting = false;
  }
  int StartRecv(uint32_t conference, uint32_t user, char* server, unsigned short port) override {
    Remember("StartRecv", conference, user, server, port);
    receiving = recvResult != 0;
    return recvResult;
  }
  void StopRecv() override {
    calls.push_back("StopRecv");
    receiving = false;
  }
  int IsBroadCast() override { return broadcasting; }
  int IsRecvBroadCast() override { return receiving; }
  void GetScreenInfo(int& w, int& h) override {
    w = screenWidth;
    h = screenHeight;
  }
  void SetAutoFit(int fit) override { autoFits.push_back(fit); }
  void SetLeftTop(POINT p) override { leftTops.push_back(p); }
  void EraseBkgnd() override { ++erases; }
  void Close() override { calls.push_back("Close"); }

 private:
  // Both starts write the same last* fields, so after two starts these hold the second one's
  // arguments. The server name is copied into a string, and a null pointer becomes an empty one.
  void Remember(const char* what, uint32_t conference, uint32_t user, const char* server, unsigned short port) {
    calls.push_back(what);
    lastConference = conference;
    lastUser = user;
    lastServer = server ? server : "";
    lastPort = port;
  }
};

class CRecordingHost : public ICollabHost {
 public:
  std::vector<int> tabs;
  std::vector<BOOL> broadcastStates;
  CWnd* owner = nullptr;
  void SelectDataTab(int tab) override { tabs.push_back(tab); }
  void OnScreenBroadcastChanged(BOOL on) override { broadcastStates.push_back(on); }
  CWnd* MessageBoxOwner() override { return owner; }
};

struct ScreenPaneFixture : testing::Test {
  CFakeDeskcast deskcast;
  CRecordingHost host;
  uitest::CSpyWnd frame;
  CDlgScreenBroadcast* pane = nullptr;
  std::vector<StdDialogRequest> boxes;
  // Declared after boxes, so it is destroyed first and cannot write to a vector that is gone.
  CScopedStdDialogHandler boxHandler{[this](const StdDialogRequest& r, StdDialogAnswer& a) {
    boxes.push_back(r);
    a.result = IDOK;
  }};

  void SetUp() override {
    SetCollabHost(&host);
    // Larger than the biggest pane size used below, 2000 x 1200.
    ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 2100, 1300)));
    host.owner = &frame;
    pane = new CDlgScreenBroadcast(&frame, &deskcast);
    ASSERT_TRUE(pane->Create(&frame));
    pane->ShowWindow(SW_SHOW);
    Resize(800, 600);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the pane may not exist yet. It
    // goes before the frame that is its parent, and before the fakes it points to.
    if (pane) {
      pane->DestroyWindow();
      delete pane;
    }
    frame.DestroyWindow();
    SetCollabHost(nullptr);
  }
  void Resize(int cx, int cy) {
    pane->MoveWindow(0, 0, cx, cy);
    uitest::Pump();
  }
  void Click(UINT id) { pane->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // The code travels in the low word and the thumb position in the high word, which limits the
  // position to 16 bits.
  void HScroll(UINT code, UINT pos = 0) { pane->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), 0); }
  void VScroll(UINT code, UINT pos = 0) { pane->SendMessage(WM_VSCROLL, MAKEWPARAM(code, pos), 0); }
};

TEST_F(ScreenPaneFixture, OpeningHandsTheWindowToDeskcastAndClosingClosesIt) {
  EXPECT_EQ(deskcast.listenPort, 7777);
  EXPECT_EQ(deskcast.hwnd, pane->GetSafeHwnd());
  EXPECT_TRUE(pane->GetStyle() & WS_CHILD);
  EXPECT_FALSE(pane->GetStyle() & WS_CAPTION);  // a plain child pane
  pane->DestroyWindow();
  EXPECT_NE(std::find(deskcast.calls.begin(), deskcast.calls.end(), "Close"), deskcast.calls.end());
}

// Window sizes against the ranges in fit and unscaled mode. The bars' own thickness comes off the
// client area once they show, which the expected values spell out.
TEST_F(ScreenPaneFixture, RangeTableForFitAndUnscaled) {
  // The bar thickness is asked for at run time because it takes space from the picture. With
  // 16-pixel bars, an 800 x 600 pane would give (1920 - 784) / 8 = 142 and (1080 - 559) / 4 = 130.
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  const int hbar = GetSystemMetrics(SM_CYHSCROLL);
  struct Case {
    int cx, cy;
    int hRange, vRange;  // unscaled
    bool hBar, vBar;
  };
  // Division truncates towards zero: the 2000 x 1200 row gives -80 / 8 = -10 and -95 / 4 = -23.
  // The last two rows need one bar only, and that bar shortens the other direction without making
  // the second bar appear.
  const Case cases[] = {
      {800, 600, (1920 - (800 - bar)) / 8, (1080 - (600 - 25 - hbar)) / 4, true, true},
      {2000, 1200, (1920 - 2000) / 8, (1080 - 1175) / 4, false, false},  // negative ranges, maxima 0
      {1930, 700, (1920 - (1930 - bar)) / 8, (1080 - (700 - 25)) / 4, false, true},  // 7 px left over: 0
      {1000, 1130, (1920 - 1000) / 8, (1080 - (1130 - 25 - hbar)) / 4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + " x " + std::to_string(c.cy));
    // Going back to fit first removes the bars of the previous case, so each size is reached
    // without them.
    Click(IDC_SCREEN_FIT);
    Resize(c.cx, c.cy);
    EXPECT_TRUE(pane->IsFitMode());
    EXPECT_EQ(pane->HorzRange(), 0);
    EXPECT_EQ(pane->VertRange(), 0);
    EXPECT_FALSE(pane->GetStyle() & (WS_HSCROLL | WS_VSCROLL));
    Click(IDC_SCREEN_ORIGINAL);
    EXPECT_FALSE(pane->IsFitMode());
    EXPECT_EQ(pane->Content(), CRect(0, 0, 1920, 1080));
    EXPECT_EQ(pane->HorzRange(), c.hRange);
    EXPECT_EQ(pane->VertRange(), c.vRange);
    // The range keeps its sign, while the maximum used for scrolling stops at 0.
    EXPECT_EQ(pane->HorzMax(), std::max(0, c.hRange));
    EXPECT_EQ(pane->VertMax(), std::max(0, c.vRange));
    EXPECT_EQ((pane->GetStyle() & WS_HSCROLL) != 0, c.hBar);
    EXPECT_EQ((pane->GetStyle() & WS_VSCROLL) != 0, c.vBar);
    EXPECT_EQ(deskcast.autoFits.back(), 0);
  }
}

TEST_F(ScreenPaneFixture, PageDownJumpsToTheBottom) {
  Click(IDC_SCREEN_ORIGINAL);
  // With a maximum of 1, a single line step would also reach the bottom and the test could not
  // tell the two apart.
  ASSERT_GT(pane->VertMax(), 1);
  VScroll(SB_PAGEDOWN);
  EXPECT_EQ(pane->VertPos(), pane->VertMax());
  ASSERT_FALSE(deskcast.leftTops.empty());
  EXPECT_EQ(deskcast.leftTops.back().y, pane->VertMax() * 4);
  EXPECT_EQ(deskcast.leftTops.back().x, 0);
}

// Each code from a start position: the position it lands on (clamped to 0..maximum) and the
// offset deskcast gets, or no call when the step is 0.
TEST_F(ScreenPaneFixture, ScrollStepsAreClampedAndPassedInPixels) {
  Click(IDC_SCREEN_ORIGINAL);
  const int hMax = pane->HorzMax();
  const int vMax = pane->VertMax();
  const int vRange = pane->VertRange();
  // The fixed starts, thumb positions and page steps in the table reach 17, so they must fit below
  // both maxima or clamping would change the expected values.
  ASSERT_GT(hMax, 20);
  ASSERT_GT(vMax, 20);
  struct Case {
    bool vertical;
    int start;
    UINT code;
    UINT thumb;
    int expected;
  };
  // A horizontal page is 8 positions: 10 goes to 2, 5 to 13, and 5 back to 0 by clamping. A
  // vertical page is the whole range, so it lands on an end from any start. SB_ENDSCROLL and
  // SB_THUMBPOSITION move nothing; only SB_THUMBTRACK follows the thumb.
  const Case cases[] = {
      {false, 5, SB_LINELEFT, 0, 4},        {false, 5, SB_LINERIGHT, 0, 6},
      {false, 5, SB_PAGELEFT, 0, 0},        {false, 10, SB_PAGELEFT, 0, 2},
      {false, 5, SB_PAGERIGHT, 0, 13},      {false, hMax - 3, SB_PAGERIGHT, 0, hMax},
      {false, 5, SB_THUMBTRACK, 17, 17},    {false, 5, SB_LEFT, 0, 0},
      {false, 5, SB_RIGHT, 0, hMax},        {false, 0, SB_LINELEFT, 0, 0},
      {false, hMax, SB_LINERIGHT, 0, hMax}, {false, 5, SB_ENDSCROLL, 0, 5},
      {true, 5, SB_LINEUP, 0, 4},           {true, 5, SB_LINEDOWN, 0, 6},
      {true, 5, SB_PAGEUP, 0, 0},           {true, 5, SB_PAGEDOWN, 0, std::min(vMax, 5 + vRange)},
      {true, 5, SB_THUMBTRACK, 9, 9},       {true, 5, SB_TOP, 0, 0},
      {true, 5, SB_BOTTOM, 0, vMax},        {true, 0, SB_LINEUP, 0, 0},
      {true, vMax, SB_LINEDOWN, 0, vMax},   {true, 5, SB_THUMBPOSITION, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + " code " + std::to_string(c.code) + " from " +
                 std::to_string(c.start));
    // Move to the start with the thumb, then apply the code.
    if (c.vertical) VScroll(SB_TOP), VScroll(SB_THUMBTRACK, static_cast<UINT>(c.start));
    else HScroll(SB_LEFT), HScroll(SB_THUMBTRACK, static_cast<UINT>(c.start));
    ASSERT_EQ(c.vertical ? pane->VertPos() : pane->HorzPos(), c.start);
    // Counted after the move to the start, so only the call caused by the code under test is
    // measured.
    const size_t before = deskcast.leftTops.size();
    if (c.vertical) VScroll(c.code, c.thumb);
    else HScroll(c.code, c.thumb);
    const int pos = c.vertical ? pane->VertPos() : pane->HorzPos();
    EXPECT_EQ(pos, c.expected);
    if (c.expected == c.start) {
      EXPECT_EQ(deskcast.leftTops.size(), before);
    } else {
      // One step makes exactly one call, which carries both offsets. A horizontal thumb at 17
      // gives x = 136 and leaves y at the current vertical offset.
      ASSERT_EQ(deskcast.leftTops.size(), before + 1);
      EXPECT_EQ(deskcast.leftTops.back().x, pane->HorzPos() * 8);
      EXPECT_EQ(deskcast.leftTops.back().y, pane->VertPos() * 4);
    }
  }
}

TEST_F(ScreenPaneFixture, UnscaledWithoutAScreenChangesNothing) {
  // A zero width alone is enough to refuse unscaled mode; the height stays 1080.
  deskcast.screenWidth = 0;
  Click(IDC_SCREEN_ORIGINAL);
  EXPECT_TRUE(pane->IsFitMode());
  EXPECT_TRUE(deskcast.autoFits.empty());
  EXPECT_EQ(pane->HorzRange(), 0);
  Click(IDC_SCREEN_FIT);
  // The only entry is the 1 from the fit button, which shows that the refused click did not even
  // send a 0.
  EXPECT_EQ(deskcast.autoFits, std::vector<int>{1});
}

TEST_F(ScreenPaneFixture, StoppingWhatIsNotRunningOnlyRepaints) {
  // Handles paints still waiting from SetUp, so the update area found at the end comes from the
  // two stop calls.
  uitest::Pump();
  pane->StopBroadcast();
  pane->StopReceive();
  EXPECT_TRUE(deskcast.calls.empty());
  EXPECT_TRUE(host.broadcastStates.empty());
  CRect update;
  EXPECT_TRUE(pane->GetUpdateRect(&update));
  EXPECT_FALSE(update.IsRectEmpty());
}

TEST_F(ScreenPaneFixture, FailuresShowTheirBoxesOwnedByTheMainWindow) {
  // Conference and user differ, so swapped arguments would show.
  g_LoginInfo.conferenceId = 31;
  g_LoginInfo.ownUserId = 4;
  g_LoginInfo.serverAddress = "127.0.0.1";
  deskcast.broadcastResult = 0;
  deskcast.recvResult = 0;
  EXPECT_FALSE(pane->StartBroadcast());
  EXPECT_FALSE(pane->StartReceive());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "开始屏幕广播失败");
  EXPECT_EQ(boxes[1].text, "接收屏幕广播失败");
  for (const StdDialogRequest& box : boxes) {
    EXPECT_EQ(box.caption, "提示");
    // The owner is the window the host names, not the pane that failed.
    EXPECT_EQ(box.owner, frame.GetSafeHwnd());
  }
  EXPECT_TRUE(host.broadcastStates.empty());
  EXPECT_TRUE(host.tabs.empty());
  // These are the arguments of StartReceive, the later of the two calls.
  EXPECT_EQ(deskcast.lastConference, 31u);
  EXPECT_EQ(deskcast.lastUser, 4u);
  EXPECT_EQ(deskcast.lastServer, "127.0.0.1");
  EXPECT_EQ(deskcast.lastPort, g_Settings.deskcastPort);
}

TEST_F(ScreenPaneFixture, SuccessNotifiesTheHost) {
  EXPECT_TRUE(pane->StartBroadcast());
  EXPECT_EQ(host.broadcastStates, std::vector<BOOL>{TRUE});
  EXPECT_TRUE(pane->IsBroadcasting());
  pane->StopBroadcast();
  EXPECT_EQ(host.broadcastStates, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_TRUE(pane->StartReceive());
  // Receiving selects tab 3; the list has no other entry, so broadcasting selected none.
  EXPECT_EQ(host.tabs, std::vector<int>{3});
  pane->StopReceive();
  EXPECT_EQ(deskcast.calls, (std::vector<std::string>{"StartBroadCast", "StopBroadCast", "StartRecv", "StopRecv"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ScreenPaneFixture, StateMessageSwitchesTheButtons) {
  // lParam carries the state, 1 for on and 0 for off. The message is posted, so each one needs a
  // pump before it reaches the pane.
  pane->PostMessage(WM_USER + 100, 0, 1);
  uitest::Pump();
  pane->PostMessage(WM_USER + 100, 0, 0);
  uitest::Pump();
  EXPECT_EQ(host.broadcastStates, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(ScreenPaneFixture, IdleBackgroundAndActiveErase) {
  Resize(400, 300);
  const QImage idle = RenderToImage(pane);
  ASSERT_EQ(idle.size(), QSize(400, 300));
  // Strip, grey frame, white inside.
  EXPECT_EQ(idle.pixel(200, 2) & 0xFFFFFF, 0xE2E2E2u);
  EXPECT_EQ(idle.pixel(0, 200) & 0xFFFFFF, 0x808080u);
  // Row 25 is the first below the strip and column 399 the last of the pane, so these points lie
  // on the frame's edges.
  EXPECT_EQ(idle.pixel(200, 25) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(idle.pixel(399, 200) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(idle.pixel(20, 280) & 0xFFFFFF, 0xFFFFFFu);
  // The caption: dark pixels in a band that starts 10 pixels above the middle of the area under
  // the strip, centred left to right.
  const int middle = (25 + 300) / 2;
  // The bounds start crossed: if no dark pixel is found, right stays -1 and the assertion after
  // the loop fails. The scan stays inside the frame, whose grey of 128 would not pass the limit of
  // 100 either.
  int left = 400, right = -1, top = 300;
  for (int y = 30; y < 295; ++y)
    for (int x = 2; x < 398; ++x)
      if (qGray(idle.pixel(x, y)) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
      }
  ASSERT_GE(right, left);
  EXPECT_NEAR((left + right) / 2, 200, 3);
  // The middle is (25 + 300) / 2 = 162, so the band starts at row 152. The first dark row may be
  // up to 156, as glyphs need not touch the top of their line.
  EXPECT_GE(top, middle - 10);
  EXPECT_LE(top, middle - 10 + 4);
  EXPECT_EQ(deskcast.erases, 0);

  // Set on the fake without StartReceive, so the pane can learn of it only by asking deskcast
  // while it paints.
  deskcast.receiving = true;
  pane->Invalidate();
  RenderToImage(pane);
  EXPECT_GT(deskcast.erases, 0);
}

}  // namespace
