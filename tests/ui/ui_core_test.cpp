// Window core: messages, timers, input translation, non-client model, capture, tracking, paint cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QThread>
#include <thread>

#include "ui_test_env.h"

using namespace uitest;

namespace {

// Drives small windows with posted and sent messages, timers and simulated Qt input, and checks
// which Win32-style messages come out, in what order and with what packed parameters. The usual
// path is to create a CSpyWnd, call Pump so that creation and first-paint traffic is over, Clear
// the log, act, pump again where delivery is queued, and read the log through Count, Last and
// Sequence. An onMessage handler can answer a message by returning true with a result, or return
// false to leave it to the default handling. Timer tests move a test clock and do not sleep. The
// capture, the work area and a registered hot key belong to no single test window, so tests that
// set them undo that at their end.
constexpr UINT U = WM_USER;

// A window with a 20-pixel caption strip and 3-pixel borders of its own.
class CMarginWnd : public CSpyWnd {
 protected:
  // On entry rgrc[0] is the window rectangle, and what is left in it on return becomes the client
  // area. A 200 by 150 window therefore keeps 200 - 3 - 3 = 194 by 150 - 20 - 3 = 127 pixels.
  void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* p) override {
    // A reference is taken, not a copy, so that DeflateRect writes back into the message's own
    // parameter.
    CRect& r = *reinterpret_cast<CRect*>(&p->rgrc[0]);
    r.DeflateRect(3, 20, 3, 3);
  }
  // The point arrives in screen coordinates, so the client rectangle is mapped to the screen
  // before the comparison. The client area is tested first, then the top strip; what remains is
  // border. With the window's top at 100, y = 108 lies above 120 and gives HTCAPTION.
  LRESULT OnNcHitTest(CPoint pt) override {
    CRect wr;
    GetWindowRect(&wr);
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    if (client.PtInRect(pt)) return HTCLIENT;
    if (pt.y < wr.top + 20) return HTCAPTION;
    return HTBORDER;
  }
};

// One message posts two more and sends one, so a single log shows both delivery rules against each
// other.
TEST(UiMessages, PostIsFifoAfterTheHandlerAndSendIsSynchronousAndReentrant) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(10, 10, 110, 110)));
  std::vector<UINT> order;
  w.onMessage = [&](UINT m, WPARAM, LPARAM, LRESULT* r) {
    // Creation and paint messages also pass through here; the range check leaves them to the
    // default handling and keeps them out of the recorded order.
    if (m < U || m > U + 10) return false;
    order.push_back(m);
    if (m == U + 1) {
      // These two posts wait in the queue until the running handler has returned, which is why
      // they end up last in the expected order.
      w.PostMessage(U + 2);
      w.PostMessage(U + 3);
      *r = w.SendMessage(U + 4);  // runs now, inside this handler
      // The result is logged among the messages to prove that SendMessage had already come back
      // with 77 at this point.
      order.push_back(static_cast<UINT>(*r));
    }
    if (m == U + 4) {
      w.SendMessage(U + 5);  // re-entrant
      *r = 77;
    }
    return true;
  };
  w.PostMessage(U + 1);
  EXPECT_TRUE(order.empty());
  Pump();
  // U + 1 starts, sends U + 4, which sends U + 5; both return and 77 is logged; then the queue
  // yields U + 2 and U + 3.
  EXPECT_EQ(order, (std::vector<UINT>{U + 1, U + 4, U + 5, 77, U + 2, U + 3}));
}

TEST(UiMessages, PostToAWindowDestroyedBeforeDeliveryIsDropped) {
  auto* w = new CSpyWnd;
  ASSERT_TRUE(w->CreateTop(CRect(0, 0, 50, 50)));
  // The handle is copied because the object that holds it is deleted before the checks.
  HWND h = w->m_hWnd;
  EXPECT_TRUE(IsWindow(h));
  ::PostMessage(h, U + 1, 0, 0);
  delete w;  // destroys the window; the queued message must not reach freed memory
  EXPECT_FALSE(IsWindow(h));
  // The handle-to-object map must forget the window as well, or a late lookup would yield a
  // pointer to freed memory.
  EXPECT_EQ(CWnd::FromHandle(h), nullptr);
  // A new window of the same size is the likeliest wrong receiver of the stale message, so it is
  // created before the queue is pumped.
  CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(0, 0, 50, 50)));
  EXPECT_NE(other.m_hWnd, h);  // handles are never reused
  Pump();
  EXPECT_EQ(other.Count(U + 1), 0);
}

