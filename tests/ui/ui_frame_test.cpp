// Frame windows and views: the view made from a creation context, the layout of bars and view, the
// menu bar, command and update routing, the idle update, view painting and self-deletion.
#include <QtTest/QTest>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_controlbar.h"
#include "ui_frame.h"
#include "ui_resources.h"
#include "ui_statusbar.h"
#include "ui_test_env.h"
#include "ui_test_support.h"
#include "ui_view.h"

using namespace uitest;

namespace {

// The decimal values of these ids appear inside the expected event strings, such as "view:command
// 32001 code 0", so a new number here needs the same change in the routing, menu and activation
// tests.
constexpr UINT kCmdViewOnly = 32001;   // the view handles it
constexpr UINT kCmdBoth = 32002;       // the view and the frame handle it
constexpr UINT kCmdFrameOnly = 32003;  // the frame handles it
constexpr UINT kCmdAppOnly = 32004;    // the application handles it
// None of the probes' OnCmdMsg, OnUpdateCommandUI or HasCommandHandler overrides takes this id,
// which makes it the case for an empty route and for a greyed menu item.
constexpr UINT kCmdNobody = 32005;
// Names both a menu and a string resource, because LoadFrame looks up the menu and the title under
// one id.
constexpr UINT kMenuId = 32100;
constexpr COLORREF kViewColour = RGB(200, 30, 30);

// One log shared by views, frames and the application, so the order between them can be compared
// as a single list. It lives as long as the process, so a test clears it right before the step it
// checks.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
// Constructors count up and destructors count down, which lets a test see that an object made with
// new has really been deleted. The test that relies on them sets both to 0 first.
int g_viewsAlive = 0;
int g_framesAlive = 0;

// A view that fills itself with one colour, records how it is driven and handles two commands.
class CProbeView : public CView {
 public:
  CProbeView() { ++g_viewsAlive; }
  ~CProbeView() override { --g_viewsAlive; }
  std::string name = "view";
  std::vector<std::string> paints;  // what painting called, in order
  // The two DC pointers are kept to be compared with each other after painting. They belong to the
  // paint that passed them in, so don't draw through them later.
  CDC* preparedDc = nullptr;
  CDC* drawnDc = nullptr;
  int initialUpdates = 0;
  // Drives the check mark and the text together: TRUE shows as a checked menu item or as "view on"
  // in a status bar pane, FALSE as unchecked or "view off".
  BOOL checkViewOnly = TRUE;
  // When TRUE, the view sets its text for kCmdBoth and still lets the next handler be asked.
  BOOL continueBoth = FALSE;

  // Fills just the client rectangle. A pixel of another colour at the window's corner therefore
  // means that a non-client edge lies there.
  void OnDraw(CDC* dc) override {
    drawnDc = dc;
    paints.push_back("draw");
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, kViewColour);
  }
  void OnPrepareDC(CDC* dc, CPrintInfo* info) override {
    preparedDc = dc;
    paints.push_back("prepare");
    CView::OnPrepareDC(dc, info);
  }
  void OnInitialUpdate() override {
    ++initialUpdates;
    CView::OnInitialUpdate();
  }
  // The name in front tells two views apart in the shared log, which is how a switch of the active
  // view is checked for its order.
  void OnActivateView(BOOL activate, CView* on, CView* off) override {
    Events().push_back(name + (activate ? ":activate" : ":deactivate"));
    CView::OnActivateView(activate, on, off);
  }
  // FALSE lets the command travel on to the frame and the application, TRUE ends its route. The
  // base class is not asked, so the view takes exactly these two ids. The code is logged as well,
  // which shows that a menu command arrives with code 0.
  BOOL OnCmdMsg(UINT id, int code) override {
    if (id != kCmdViewOnly && id != kCmdBoth) return FALSE;
    Events().push_back(name + ":command " + std::to_string(id) + " code " + std::to_string(code));
    return TRUE;
  }
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    if (ui->m_nID == kCmdViewOnly) {
      ui->SetCheck(checkViewOnly ? 1 : 0);
      ui->SetText(checkViewOnly ? "view on" : "view off");
      return TRUE;
    }
    if (ui->m_nID == kCmdBoth) {
      ui->SetText("view");
      // The text "view" is already set at this point. A later handler overwrites it, so the final
      // text tells who had the last word.
      if (continueBoth) ui->ContinueRouting();
      return TRUE;
    }
    return FALSE;
  }
  // Must name the same ids as OnCmdMsg. It says whether a handler exists without running it, and
  // the menu test expects an item to be greyed when nobody claims it.
  BOOL HasCommandHandler(UINT id) override { return id == kCmdViewOnly || id == kCmdBoth; }
};

class CProbeFrame : public CFrameWnd {
 public:
  CProbeFrame() { ++g_framesAlive; }
  ~CProbeFrame() override { --g_framesAlive; }
  // Takes kCmdBoth as well as its own id, but logs it just when the command gets past the view.
  // That makes the shared id a probe for the order of the route.
  BOOL OnCmdMsg(UINT id, int code) override {
    if (id != kCmdBoth && id != kCmdFrameOnly) return FALSE;
    Events().push_back("frame:command " + std::to_string(id));
    return TRUE;
  }
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    // The base class goes first so that the updates CFrameWnd handles itself keep working; the
    // probe ids are looked at after that.
    if (CFrameWnd::OnUpdateCommandUI(ui)) return TRUE;
    if (ui->m_nID == kCmdBoth || ui->m_nID == kCmdFrameOnly) {
      ui->SetText("frame");
      return TRUE;
    }
    return FALSE;
  }
  BOOL HasCommandHandler(UINT id) override {
    // Keeps the commands CFrameWnd claims and adds the two probe ids, matching OnCmdMsg above.
    return CFrameWnd::HasCommandHandler(id) || id == kCmdBoth || id == kCmdFrameOnly;
  }
};