TEST(UiMessages, PostFromAnotherThreadRunsOnTheUiThread) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 50, 50)));
  QThread* seen = nullptr;
  w.onMessage = [&](UINT m, WPARAM wp, LPARAM, LRESULT*) {
    if (m == U + 9) seen = QThread::currentThread();
    return false;
  };
  // The worker gets a plain number and not the CWnd, so it touches no window object that belongs
  // to the UI thread.
  uint32_t number = HandleToNumber(w.m_hWnd);
  std::thread t([number] {
    for (int i = 0; i < 3; ++i) Ui_PostMessage(number, U + 9, static_cast<WPARAM>(i), 0);
  });
  // Joining before the pump means that the three posts are already queued, which makes the count
  // and the order below repeatable.
  t.join();
  Pump();
  // The test body is what calls Pump, so its own thread is the one the handler must have run on.
  EXPECT_EQ(seen, QThread::currentThread());
  ASSERT_EQ(w.Count(U + 9), 3);
  std::vector<WPARAM> args;
  for (auto& e : w.log)
    if (e.message == U + 9) args.push_back(e.wParam);
  // The loop index travels in wParam, so this shows that posts from one thread keep their order.
  EXPECT_EQ(args, (std::vector<WPARAM>{0, 1, 2}));
}

TEST(UiTimers, SameIdReplacesThePeriodAndWindowsAreIndependent) {
  CSpyWnd a, b;
  ASSERT_TRUE(a.CreateTop(CRect(0, 0, 50, 50)));
  ASSERT_TRUE(b.CreateTop(CRect(60, 0, 110, 50)));
  Pump();
  a.SetTimer(1, 100);
  // The second call with id 1 must replace the 100 ms period. If it added a timer, a would get a
  // message at the first step below.
  a.SetTimer(1, 300);
  b.SetTimer(1, 100);
  Advance(100);
  EXPECT_EQ(a.Count(WM_TIMER), 0);
  EXPECT_EQ(b.Count(WM_TIMER), 1);
  // The clock now stands at 300: a's period has run once, while b's firings for 200 and 300 both
  // fell in this single step and merge into one message.
  Advance(200);
  EXPECT_EQ(a.Count(WM_TIMER), 1);
  EXPECT_EQ(a.Last(WM_TIMER)->wParam, 1u);
  EXPECT_EQ(b.Count(WM_TIMER), 2);  // one more, not two
  b.KillTimer(1);
  // At 600 the second period of a is over; b was killed and its count stays at 2.
  Advance(300);
  EXPECT_EQ(a.Count(WM_TIMER), 2);
  EXPECT_EQ(b.Count(WM_TIMER), 2);
}

TEST(UiTimers, NoTimerAfterKillOrDestroyAndTicksDoNotPileUp) {
  CSpyWnd a;
  ASSERT_TRUE(a.CreateTop(CRect(0, 0, 50, 50)));
  a.SetTimer(7, 100);
  Advance(1000);  // ten periods: one message
  EXPECT_EQ(a.Count(WM_TIMER), 1);
  // The next firing is counted from the late delivery at 1000, so 1050 brings nothing and 1100
  // brings the second message.
  Advance(50);
  EXPECT_EQ(a.Count(WM_TIMER), 1);
  Advance(50);
  EXPECT_EQ(a.Count(WM_TIMER), 2);
  // Due and queued, then killed before delivery: nothing arrives.
  Clock().Advance(100);
  // Advance would also deliver what it makes due. Moving the clock and running the timers as
  // separate steps leaves the firing queued, so that KillTimer can come before delivery.
  UiRunDueTimers();
  a.KillTimer(7);
  Pump();
  EXPECT_EQ(a.Count(WM_TIMER), 2);

  // The window is on the heap so that it can be deleted between the queued firing and the pump.
  auto* b = new CSpyWnd;
  ASSERT_TRUE(b->CreateTop(CRect(0, 0, 50, 50)));
  b->SetTimer(1, 10);
  Clock().Advance(10);
  UiRunDueTimers();
  delete b;
  Pump();  // the queued firing finds no window
  // There is no window left to count on; the test passes by getting through the pump without
  // touching the deleted object.
  SUCCEED();
}