// The last stop of the command route, and a counter for idle passes. Tests declare it before their
// frame, so it is destroyed after the frame.
class CProbeApp : public CWinApp {
 public:
  int idles = 0;
  BOOL OnCmdMsg(UINT id, int) override {
    if (id != kCmdAppOnly) return FALSE;
    Events().push_back("app:command " + std::to_string(id));
    return TRUE;
  }
  BOOL OnIdle(LONG count) override {
    ++idles;
    // The base call has to stay: the override adds a count and leaves the idle work itself to
    // CWinApp.
    return CWinApp::OnIdle(count);
  }
};

// The factory makes a CProbeView, and this is what makes the static_casts from GetActiveView and
// CreateView to CProbeView valid in the tests.
CCreateContext ProbeContext() {
  CCreateContext context;
  context.m_pNewViewClass = AfxViewFactory<CProbeView>();
  context.m_lpszViewClassName = "CProbeView";
  return context;
}

// A frame without caption or borders on the stack, so rectangles are easy to state.
struct StackFrame {
  CProbeFrame frame;
  // Not owned here: the view is deleted with its window. It stays null until Create succeeds.
  CProbeView* view = nullptr;
  bool Create(const CRect& r = CRect(0, 0, 400, 300), const char* menu = nullptr) {
    // The frame is a member and did not come from new, so it must not delete itself when its
    // window goes. This has to be set before the window exists.
    frame.m_bAutoDelete = FALSE;
    CCreateContext context = ProbeContext();
    if (!frame.Create(nullptr, "probe", WS_POPUP | WS_VISIBLE, r, nullptr, menu, 0, &context)) return false;
    view = static_cast<CProbeView*>(frame.GetActiveView());
    // A frame without an active view counts as a failure, so tests may use the view pointer after
    // ASSERT_TRUE(f.Create()) without a check of their own.
    return view != nullptr;
  }
};

// Positions matter here as well as ids: in the File popup "View only" is 0, "Nobody" is 1, the
// separator is 2 and "Frame only" is 3. The menu driver answers with such a position. The access
// keys F and H are used by the keyboard test.
void RegisterProbeMenu() {
  RegisterMenuResource(kMenuId, {
                                    {MF_POPUP, 0, "&File",
                                     {{MF_STRING, kCmdViewOnly, "View only", {}},
                                      {MF_STRING, kCmdNobody, "Nobody", {}},
                                      {MF_SEPARATOR, 0, nullptr, {}},
                                      {MF_STRING, kCmdFrameOnly, "Frame only", {}}}},
                                    {MF_POPUP, 0, "&Help", {{MF_STRING, kCmdBoth, "Both", {}}}},
                                });
  // The text up to the line break is what becomes the window title; the rest is there to show that
  // it is cut off.
  RegisterStringResource(kMenuId, "Probe title\nignored part");
}

}  // namespace