TEST(UiInput, PressMoveReleaseBecomeClientMessagesWithFlags) {
  CSpyWnd w;
  // WS_BORDER is there to make window and client coordinates differ, so a missing conversion would
  // show in the checks below.
  ASSERT_TRUE(w.CreateTop(CRect(100, 100, 300, 250), WS_POPUP | WS_BORDER | WS_VISIBLE));
  Pump();
  w.Clear();
  QTest::mousePress(w.W(), Qt::LeftButton, Qt::ShiftModifier, QPoint(21, 31));
  QTest::mouseMove(w.W(), QPoint(41, 36));
  QTest::mouseRelease(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(41, 36));
  auto seq = w.Sequence({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP});
  // The number of moves is left open, and the checks look at the two ends of the sequence.
  ASSERT_GE(seq.size(), 3u);
  EXPECT_EQ(seq.front(), WM_LBUTTONDOWN);
  EXPECT_EQ(seq.back(), WM_LBUTTONUP);
  const Logged* down = nullptr;
  for (auto& e : w.log) if (e.message == WM_LBUTTONDOWN) { down = &e; break; }
  // One pixel of border: client coordinates are one less than window coordinates.
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 20);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 30);
  // wParam describes the state with the press included: the button that just went down and the
  // Shift key held with it.
  EXPECT_EQ(down->wParam, MK_LBUTTON | MK_SHIFT);
  const Logged* move = w.Last(WM_MOUSEMOVE);
  EXPECT_EQ(GET_X_LPARAM(move->lParam), 40);
  EXPECT_TRUE(move->wParam & MK_LBUTTON);
  const Logged* up = w.Last(WM_LBUTTONUP);
  // On release the flags describe the state afterwards, so the left button is no longer set.
  EXPECT_EQ(up->wParam & MK_LBUTTON, 0u);
  EXPECT_EQ(GET_Y_LPARAM(up->lParam), 35);
}

TEST(UiInput, CaptureRoutesMovesOverOtherWindowsWithNegativeCoordinates) {
  CSpyWnd parent, child;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
  ASSERT_TRUE(child.CreateChild(&parent, CRect(100, 80, 160, 120), 5));
  Pump();
  child.SetCapture();
  parent.Clear();
  child.Clear();
  // The pointer is over the parent, outside the child at (100, 80). Relative to the child that is
  // 10 - 100 = -90 and 20 - 80 = -60.
  QTest::mouseMove(parent.W(), QPoint(10, 20));
  EXPECT_EQ(parent.Count(WM_MOUSEMOVE), 0);
  ASSERT_EQ(child.Count(WM_MOUSEMOVE), 1);
  // With the capture set the receiver is already known, so no hit test is sent.
  EXPECT_EQ(child.Count(WM_NCHITTEST), 0);
  // The halves of lParam must be read as signed 16-bit values; an unsigned read would turn -90
  // into 65446.
  LPARAM lp = child.Last(WM_MOUSEMOVE)->lParam;
  EXPECT_EQ(GET_X_LPARAM(lp), -90);
  EXPECT_EQ(GET_Y_LPARAM(lp), -60);

  // A second capture tells the first owner who took it; a release tells the second.
  parent.SetCapture();
  ASSERT_EQ(child.Count(WM_CAPTURECHANGED), 1);
  EXPECT_EQ(reinterpret_cast<HWND>(child.Last(WM_CAPTURECHANGED)->lParam), parent.m_hWnd);
  ReleaseCapture();
  ASSERT_EQ(parent.Count(WM_CAPTURECHANGED), 1);
  // Nobody takes over after a release, so the new owner named in lParam is zero.
  EXPECT_EQ(parent.Last(WM_CAPTURECHANGED)->lParam, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(UiInput, LeavingWithNoButtonGivesTheCaptureOwnerOneMoveOutside) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(50, 50, 150, 150)));
  Pump();
  // The pointer has to be inside first, otherwise there is nothing for it to leave.
  QTest::mouseMove(w.W(), QPoint(10, 10));
  w.SetCapture();
  w.Clear();
  QCursor::setPos(400, 400);  // the platform tells the window the pointer left
  Pump();
  ASSERT_EQ(w.Count(WM_MOUSEMOVE), 1);
  // The packed position is unpacked as signed client coordinates and must lie outside the client
  // rectangle, which is how the owner can tell that the pointer has gone.
  CPoint p(w.Last(WM_MOUSEMOVE)->lParam);
  CRect client;
  w.GetClientRect(&client);
  EXPECT_FALSE(client.PtInRect(p));
  ReleaseCapture();
}

TEST(UiInput, NonClientPressHitTestsAndCaptionDragMovesTheWindow) {
  CMarginWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(100, 100, 300, 250)));
  Pump();
  CRect client;
  w.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 194, 127));
  w.Clear();
  // y = 8 lies in the 20-pixel strip, so the hit test yields HTCAPTION. The window's corner is at
  // (100, 100), which makes the screen position (150, 108).
  QTest::mousePress(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
  // WM_LBUTTONDOWN is in the filter to prove its absence: a caption press must not also arrive as
  // a client press.
  auto seq = w.Sequence({WM_NCHITTEST, WM_SETCURSOR, WM_NCLBUTTONDOWN, WM_LBUTTONDOWN});
  EXPECT_EQ(seq, (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCLBUTTONDOWN}));
  EXPECT_EQ(static_cast<int>(w.Last(WM_NCLBUTTONDOWN)->wParam), HTCAPTION);
  // WM_SETCURSOR packs two things into lParam: the hit-test code in the low word and the mouse
  // message that caused it in the high word.
  EXPECT_EQ(HIWORD(static_cast<DWORD>(w.Last(WM_SETCURSOR)->lParam)), WM_LBUTTONDOWN);
  // Hit-test codes are signed, so the low word goes through SHORT before it is compared.
  EXPECT_EQ(static_cast<SHORT>(LOWORD(static_cast<DWORD>(w.Last(WM_SETCURSOR)->lParam))), HTCAPTION);
  CPoint sp(w.Last(WM_NCLBUTTONDOWN)->lParam);
  EXPECT_EQ(sp, CPoint(150, 108));  // screen coordinates
  // From (50, 8) to (80, 28) the pointer travels 30 right and 20 down, so the corner must go from
  // (100, 100) to (130, 120) with the size unchanged.
  QTest::mouseMove(w.W(), QPoint(80, 28));
  QTest::mouseRelease(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 28));
  CRect wr;
  w.GetWindowRect(&wr);
  EXPECT_EQ(wr.TopLeft(), CPoint(130, 120));
  EXPECT_EQ(wr.Size(), CSize(200, 150));
}

// A press on the caption starts no move until the pointer passes the drag threshold (SM_CXDRAG,
// SM_CYDRAG): a press released within it is a click, so the next press is the caption's
// double-click; one that passes it moves the window by the whole way from the press.
TEST(UiInput, ACaptionPressMovesTheWindowOnlyPastTheDragThreshold) {
  // The distances are read from the system metrics so that the cases sit exactly on the limit and
  // one pixel past it.
  const int dx = GetSystemMetrics(SM_CXDRAG), dy = GetSystemMetrics(SM_CYDRAG);
  // The first four cases stay within the threshold on both axes, its exact value included. The
  // last three pass it by one pixel on a single axis, which is enough; the mixed signs show that
  // direction does not matter.
  const struct {
    CSize by;
    bool moves;
  } cases[] = {{{0, 0}, false}, {{dx, 0}, false}, {{0, -dy}, false}, {{dx, dy}, false},
               {{dx + 1, 0}, true}, {{0, -dy - 1}, true}, {{-dx - 1, dy}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "moved by " << c.by.cx << ", " << c.by.cy);
    CMarginWnd w;
    // The style includes a maximize box because the double-click below is expected to zoom the
    // window.
    ASSERT_TRUE(w.CreateTop(CRect(100, 100, 300, 250), WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX));
    Pump();
    w.Clear();
    QTest::mousePress(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
    QTest::mouseMove(w.W(), QPoint(50 + c.by.cx, 8 + c.by.cy));
    QTest::mouseRelease(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(50 + c.by.cx, 8 + c.by.cy));
    CRect wr;
    w.GetWindowRect(&wr);
    // The threshold is not subtracted once it is passed. If SM_CXDRAG were 4, the case {5, 0}
    // would put the left edge at 105, not at 101.
    EXPECT_EQ(wr.TopLeft(), c.moves ? CPoint(100 + c.by.cx, 100 + c.by.cy) : CPoint(100, 100));
    // The enter and exit messages come as a pair around a real move, and a mere click gives
    // neither.
    EXPECT_EQ(w.Count(WM_ENTERSIZEMOVE), c.moves ? 1 : 0);
    EXPECT_EQ(w.Count(WM_EXITSIZEMOVE), c.moves ? 1 : 0);
    // After a drag there is no first click to double, so the rest applies to the unmoved cases.
    if (c.moves) continue;
    // The click's release ended it: the next press on the caption is a double-click.
    QTest::mouseDClick(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
    EXPECT_EQ(w.Count(WM_NCLBUTTONDBLCLK), 1);
    EXPECT_TRUE(w.IsZoomed());
  }
}

TEST(UiInput, WithCaptureACaptionPressIsAClientPressAndDoesNotMove) {
  CMarginWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(100, 100, 300, 250)));
  Pump();
  w.SetCapture();
  w.Clear();
  QTest::mousePress(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
  QTest::mouseMove(w.W(), QPoint(90, 40));
  QTest::mouseRelease(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 40));
  // The capture skips the hit test, so the press is not recognised as one on the caption and no
  // move loop starts.
  EXPECT_EQ(w.Count(WM_NCHITTEST), 0);
  EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 0);
  ASSERT_EQ(w.Count(WM_LBUTTONDOWN), 1);
  CPoint p(w.Last(WM_LBUTTONDOWN)->lParam);
  // Client coordinates count from inside the margins: 50 - 3 = 47 and 8 - 20 = -12. The negative y
  // shows that the press was above the client area.
  EXPECT_EQ(p, CPoint(47, -12));
  CRect wr;
  w.GetWindowRect(&wr);
  EXPECT_EQ(wr.TopLeft(), CPoint(100, 100));
  ReleaseCapture();
}