TEST(UiFrame, ContextViewIsThePaneWithAClientEdgeAndTheActiveView) {
  Events().clear();
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CProbeView* view = f.view;
  EXPECT_EQ(view->GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
  EXPECT_EQ(view->GetParent(), &f.frame);
  EXPECT_EQ(view->GetParentFrame(), &f.frame);
  EXPECT_TRUE(f.frame.IsFrameWnd());
  EXPECT_EQ(f.frame.GetActiveFrame(), &f.frame);
  EXPECT_TRUE(view->GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_FALSE(view->GetStyle() & WS_BORDER) << "the border became the client edge";
  EXPECT_TRUE(view->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(ChildRect(f.frame, *view), CRect(0, 0, 400, 300));
  CRect client;
  view->GetClientRect(&client);
  // The client edge takes 2 pixels on each side: 400 - 2 * 2 = 396 and 300 - 2 * 2 = 296. The
  // window rectangle checked above still covers the full 400 x 300.
  EXPECT_EQ(client, CRect(0, 0, 396, 296)) << client.right << "x" << client.bottom;

  // Removing the client edge gives the view its whole window, and the edge is no longer drawn.
  QImage before = GetBackingStore(view);
  // Pixel (0, 0) of the view's window lies in the edge, outside the area OnDraw fills.
  EXPECT_NE(before.pixel(0, 0), QColor(GetRValue(kViewColour), GetGValue(kViewColour), GetBValue(kViewColour)).rgb());
  // SWP_FRAMECHANGED makes the window work out its client area again; a changed style bit alone
  // does not do that.
  view->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  view->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 400, 300));
  QImage after = GetBackingStore(view);
  EXPECT_EQ(after.pixel(0, 0), QColor(GetRValue(kViewColour), GetGValue(kViewColour), GetBValue(kViewColour)).rgb());
}

TEST(UiFrame, LoadFrameTakesMenuAndTitleFromTheResourceId) {
  RegisterProbeMenu();
  CProbeFrame frame;
  frame.m_bAutoDelete = FALSE;
  ASSERT_TRUE(frame.LoadFrame(kMenuId, WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(frame.GetWindowText(), CString("Probe title"));
  ASSERT_NE(frame.GetMenu(), nullptr);
  EXPECT_EQ(frame.GetMenu()->GetMenuItemCount(), 2);
  EXPECT_EQ(frame.GetActiveView(), nullptr) << "no context, no view";
  // The window is the client area plus caption, borders and the menu bar.
  CRect window, client;
  frame.GetWindowRect(&window);
  frame.GetClientRect(&client);
  CRect expected = client;
  // The TRUE adds the height of a menu bar. The result has its origin shifted up and left of the
  // client area while the window rectangle is in screen coordinates, so the sizes are compared and
  // not the rectangles.
  AdjustWindowRectEx(&expected, WS_OVERLAPPEDWINDOW, TRUE, 0);
  EXPECT_EQ(window.Size(), expected.Size());
}

namespace {

// A dockBar of 0 leaves the side to the frame, which picks the first one that barAllows permits.
// With left and bottom both allowed, for example, the bar goes to the bottom and takes y 280 to
// 300 of a 300-pixel frame. Both rectangles are relative to the frame.
struct DockCase {
  const char* name;
  UINT dockBar;
  DWORD barAllows;
  CRect barRect;
  CRect viewRect;
};

}  // namespace

TEST(UiFrame, DockControlBarPutsTheBarOnItsSideAndTheViewTakesTheRest) {
  // A 400 x 300 frame with a 20-pixel bar docked as each case says.
  const DockCase cases[] = {
      {"top", AFX_IDW_DOCKBAR_TOP, CBRS_ALIGN_ANY, CRect(0, 0, 400, 20), CRect(0, 20, 400, 300)},
      {"bottom", AFX_IDW_DOCKBAR_BOTTOM, CBRS_ALIGN_ANY, CRect(0, 280, 400, 300), CRect(0, 0, 400, 280)},
      {"left", AFX_IDW_DOCKBAR_LEFT, CBRS_ALIGN_ANY, CRect(0, 0, 20, 300), CRect(20, 0, 400, 300)},
      {"right", AFX_IDW_DOCKBAR_RIGHT, CBRS_ALIGN_ANY, CRect(380, 0, 400, 300), CRect(0, 0, 380, 300)},
      {"first allowed: top before others", 0, CBRS_ALIGN_ANY, CRect(0, 0, 400, 20), CRect(0, 20, 400, 300)},
      {"first allowed: bottom before left", 0, CBRS_ALIGN_LEFT | CBRS_ALIGN_BOTTOM, CRect(0, 280, 400, 300),
       CRect(0, 0, 400, 280)},
      {"first allowed: right only", 0, CBRS_ALIGN_RIGHT, CRect(380, 0, 400, 300), CRect(0, 0, 380, 300)},
  };
  for (const DockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame for each case, so that a bar docked by one case takes no room in the next. The
    // bar is declared after the frame and is therefore destroyed before it.
    StackFrame f;
    ASSERT_TRUE(f.Create());
    CThickBar bar;
    ASSERT_TRUE(bar.CreateBar(&f.frame, CBRS_NOALIGN, AFX_IDW_TOOLBAR));
    f.frame.RecalcLayout();
    EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 0, 400, 300)) << "an undocked bar takes no room";
    // Docking is enabled on the frame and on the bar before DockControlBar runs, as it needs dock
    // sites in the frame and a side the bar allows.
    f.frame.EnableDocking(CBRS_ALIGN_ANY);
    bar.EnableDocking(c.barAllows);
    f.frame.DockControlBar(&bar, c.dockBar);
    EXPECT_EQ(bar.m_pDockSite, &f.frame);
    EXPECT_EQ(ChildRect(f.frame, bar), c.barRect);
    EXPECT_EQ(ChildRect(f.frame, *f.view), c.viewRect);
    EXPECT_EQ(f.frame.GetControlBar(AFX_IDW_TOOLBAR), &bar);
  }
}

TEST(UiFrame, LayoutOfTopLeftAndStatusBarsFollowsShowHideAndResize) {
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CThickBar top, left;
  ASSERT_TRUE(top.CreateBar(&f.frame, CBRS_TOP, AFX_IDW_TOOLBAR));
  // The id differs from the top bar's so that the two bars can be told apart within one frame.
  ASSERT_TRUE(left.CreateBar(&f.frame, CBRS_NOALIGN, AFX_IDW_TOOLBAR + 2));
  // A thickness unlike the top bar's 20 pixels keeps a mix-up of the two bars from giving the
  // right rectangles by chance.
  left.thickness = 30;
  CStatusBar status;
  ASSERT_TRUE(status.Create(&f.frame));
  const UINT ids[] = {ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(ids, 1));
  f.frame.EnableDocking(CBRS_ALIGN_ANY);
  left.EnableDocking(CBRS_ALIGN_ANY);
  f.frame.DockControlBar(&left, AFX_IDW_DOCKBAR_LEFT);
  // The height is asked from the bar instead of written as a number, and the expected rectangles
  // below are stated in terms of it.
  int sh = status.CalcFixedLayout(TRUE, TRUE).cy;
  ASSERT_GT(sh, 0);

  EXPECT_EQ(ChildRect(f.frame, top), CRect(0, 0, 400, 20));
  EXPECT_EQ(ChildRect(f.frame, left), CRect(0, 20, 30, 300)) << "created before the status bar, it runs to the bottom";
  EXPECT_EQ(ChildRect(f.frame, status), CRect(30, 300 - sh, 400, 300));
  // What the three bars leave over: 30 pixels off the left, 20 off the top and sh off the bottom.
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(30, 20, 400, 300 - sh));
  EXPECT_EQ(f.frame.GetControlBar(AFX_IDW_STATUS_BAR), &status);

  // Hidden now: the room goes back to the view.
  f.frame.ShowControlBar(&left, FALSE, FALSE);
  // The FALSE for the delay made the change take effect inside the call, so no Pump is needed
  // before these checks.
  EXPECT_FALSE(left.IsWindowVisible());
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 20, 400, 300 - sh));
  EXPECT_EQ(ChildRect(f.frame, status), CRect(0, 300 - sh, 400, 300));

  // Shown at the next idle update: nothing moves before it.
  f.frame.ShowControlBar(&left, TRUE, TRUE);
  // The rectangle is still the one from the hidden state, since the delayed show has merely been
  // noted.
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 20, 400, 300 - sh));
  // Pump ends with an idle pass, and that is where the delayed show and the new layout happen.
  Pump();
  EXPECT_TRUE(left.IsWindowVisible());
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(30, 20, 400, 300 - sh));

  // A bar hidden at the next idle update by itself gives its room back then too.
  left.DelayShow(FALSE);
  Pump();
  EXPECT_FALSE(left.IsWindowVisible());
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 20, 400, 300 - sh));
  // Brings the left bar back at once, so the resize below is checked with all three bars in place.
  f.frame.ShowControlBar(&left, TRUE, FALSE);

  // A resize lays out again.
  f.frame.SetWindowPos(nullptr, 0, 0, 500, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(ChildRect(f.frame, top), CRect(0, 0, 500, 20));
  EXPECT_EQ(ChildRect(f.frame, status), CRect(30, 200 - sh, 500, 200));
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(30, 20, 500, 200 - sh));

  // Extra borders stay around the view.
  f.frame.m_rectBorder = CRect(1, 2, 3, 4);
  // Setting the border moves nothing by itself, so the layout is asked for explicitly.
  f.frame.RecalcLayout();
  // The room inside the bars is (30, 20, 500, 200 - sh). The border takes 1 from the left, 2 from
  // the top, 3 from the right and 4 from the bottom, which gives (31, 22, 497, 196 - sh).
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(31, 22, 497, 196 - sh));
}