TEST(UiInput, TrackMouseEventGivesOneLeavePerRequestAndHoverAfterTheHoverTime) {
  CSpyWnd a, b;
  ASSERT_TRUE(a.CreateTop(CRect(0, 0, 100, 100)));
  ASSERT_TRUE(b.CreateTop(CRect(200, 0, 300, 100)));
  Pump();
  QTest::mouseMove(a.W(), QPoint(30, 30));
  QTest::mouseMove(a.W(), QPoint(10, 10));
  POINT cursor;
  GetCursorPos(&cursor);
  // The hover message is later expected at this position, so the test stops here if the simulated
  // moves did not set the cursor.
  ASSERT_EQ(CPoint(cursor), CPoint(10, 10));
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE | TME_HOVER;
  tme.hwndTrack = a.m_hWnd;
  tme.dwHoverTime = HOVER_DEFAULT;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  a.Clear();
  // HOVER_DEFAULT stands for the system's hover time, here 400 ms: nothing comes at 399 and the
  // message comes one step later.
  Advance(399);
  EXPECT_EQ(a.Count(WM_MOUSEHOVER), 0);
  Advance(1);
  ASSERT_EQ(a.Count(WM_MOUSEHOVER), 1);
  EXPECT_EQ(CPoint(a.Last(WM_MOUSEHOVER)->lParam), CPoint(10, 10));
  // The hover request is used up by its message, so a pointer at rest gives no second one.
  Advance(1000);
  EXPECT_EQ(a.Count(WM_MOUSEHOVER), 1);

  // Two moves in the other window show that the first one used up the leave request and the second
  // adds nothing.
  QTest::mouseMove(b.W(), QPoint(10, 10));
  QTest::mouseMove(b.W(), QPoint(20, 10));
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSELEAVE), 1);
  QTest::mouseMove(a.W(), QPoint(10, 10));
  QTest::mouseMove(b.W(), QPoint(10, 10));
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSELEAVE), 1);  // no new request, no new leave
  QTest::mouseMove(a.W(), QPoint(10, 10));
  // Only the flags change; hwndTrack still names a from the first request. Hover is left out
  // because this part counts leaves.
  tme.dwFlags = TME_LEAVE;
  TrackMouseEvent(&tme);
  QTest::mouseMove(b.W(), QPoint(10, 10));
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSELEAVE), 2);
}

TEST(UiInput, PreTranslateSeesQueuedAndPostedButNotSentMessagesAndCanSwallow) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 100)));
  Pump();
  w.Clear();
  // TRUE ends the message's way before dispatch, so U + 3 must appear among the pre-translated
  // messages at most, and not in the window's log.
  w.onPreTranslate = [](MSG* m) { return m->message == U + 3 ? TRUE : FALSE; };
  w.PostMessage(U + 1);
  w.SendMessage(U + 2);
  w.PostMessage(U + 3);
  QTest::mouseClick(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
  Pump();
  std::vector<UINT> seen;
  for (const MSG& m : w.preTranslated) seen.push_back(m.message);
  EXPECT_NE(std::find(seen.begin(), seen.end(), U + 1), seen.end());
  // SendMessage calls the window procedure directly and does not go through the message loop where
  // the filter runs.
  EXPECT_EQ(std::find(seen.begin(), seen.end(), U + 2), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_LBUTTONDOWN), seen.end());
  EXPECT_EQ(w.Count(U + 3), 0);  // swallowed
  EXPECT_EQ(w.Count(U + 1), 1);
  for (const MSG& m : w.preTranslated)
    if (m.message == WM_LBUTTONDOWN) {
      // MSG.pt holds screen coordinates; they equal the click's position because the window sits
      // at the screen's origin.
      EXPECT_EQ(CPoint(m.pt), CPoint(5, 6));
    }
}