TEST(UiFrame, RemovingTheMenuGivesItsRoomToTheClientArea) {
  RegisterProbeMenu();
  StackFrame f;
  ASSERT_TRUE(f.Create(CRect(0, 0, 400, 300), MAKEINTRESOURCE(kMenuId)));
  int cyMenu = GetSystemMetrics(SM_CYMENU);
  CRect client;
  f.frame.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 400, 300 - cyMenu));
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 0, 400, 300 - cyMenu));
  CRect item = f.frame.GetMenuBarItemRect(0);
  CRect window;
  f.frame.GetWindowRect(&window);
  // The item rectangle is in screen coordinates. This popup frame has no caption, so its menu bar
  // starts at the window's top edge.
  EXPECT_EQ(item.top, window.top);
  EXPECT_EQ(item.Height(), cyMenu);
  EXPECT_GT(item.Width(), 0);

  // The caller takes the menu (as a tool bar that shows it does) and removes the bar.
  CMenu* menu = f.frame.GetMenu();
  ASSERT_NE(menu, nullptr);
  // Keeps the handle, because GetMenu answers null once the bar is removed. The handle is then
  // used to show that the menu still has its two items and to put it back.
  HMENU taken = menu->m_hMenu;
  ASSERT_TRUE(f.frame.SetMenu(nullptr));
  EXPECT_EQ(f.frame.GetMenu(), nullptr);
  f.frame.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 400, 300));
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 0, 400, 300));
  EXPECT_EQ(CMenu::FromHandle(taken)->GetMenuItemCount(), 2) << "the menu itself lives on";

  // Setting the menu again has to lay the frame out too, so the view shrinks by the same height it
  // had gained.
  ASSERT_TRUE(f.frame.SetMenu(CMenu::FromHandle(taken)));
  EXPECT_EQ(ChildRect(f.frame, *f.view), CRect(0, 0, 400, 300 - cyMenu));
}

namespace {

// The expected list is the whole log, so a second handler that also runs fails the case just as a
// wrong first one does.
struct RouteCase {
  UINT id;
  std::vector<std::string> expected;
};

}  // namespace

TEST(UiFrame, CommandsGoToTheActiveViewThenTheFrameThenTheApplication) {
  CProbeApp app;
  StackFrame f;
  ASSERT_TRUE(f.Create());
  const RouteCase cases[] = {
      {kCmdViewOnly, {"view:command 32001 code 0"}},
      {kCmdBoth, {"view:command 32002 code 0"}},
      {kCmdFrameOnly, {"frame:command 32003"}},
      {kCmdAppOnly, {"app:command 32004"}},
      {kCmdNobody, {}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.id);
    Events().clear();
    f.frame.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(c.id), 0), 0);
    EXPECT_EQ(Events(), c.expected);
  }

  // Without an active view the frame's own handler takes the shared command.
  f.frame.SetActiveView(nullptr);
  // Cleared after SetActiveView, because a view logs its own deactivation and that entry is not
  // part of the route.
  Events().clear();
  f.frame.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(kCmdBoth), 0), 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"frame:command 32002"});
}

namespace {

// A control that takes its own command notifications back (reflection).
class CReflectingControl : public CWnd {
 public:
  int reflected = 0;
  BOOL OnChildNotify(UINT message, WPARAM, LPARAM, LRESULT*) override {
    // FALSE for other messages leaves them to the parent. TRUE for WM_COMMAND says the control has
    // dealt with its own notification.
    if (message != WM_COMMAND) return FALSE;
    ++reflected;
    return TRUE;
  }
};

}  // namespace

TEST(UiFrame, AControlThatTakesItsNotificationBackStopsTheRoute) {
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CReflectingControl control;
  // The control uses an id that both the view and the frame would take, so an empty log can be put
  // down to the reflection.
  ASSERT_TRUE(control.Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), &f.frame, kCmdBoth));
  Events().clear();
  // The control's handle in lParam is what marks this as a notification from a control. The plain
  // commands in the routing test pass 0 there.
  f.frame.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(kCmdBoth), BN_CLICKED),
                      reinterpret_cast<LPARAM>(control.m_hWnd));
  EXPECT_EQ(control.reflected, 1);
  EXPECT_TRUE(Events().empty());
}

TEST(UiFrame, NotificationsReachTheControlFirstThenADerivedFrame) {
  struct CNotifyFrame : CProbeFrame {
    std::vector<UINT> seen;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
      // The base call gives the control its chance to take the notification. What it leaves falls
      // through to this frame, which is why the frame records codes after the call and not before
      // it.
      if (CFrameWnd::OnNotify(wParam, lParam, result)) return TRUE;
      seen.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
      *result = 5;
      return TRUE;
    }
  };
  struct CTakingControl : CWnd {
    BOOL OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
      // Takes NM_CLICK alone, so the same control covers both outcomes: a notification it keeps
      // and one it lets pass.
      if (message != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != NM_CLICK) return FALSE;
      *result = 9;
      return TRUE;
    }
  };
  CNotifyFrame frame;
  frame.m_bAutoDelete = FALSE;
  ASSERT_TRUE(frame.Create(nullptr, "notify", WS_POPUP, CRect(0, 0, 100, 100)));
  CTakingControl control;
  ASSERT_TRUE(control.Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), &frame, 77));
  NMHDR click{control.m_hWnd, 77, static_cast<UINT>(NM_CLICK)};
  NMHDR dbl{control.m_hWnd, 77, static_cast<UINT>(NM_DBLCLK)};
  // The answers tell who handled what: 9 comes from the control and 5 from the frame. The frame's
  // list must then hold the double click and not the click.
  EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&click)), 9);
  EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&dbl)), 5);
  EXPECT_EQ(frame.seen, std::vector<UINT>{static_cast<UINT>(NM_DBLCLK)});
}

namespace {

// A status bar whose panes record the text their updates set.
struct UpdateCase {
  const char* name;
  BOOL continueBoth;
  // The text expected in the three panes, in the order of the ids given to SetIndicators.
  CString viewOnly, both, frameOnly;
};

}  // namespace

TEST(UiFrame, UpdatesAskTheActiveViewFirstThenTheFrame) {
  const UpdateCase cases[] = {
      {"view decides", FALSE, "view on", "view", "frame"},
      {"view passes on", TRUE, "view on", "frame", "frame"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    StackFrame f;
    ASSERT_TRUE(f.Create());
    f.view->continueBoth = c.continueBoth;
    CStatusBar status;
    ASSERT_TRUE(status.Create(&f.frame));
    const UINT ids[] = {kCmdViewOnly, kCmdBoth, kCmdFrameOnly};
    ASSERT_TRUE(status.SetIndicators(ids, 3));
    // Sent straight to the bar, so this checks the update route without depending on the idle
    // pass.
    status.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_EQ(status.GetPaneText(0), c.viewOnly);
    // With continueBoth set, the view writes "view" and passes the update on, then the frame
    // writes "frame" over it. Without it the route stops at "view".
    EXPECT_EQ(status.GetPaneText(1), c.both);
    EXPECT_EQ(status.GetPaneText(2), c.frameOnly);
  }
}

TEST(UiFrame, IdlePassAfterPumpUpdatesBarsWithoutAnExplicitMessage) {
  // Gives the second pane a text of its own to start with, so the test can see whether an update
  // without a handler leaves it alone.
  RegisterStringResource(kCmdNobody, "Orphan");
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CStatusBar status;
  ASSERT_TRUE(status.Create(&f.frame));
  const UINT ids[] = {kCmdViewOnly, kCmdNobody};
  ASSERT_TRUE(status.SetIndicators(ids, 2));
  // Still empty, as no update has run yet; this makes the "view on" after Pump the work of the
  // idle pass.
  EXPECT_EQ(status.GetPaneText(0), CString(""));
  Pump();
  EXPECT_EQ(status.GetPaneText(0), CString("view on"));
  EXPECT_FALSE(status.GetPaneStyle(1) & SBPS_DISABLED) << "a pane without a handler keeps its text";
  EXPECT_EQ(status.GetPaneText(1), CString("Orphan"));
  f.view->checkViewOnly = FALSE;
  Pump();
  EXPECT_EQ(status.GetPaneText(0), CString("view off"));

  // A hidden frame is left alone.
  f.frame.ShowWindow(SW_HIDE);
  f.view->checkViewOnly = TRUE;
  Pump();
  // The view would now answer "view on", so the old text proves that the hidden frame's bar was
  // not asked.
  EXPECT_EQ(status.GetPaneText(0), CString("view off"));
}

TEST(UiFrame, IdlePassRunsWhenTheEventLoopWaitsAfterAMessage) {
  CProbeApp app;
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CStatusBar status;
  ASSERT_TRUE(status.Create(&f.frame));
  const UINT ids[] = {kCmdViewOnly};
  ASSERT_TRUE(status.SetIndicators(ids, 1));
  Pump();
  EXPECT_EQ(status.GetPaneText(0), CString("view on"));
  f.view->checkViewOnly = FALSE;
  // Read after Pump, so idle passes from setting up the frame are not counted.
  int idlesBefore = app.idles;
  // The message has no effect of its own. It is there because an idle pass follows once some
  // message has been handled.
  f.frame.PostMessage(WM_NULL);
  // The loop handles the message, then waits for the timer: the idle pass runs in between.
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_GT(app.idles, idlesBefore);
  // The new text shows that the pass did the updates, where the counter alone would show just that
  // OnIdle was called.
  EXPECT_EQ(status.GetPaneText(0), CString("view off"));

  // With nothing handled since, waiting again runs no idle pass.
  int idlesAfter = app.idles;
  QEventLoop quiet;
  QTimer::singleShot(30, &quiet, &QEventLoop::quit);
  quiet.exec();
  // The timer that ends the loop does not count as a handled message, so a waiting program does
  // not keep running idle passes.
  EXPECT_EQ(app.idles, idlesAfter);
}

namespace {

struct MenuSeen {
  UINT viewOnly = 0, nobody = 0, frameOnly = 0;
  int calls = 0;
};
MenuSeen g_menuSeen;
// The position in the popup that the driver answers with, not a command id.
int g_menuChoice = 0;

// Stands in for the user while a popup is open. It runs after the items have been updated, so the
// states it reads are those the user would see, and its answer is the position of the chosen item.
int RecordAndChoose(HMENU h) {
  CMenu* m = CMenu::FromHandle(h);
  g_menuSeen.viewOnly = m->GetMenuState(kCmdViewOnly, MF_BYCOMMAND);
  g_menuSeen.nobody = m->GetMenuState(kCmdNobody, MF_BYCOMMAND);
  g_menuSeen.frameOnly = m->GetMenuState(kCmdFrameOnly, MF_BYCOMMAND);
  ++g_menuSeen.calls;
  return g_menuChoice;
}

}  // namespace

TEST(UiFrame, MenuBarClickOpensThePopupWithItemsFollowingTheHandlers) {
  RegisterProbeMenu();
  StackFrame f;
  ASSERT_TRUE(f.Create(CRect(50, 60, 450, 360), MAKEINTRESOURCE(kMenuId)));
  g_menuSeen = MenuSeen();
  g_menuChoice = 0;  // "View only"
  SetPopupMenuDriverForTest(RecordAndChoose);
  CRect item = f.frame.GetMenuBarItemRect(0);
  CRect window;
  f.frame.GetWindowRect(&window);
  Events().clear();
  // The click needs widget coordinates but the item rectangle is in screen coordinates, so the
  // window's origin, here (50, 60), is taken off.
  QTest::mouseClick(f.frame.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(item.CenterPoint().x - window.left, item.CenterPoint().y - window.top));
  SetPopupMenuDriverForTest(nullptr);
  ASSERT_EQ(g_menuSeen.calls, 1);
  EXPECT_TRUE(g_menuSeen.viewOnly & MF_CHECKED);
  EXPECT_FALSE(g_menuSeen.viewOnly & MF_GRAYED);
  EXPECT_TRUE(g_menuSeen.nobody & MF_GRAYED) << "no handler: greyed";
  EXPECT_FALSE(g_menuSeen.frameOnly & MF_GRAYED);
  EXPECT_FALSE(g_menuSeen.frameOnly & MF_CHECKED);
  // Lets the chosen command be handled before the log is read, in case it was queued and not sent.
  Pump();
  EXPECT_EQ(Events(), std::vector<std::string>{"view:command 32001 code 0"});

  // Unchecked by the handler next time; the greyed item cannot be chosen.
  f.view->checkViewOnly = FALSE;
  g_menuChoice = 1;  // "Nobody"
  SetPopupMenuDriverForTest(RecordAndChoose);
  Events().clear();
  // The driver picks position 1, the greyed item, so nothing is chosen and FALSE comes back.
  EXPECT_FALSE(f.frame.TrackMenuBarItem(0));
  SetPopupMenuDriverForTest(nullptr);
  EXPECT_FALSE(g_menuSeen.viewOnly & MF_CHECKED);
  Pump();
  EXPECT_TRUE(Events().empty());

  // Without automatic greying, items nobody handles stay enabled.
  f.frame.m_bAutoMenuEnable = FALSE;
  // The item is still greyed from the earlier popups, and with automatic greying off nothing sets
  // it back. It is enabled by hand so that the check below shows whether opening the popup greys
  // it again.
  f.frame.GetMenu()->GetSubMenu(0)->EnableMenuItem(kCmdNobody, MF_BYCOMMAND | MF_ENABLED);
  SetPopupMenuDriverForTest(RecordAndChoose);
  f.frame.TrackMenuBarItem(0);
  SetPopupMenuDriverForTest(nullptr);
  EXPECT_FALSE(g_menuSeen.nobody & MF_GRAYED);
  // The driver still chose position 1, which is enabled now, so anything that choice queued is
  // handled while the frame exists.
  Pump();
}

namespace {

HMENU g_openedMenu = nullptr;
// Notes which popup would open and ends it at once, so a key press in the test returns without a
// real menu on the screen.
int NoteOpened(HMENU h) {
  g_openedMenu = h;
  return -1;  // choose nothing
}

}  // namespace

TEST(UiFrame, AltWithAnAccessKeyOrF10OpensTheMenuBarFromTheView) {
  RegisterProbeMenu();
  StackFrame f;
  ASSERT_TRUE(f.Create(CRect(0, 0, 400, 300), MAKEINTRESOURCE(kMenuId)));
  HMENU file = f.frame.GetMenu()->GetSubMenu(0)->m_hMenu;
  HMENU help = f.frame.GetMenu()->GetSubMenu(1)->m_hMenu;
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    HMENU opened;
  };
  const Case cases[] = {
      {"Alt+H", Qt::Key_H, Qt::AltModifier, help},
      {"Alt+F", Qt::Key_F, Qt::AltModifier, file},
      {"F10", Qt::Key_F10, Qt::NoModifier, file},
      {"H alone", Qt::Key_H, Qt::NoModifier, nullptr},
      {"Alt+X: no such item", Qt::Key_X, Qt::AltModifier, nullptr},
  };
  SetPopupMenuDriverForTest(NoteOpened);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, otherwise the two cases that expect no popup would see the handle left
    // by the one before.
    g_openedMenu = nullptr;
    // The key goes to the view's widget and not to the frame, as it does when the view has the
    // focus, so it also has to find its way up to the menu bar.
    QTest::keyClick(f.view->GetWidget(), c.key, c.mods);
    EXPECT_EQ(g_openedMenu, c.opened);
  }
  // The driver is global. Left in place, it would replace the real popup loop that the next test
  // needs.
  SetPopupMenuDriverForTest(nullptr);
}