TEST(UiInput, ParentPreTranslateSeesAChildKeyAndMayRewriteIt) {
  CSpyWnd parent, child;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 200)));
  ASSERT_TRUE(child.CreateChild(&parent, CRect(10, 10, 60, 60), 3));
  Pump();
  child.SetFocus();
  // The filter runs on the parent although the message is addressed to the child. It edits the MSG
  // in place and returns FALSE, so the changed message is still dispatched.
  parent.onPreTranslate = [](MSG* m) {
    if (m->message == WM_KEYDOWN && m->wParam == 'B') m->wParam = 'C';
    return FALSE;
  };
  QTest::keyClick(child.W(), Qt::Key_B);
  Pump();
  bool parentSaw = false;
  for (const MSG& m : parent.preTranslated)
    if (m.message == WM_KEYDOWN && m.hwnd == child.m_hWnd) parentSaw = true;
  EXPECT_TRUE(parentSaw);
  ASSERT_NE(child.Last(WM_KEYDOWN), nullptr);
  EXPECT_EQ(child.Last(WM_KEYDOWN)->wParam, static_cast<WPARAM>('C'));
  ASSERT_NE(child.Last(WM_CHAR), nullptr);
  // The rewrite reaches the key code but not the character, which still comes from the key
  // pressed: a lower-case b, as Shift is not held.
  EXPECT_EQ(child.Last(WM_CHAR)->wParam, static_cast<WPARAM>('b'));
}

// The right button's release asks for a context menu at the pointer's screen position: the child
// first, and its parent when the child does not handle it; a child that shows a menu keeps the
// request; the left button asks for none.
TEST(UiInput, RightButtonReleaseAsksForTheContextMenuAndTheParentHearsWhatTheChildLeaves) {
  CSpyWnd parent, child;
  ASSERT_TRUE(parent.CreateTop(CRect(30, 40, 230, 240)));
  ASSERT_TRUE(child.CreateChild(&parent, CRect(10, 20, 110, 120), 3));
  Pump();
  // The child's corner is asked for in screen coordinates, so the expected menu position does not
  // depend on how the two windows are nested.
  CPoint origin(0, 0);
  child.ClientToScreen(&origin);
  struct Case {
    bool childHandles;
    Qt::MouseButton button;
    int childRequests, parentRequests;
  } cases[] = {{false, Qt::RightButton, 1, 1}, {true, Qt::RightButton, 1, 0}, {false, Qt::LeftButton, 0, 0}};
  for (const Case& c : cases) {
    parent.Clear();
    child.Clear();
    child.onMessage = [&](UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != WM_CONTEXTMENU || !c.childHandles) return false;
      *r = 0;
      return true;
    };
    QTest::mouseClick(child.W(), c.button, Qt::NoModifier, QPoint(7, 9));
    Pump();
    SCOPED_TRACE(c.childHandles ? "child handles" : "child passes");
    ASSERT_EQ(child.Count(WM_CONTEXTMENU), c.childRequests);
    ASSERT_EQ(parent.Count(WM_CONTEXTMENU), c.parentRequests);
    if (c.childRequests == 0) continue;
    const Logged* asked = child.Last(WM_CONTEXTMENU);
    // wParam names the window that was clicked, and lParam holds the screen position, which must
    // reach the parent unchanged.
    EXPECT_EQ(reinterpret_cast<HWND>(asked->wParam), child.m_hWnd);
    EXPECT_EQ(CPoint(GET_X_LPARAM(asked->lParam), GET_Y_LPARAM(asked->lParam)), origin + CPoint(7, 9));
    if (c.parentRequests) {
      EXPECT_EQ(parent.Last(WM_CONTEXTMENU)->lParam, asked->lParam);
    }
  }
  // The handler refers to the cases array, which is declared after child and so goes first when
  // the scope ends. Without this line, messages sent while child is destroyed would read a dead
  // array.
  child.onMessage = nullptr;
}

TEST(UiWindows, ShowWindowStatesGiveTheRightSizeTypes) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(20, 20, 220, 170)));
  Pump();
  w.Clear();
  w.ShowWindow(SW_MAXIMIZE);
  ASSERT_NE(w.Last(WM_SIZE), nullptr);
  EXPECT_EQ(w.Last(WM_SIZE)->wParam, SIZE_MAXIMIZED);
  // The size limits must be asked for before the new size is announced, since the answer can
  // change it.
  EXPECT_EQ(w.Sequence({WM_GETMINMAXINFO, WM_SIZE}).front(), WM_GETMINMAXINFO);
  EXPECT_TRUE(w.IsZoomed());
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  CRect wr;
  w.GetWindowRect(&wr);
  EXPECT_EQ(wr, work);
  w.ShowWindow(SW_RESTORE);
  EXPECT_EQ(w.Last(WM_SIZE)->wParam, SIZE_RESTORED);
  w.GetWindowRect(&wr);
  // The rectangle from before the maximize has to be remembered for the restore.
  EXPECT_EQ(wr, CRect(20, 20, 220, 170));
  w.ShowWindow(SW_MINIMIZE);
  EXPECT_EQ(w.Last(WM_SIZE)->wParam, SIZE_MINIMIZED);
  EXPECT_TRUE(w.IsIconic());
  w.ShowWindow(SW_RESTORE);
  EXPECT_EQ(w.Last(WM_SIZE)->wParam, SIZE_RESTORED);
  EXPECT_FALSE(w.IsIconic());
}