namespace {

// Records the popups that open, for the real (not driven) menu loop.
class CPopupFrame : public CProbeFrame {
 public:
  std::vector<HMENU> opened;

 protected:
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override {
    opened.push_back(popup ? popup->m_hMenu : nullptr);
    // The entry is added before the base class runs, and the base call keeps the usual update of
    // the popup's items.
    CProbeFrame::OnInitMenuPopup(popup, index, sysMenu);
  }
};

// The menu bar has two items, so moving left from File wraps round to Help just as moving right
// reaches it. All three moves therefore share one expected list.
enum class Move { PointAtHelp, KeyRight, KeyLeft };

}  // namespace

TEST(UiFrame, MovingToAnotherMenuBarItemWhileAPopupIsOpenOpensThatOne) {
  RegisterProbeMenu();
  const Move cases[] = {Move::PointAtHelp, Move::KeyRight, Move::KeyLeft};
  for (Move move : cases) {
    SCOPED_TRACE(static_cast<int>(move));
    CPopupFrame frame;
    frame.m_bAutoDelete = FALSE;
    ASSERT_TRUE(frame.Create(nullptr, "popups", WS_POPUP | WS_VISIBLE, CRect(30, 40, 430, 340), nullptr,
                             MAKEINTRESOURCE(kMenuId)));
    HMENU file = frame.GetMenu()->GetSubMenu(0)->m_hMenu;
    HMENU help = frame.GetMenu()->GetSubMenu(1)->m_hMenu;
    // In screen coordinates; the mouse event also needs the point relative to the open popup,
    // which it gets through mapFromGlobal.
    QPoint helpCentre(frame.GetMenuBarItemRect(1).CenterPoint().x, frame.GetMenuBarItemRect(1).CenterPoint().y);
    bool moved = false;
    // Runs inside the popups' loops: makes the move once the first popup is open, then closes the
    // second one; gives up on anything still open after a long while so the test cannot hang.
    QTimer driver;
    // An interval of 0 fires whenever the running event loop has nothing else to do. That includes
    // the loops inside the popups, where the test's own code is blocked.
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) return;
      // The flag keeps the move from being made again on the ticks before the second popup
      // appears. A second step could lead back to File.
      if (!moved && frame.opened.size() == 1) {
        moved = true;
        if (move == Move::PointAtHelp) {
          QMouseEvent e(QEvent::MouseMove, QPointF(popup->mapFromGlobal(helpCentre)), QPointF(helpCentre),
                        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(popup, &e);
        } else {
          QKeyEvent e(QEvent::KeyPress, move == Move::KeyRight ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
          QApplication::sendEvent(popup, &e);
        }
      } else if (frame.opened.size() >= 2) {
        // Closing the second popup without a choice ends the menu loop, which is why
        // TrackMenuBarItem returns FALSE.
        popup->close();
      }
    });
    driver.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    guard.start(10000);
    // Returns after the last popup has closed; until then the two timers do all the work.
    EXPECT_FALSE(frame.TrackMenuBarItem(0));
    driver.stop();
    guard.stop();
    // The order and the length both count: File opened first, Help second, and nothing after that.
    EXPECT_EQ(frame.opened, (std::vector<HMENU>{file, help}));
  }
}