// A window centred over its owner lands in the owner's middle, but never past the work area's
// edges: an owner at the screen's right edge would otherwise push a notice half off the screen.
TEST(UiWindows, CenterWindowOverAnOwnerStaysOnTheWorkArea) {
  // A fixed area makes the expected corners independent of the screen the test runs on.
  CRect work(0, 0, 1024, 740);
  SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
  struct Case {
    CRect owner;
    CPoint expected;  // the centred 300 x 140 window's top-left corner
  } cases[] = {
      {CRect(300, 200, 700, 600), CPoint(350, 330)},   // well inside: the owner's middle
      {CRect(757, 20, 1003, 631), CPoint(724, 255)},   // at the right edge: moved left onto the area
      {CRect(-100, 650, 100, 900), CPoint(0, 600)},    // past the bottom-left corner: both clamped
      {CRect(0, 0, 1024, 740), CPoint(362, 300)},      // the whole area
  };
  // For the second owner the middle is x = 880, so the left edge would be 880 - 150 = 730 and the
  // right one 1030. That is 6 past 1024, which gives 724. For the third, the corner (-150, 705) is
  // clamped to (0, 740 - 140 = 600).
  for (const Case& c : cases) {
    CSpyWnd owner;
    ASSERT_TRUE(owner.CreateTop(c.owner));
    CSpyWnd w;
    ASSERT_TRUE(w.CreateTop(CRect(0, 0, 300, 140)));
    w.CenterWindow(&owner);
    CRect wr;
    w.GetWindowRect(&wr);
    EXPECT_EQ(wr.TopLeft(), c.expected) << "owner at " << c.owner.left << "," << c.owner.top;
    EXPECT_EQ(wr.Size(), CSize(300, 140));
  }
  // The work area is shared between windows, so the fixed one must not stay in force for later
  // tests.
  SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0);
}

TEST(UiWindows, ADisabledWindowGetsNoMouseMessages) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 100)));
  Pump();
  w.EnableWindow(FALSE);
  w.Clear();
  QTest::mouseClick(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseMove(w.W(), QPoint(9, 9));
  Pump();
  EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(w.Count(WM_MOUSEMOVE), 0);
  // Not even a hit test is sent: the input is dropped before the window is asked anything.
  EXPECT_EQ(w.Count(WM_NCHITTEST), 0);
  // The same click must arrive once the window is enabled, which proves that it was aimed
  // correctly before.
  w.EnableWindow(TRUE);
  QTest::mouseClick(w.W(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 1);
}

TEST(UiWindows, FrameChangedGivesCalcSizeThenNcPaint) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 100)));
  Pump();
  w.Clear();
  // The other flags rule out a change of size, place, order or activation, so SWP_FRAMECHANGED
  // alone must cause the two messages.
  w.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  EXPECT_EQ(w.Sequence({WM_NCCALCSIZE, WM_NCPAINT}), (std::vector<UINT>{WM_NCCALCSIZE, WM_NCPAINT}));
  // TRUE tells the handler that lParam points to NCCALCSIZE_PARAMS and not to a single RECT.
  EXPECT_EQ(w.Last(WM_NCCALCSIZE)->wParam, static_cast<WPARAM>(TRUE));
}

TEST(UiWindows, PaintCycleErasesThenPaintsTheUpdateRegion) {
  CRect painted;
  CSpyWnd w;
  w.onMessage = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_PAINT) {
      // Constructing CPaintDC begins the paint and its destructor ends it, which validates the
      // region. A handler that returned true without it would leave the window in need of
      // painting.
      CPaintDC dc(&w);
      painted = dc.m_ps.rcPaint;
      return true;
    }
    return false;
  };
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 100)));
  Pump();
  w.Clear();
  CRect r(10, 10, 30, 20);
  w.InvalidateRect(&r, TRUE);
  Pump();
  EXPECT_EQ(w.Sequence({WM_ERASEBKGND, WM_PAINT}), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
  EXPECT_EQ(painted, r);
  w.Clear();
  w.InvalidateRect(&r, FALSE);
  // The validation comes before the pump, so the pending paint has nothing left to cover and is
  // not sent.
  w.ValidateRect(nullptr);
  Pump();
  EXPECT_EQ(w.Count(WM_PAINT), 0);
  w.InvalidateRect(&r, FALSE);
  w.UpdateWindow();  // synchronous
  EXPECT_EQ(w.Count(WM_PAINT), 1);
  // Both invalidations since the last Clear passed FALSE for erase, so the background was left
  // alone.
  EXPECT_EQ(w.Count(WM_ERASEBKGND), 0);
}