TEST(UiView, PaintPreparesTheDcThenDrawsWithIt) {
  StackFrame f;
  ASSERT_TRUE(f.Create());
  // Gets the paints from creating the window out of the way, so that the list below holds the one
  // paint the test asks for.
  Pump();
  f.view->paints.clear();
  f.view->preparedDc = f.view->drawnDc = nullptr;
  f.view->Invalidate();
  QImage image = RenderToImage(&f.frame);
  EXPECT_EQ(f.view->paints, (std::vector<std::string>{"prepare", "draw"}));
  ASSERT_NE(f.view->drawnDc, nullptr);
  EXPECT_EQ(f.view->preparedDc, f.view->drawnDc);
  // The point is the middle of the 400 x 300 frame, well away from the view's client edge.
  EXPECT_EQ(QColor(image.pixel(200, 150)), QColor(GetRValue(kViewColour), GetGValue(kViewColour), GetBValue(kViewColour)));
}

TEST(UiView, ClickMakesAViewTheActiveOneAndItWorksAsAPlainPaneToo) {
  StackFrame f;
  ASSERT_TRUE(f.Create());
  CCreateContext context = ProbeContext();
  auto* second = static_cast<CProbeView*>(f.frame.CreateView(&context, AFX_IDW_PANE_FIRST + 1));
  ASSERT_NE(second, nullptr);
  second->name = "second";
  second->MoveWindow(0, 0, 50, 50);
  second->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // above the first view
  // Making a second view, or raising it, must not activate it; the click below does that.
  EXPECT_EQ(f.frame.GetActiveView(), f.view);
  Events().clear();
  QTest::mouseClick(second->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(f.frame.GetActiveView(), second);
  // The old view hears of the change before the new one does.
  EXPECT_EQ(Events(), (std::vector<std::string>{"view:deactivate", "second:activate"}));

  // Commands now go to the second view.
  Events().clear();
  f.frame.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(kCmdViewOnly), 0), 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"second:command 32001 code 0"});

  // Destroying the active view leaves the frame without one, never with a dangling pointer.
  second->DestroyWindow();
  // The view came from new and was deleted with its window, so second must not be used from here
  // on.
  EXPECT_EQ(f.frame.GetActiveView(), nullptr);

  // A view inside any window: no frame to activate, painting as usual.
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 200, 100)));
  auto* pane = new CProbeView;
  pane->name = "pane";
  // WS_BORDER turns into the client edge here too, as it does for a view inside a frame.
  ASSERT_TRUE(pane->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 110, 90), &host, 5));
  EXPECT_EQ(pane->GetParentFrame(), nullptr);
  EXPECT_TRUE(pane->GetExStyle() & WS_EX_CLIENTEDGE);
  Events().clear();
  QTest::mouseClick(pane->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QImage image = RenderToImage(&host);
  // The pane covers x 10 to 110 and y 10 to 90 of the host, so (60, 50) is its middle.
  EXPECT_EQ(QColor(image.pixel(60, 50)), QColor(GetRValue(kViewColour), GetGValue(kViewColour), GetBValue(kViewColour)));
  host.DestroyWindow();  // deletes the pane with its window
}

TEST(UiView, AParentThatEatsTheMouseActivationKeepsTheClickFromTheChild) {
  struct Case {
    // With 0 the parent's handler does not take the message and its default answer applies. The
    // other values are returned as they are.
    LRESULT parentAnswer;
    int clicks;
  };
  const Case cases[] = {{0, 1}, {MA_ACTIVATE, 1}, {MA_NOACTIVATE, 1}, {MA_ACTIVATEANDEAT, 0}, {MA_NOACTIVATEANDEAT, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parentAnswer);
    CSpyWnd parent;
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 100, 100)));
    parent.onMessage = [&c](UINT m, WPARAM, LPARAM, LRESULT* result) {
      if (m != WM_MOUSEACTIVATE || !c.parentAnswer) return false;
      *result = c.parentAnswer;
      return true;
    };
    CSpyWnd child;
    ASSERT_TRUE(child.CreateChild(&parent, CRect(10, 10, 60, 60), 1));
    QTest::mouseClick(child.W(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(child.Count(WM_MOUSEACTIVATE), 1);
    // wParam carries the top-level window, which here is the parent and not the child that was
    // clicked.
    EXPECT_EQ(child.Last(WM_MOUSEACTIVATE)->wParam, reinterpret_cast<WPARAM>(parent.m_hWnd));
    EXPECT_EQ(LOWORD(static_cast<DWORD>(child.Last(WM_MOUSEACTIVATE)->lParam)), HTCLIENT);
    EXPECT_EQ(parent.Count(WM_MOUSEACTIVATE), 1) << "the child's default asks the parent";
    // The two answers that eat the click leave 0 button messages for the child. The others let 1
    // through, whether or not they activate.
    EXPECT_EQ(child.Count(WM_LBUTTONDOWN), c.clicks);
  }
}