TEST(UiWindows, RectanglesAcrossTheWholeRangeInvalidateAndValidateWhatTheyCover) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 80)));
  Pump();
  CRect client;
  w.GetClientRect(&client);
  struct Case {
    const char* name;
    CRect rect;
    CRect covered;
  };
  // The width of the whole range is 2^32 - 1, more than an int holds, so clipping to the client
  // area has to compare edges and not widths.
  const Case cases[] = {
      {"whole range", CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), client},
      {"from -10 to the end", CRect(-10, -10, INT32_MAX, INT32_MAX), client},
      {"from the start to (30, 20)", CRect(INT32_MIN, INT32_MIN, 30, 20), CRect(0, 0, 30, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pumping first empties the update region, so what is read below comes from this case's
    // rectangle.
    Pump();
    w.InvalidateRect(&c.rect, FALSE);
    CRect update;
    EXPECT_TRUE(w.GetUpdateRect(&update, FALSE));
    EXPECT_EQ(update, c.covered);
    w.ValidateRect(&c.rect);
    EXPECT_FALSE(w.GetUpdateRect(&update, FALSE));
  }
}

TEST(UiWindows, DoubleClicksFollowTheClassStyle) {
  const char* dbl = AfxRegisterWndClass(CS_DBLCLKS);
  const char* plain = AfxRegisterWndClass(0);
  CSpyWnd a, b;
  ASSERT_TRUE(a.CreateTop(CRect(0, 0, 100, 100), WS_POPUP | WS_VISIBLE, dbl));
  ASSERT_TRUE(b.CreateTop(CRect(200, 0, 300, 100), WS_POPUP | WS_VISIBLE, plain));
  Pump();
  // The event is built by hand so that a double-click arrives without a press before it; such a
  // press would add to the WM_LBUTTONDOWN count checked for b.
  auto dblclick = [](QWidget* w) {
    QPointF p(5, 5);
    QMouseEvent e(QEvent::MouseButtonDblClick, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  dblclick(a.W());
  dblclick(b.W());
  EXPECT_EQ(a.Count(WM_LBUTTONDBLCLK), 1);
  EXPECT_EQ(b.Count(WM_LBUTTONDBLCLK), 0);
  EXPECT_EQ(b.Count(WM_LBUTTONDOWN), 1);  // without CS_DBLCLKS the second press stays a press
}

TEST(UiWindows, HotKeyPostsWmHotKeyAndSwallowsTheKey) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 100)));
  Pump();
  w.SetFocus();
  ASSERT_TRUE(RegisterHotKey(w.m_hWnd, 42, MOD_CONTROL, 'K'));
  w.Clear();
  QTest::keyClick(w.W(), Qt::Key_K, Qt::ControlModifier);
  Pump();
  ASSERT_EQ(w.Count(WM_HOTKEY), 1);
  // wParam carries the id given at registration, not the key.
  EXPECT_EQ(w.Last(WM_HOTKEY)->wParam, 42u);
  for (auto& e : w.log) EXPECT_FALSE(e.message == WM_KEYDOWN && e.wParam == 'K');
  UnregisterHotKey(w.m_hWnd, 42);
  QTest::keyClick(w.W(), Qt::Key_K, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(w.Count(WM_HOTKEY), 1);
}

TEST(UiWindows, DestroyOrderAndSelfDeletingWindow) {
  // A window that owns itself. The flag lives in the test, so it can still be read when the object
  // is gone.
  struct CSelfDeleting : CSpyWnd {
    bool* deleted;
    explicit CSelfDeleting(bool* d) : deleted(d) {}
    void PostNcDestroy() override { *deleted = true; delete this; }
  };
  bool deleted = false;
  auto* w = new CSelfDeleting(&deleted);
  CSpyWnd child;
  ASSERT_TRUE(w->CreateTop(CRect(0, 0, 100, 100)));
  ASSERT_TRUE(child.CreateChild(w, CRect(0, 0, 10, 10), 1));
  // After the pump w points to freed memory, so both handles are saved while it is alive.
  HWND h = w->m_hWnd, ch = child.m_hWnd;
  w->PostMessage(WM_CLOSE);
  // This message is queued behind the WM_CLOSE that destroys the window, and must be dropped and
  // not delivered to the deleted object.
  w->PostMessage(U + 1);
  Pump();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(ch));
  // Destroying the parent destroys the child's window but not the child object, which is a local
  // variable. It must be detached, and its log can still be read.
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_EQ(child.Sequence({WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

}  // namespace