TEST(UiFrame, InitialUpdateReachesTheViewsAndShowsTheFrame) {
  CProbeFrame frame;
  frame.m_bAutoDelete = FALSE;
  CCreateContext context = ProbeContext();
  // The style has no WS_VISIBLE, so the frame stays hidden until InitialUpdateFrame is called with
  // TRUE.
  ASSERT_TRUE(frame.Create(nullptr, "hidden", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, nullptr, 0, &context));
  auto* view = static_cast<CProbeView*>(frame.GetActiveView());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(frame.IsWindowVisible());
  frame.InitialUpdateFrame(nullptr, TRUE);
  EXPECT_EQ(view->initialUpdates, 1);
  EXPECT_TRUE(frame.IsWindowVisible());
}

TEST(UiFrame, FramesAndViewsMadeWithNewDeleteThemselvesWhenClosed) {
  RegisterProbeMenu();
  g_framesAlive = g_viewsAlive = 0;
  auto* frame = new CProbeFrame;
  CCreateContext context = ProbeContext();
  ASSERT_TRUE(frame->LoadFrame(kMenuId, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, &context));
  // The handles are saved because both objects are deleted on closing. Afterwards IsWindow can be
  // asked about a handle, but the pointers must not be touched.
  HWND frameHandle = frame->m_hWnd;
  HWND viewHandle = frame->GetActiveView()->m_hWnd;
  EXPECT_EQ(g_framesAlive, 1);
  EXPECT_EQ(g_viewsAlive, 1);
  // Messages still queued for both windows are dropped once they are gone.
  ::PostMessage(viewHandle, WM_COMMAND, MAKEWPARAM(static_cast<int>(kCmdViewOnly), 0), 0);
  ::PostMessage(frameHandle, WM_IDLEUPDATECMDUI, TRUE, 0);
  ::SendMessage(frameHandle, WM_CLOSE);
  // WM_CLOSE was sent and not posted, so it ran at once, ahead of the two messages still in the
  // queue.
  EXPECT_EQ(g_framesAlive, 0);
  EXPECT_EQ(g_viewsAlive, 0);
  EXPECT_FALSE(IsWindow(frameHandle));
  EXPECT_FALSE(IsWindow(viewHandle));
  // Runs the queue with both windows gone; reaching the end of the test is the check.
  Pump();
}

// A window whose modal loop ends with 77 on WM_APP (a message box's button, posted).
struct CModalProbe : CSpyWnd {
  CModalProbe() {
    onMessage = [this](UINT message, WPARAM, LPARAM, LRESULT* result) {
      if (message != WM_APP) return false;
      // 77 is told apart from 0, the result that the main loop ends with, so a modal loop cut
      // short by the quit would show.
      EndModalLoop(77);
      *result = 0;
      return true;
    };
  }
};

// An application with its main frame, and a box that runs a modal loop of its own.
struct MainFrameAndBox {
  // The first member, so it is destroyed after the box.
  CProbeApp app;
  CProbeFrame* frame = new CProbeFrame;  // deletes itself with its window
  CModalProbe box;
  bool Make() {
    if (!frame->Create(nullptr, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 100))) return false;
    // Makes this frame the main one, whose closing posts the quit that the tests below follow.
    app.m_pMainWnd = frame;
    return box.CreateTop(CRect(0, 0, 50, 50));
  }
  ~MainFrameAndBox() { box.DestroyWindow(); }  // the tests close the frame
};

// The quit of a closed main frame ends the main loop only: a modal loop that runs after it, with
// no main loop running, runs until it is ended.
TEST(UiFrame, AModalLoopAfterTheMainFrameClosedRunsUntilItIsEnded) {
  MainFrameAndBox t;
  ASSERT_TRUE(t.Make());
  t.frame->DestroyWindow();
  Pump();  // the quit is delivered with no loop running
  // Posted before the modal loop starts, so the message waits in the queue and the loop meets it
  // once it runs.
  t.box.PostMessage(WM_APP);
  EXPECT_EQ(t.box.RunModalLoop(0), 77);
}

// A message box open while the main frame closes inside the main loop: the box runs until its
// button ends it, then the main loop ends.
TEST(UiFrame, AModalLoopOpenAsTheMainFrameClosesRunsAndTheMainLoopEndsAfterIt) {
  MainFrameAndBox t;
  ASSERT_TRUE(t.Make());
  int boxResult = 0;
  // The context of the two single-shot timers. It goes away with the test's locals, so a timer
  // that has not fired cannot call into variables that are gone.
  QObject context;
  // Runs once the main loop is going, so the frame closes and the box opens inside app.Run.
  QTimer::singleShot(0, &context, [&] {
    t.frame->DestroyWindow();  // posts the quit
    // The box's button is pressed once the box runs, behind the quit.
    QTimer::singleShot(0, &context, [&] { t.box.PostMessage(WM_APP); });
    // Blocks within the timer's callback. The quit posted above is met by this inner loop first,
    // which must neither end on it nor lose it for the main loop.
    boxResult = t.box.RunModalLoop(0);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });  // only if the quit never comes
  watchdog.start(10000);
  // 0 comes from the frame's quit and 7 from the watchdog, so the value tells which of them ended
  // the loop.
  EXPECT_EQ(t.app.Run(), 0);
  EXPECT_EQ(boxResult, 77);
  // The closed frame has deleted itself, so the application must not keep a pointer to it.
  EXPECT_EQ(t.app.m_pMainWnd, nullptr);
}

TEST(UiFrame, ClosingTheMainFrameEndsTheEventLoop) {
  CProbeApp app;
  auto* frame = new CProbeFrame;
  ASSERT_TRUE(frame->Create(nullptr, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 100)));
  app.m_pMainWnd = frame;
  // Posted and not sent, so the frame closes inside loop.exec, where there is a loop for the quit
  // to end.
  frame->PostMessage(WM_CLOSE);
  QEventLoop loop;
  QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });  // only if the quit never comes
  EXPECT_EQ(loop.exec(), 0);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}
