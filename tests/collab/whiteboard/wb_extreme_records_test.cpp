// Whiteboard records with coordinates at the ends of the 32-bit range, as a member holding data
// control may send them: through the terminal's dispatcher (CMD_DATA) into the whiteboard frame,
// applied to the shown page, repainted, painted, hit-tested and moved. Under the sanitizers no
// record may give a report; the page still repaints and shows the part of an object that lies on
// it.
#include <QImage>
#include <cstdint>
#include <memory>

#include "command_codes.h"
#include "dispatch_entry_points.h"
#include "draw_obj_kinds.h"
#include "member_table.h"
#include "server_dispatcher.h"
#include "terminal_config.h"
#include "ui_app.h"
#include "wb_extreme_records.h"
#include "wb_frame_fixture.h"
#include "wb_history.h"

namespace wbframe {
namespace {

constexpr DWORD kPage = 0x55;
constexpr DWORD kHolder = 7;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

// A 3-pixel line of the colour through two points.
std::string Line(DWORD id, const WBPoint& a, const WBPoint& b, COLORREF color) {
  CLineObj line(id);
  line.SetColor(color);
  line.SetWidth(3);
  const WBPoint points[2] = {a, b};
  line.SetPoints(points, 2);
  return BuildViewOpRecord(kPage, BuildAddObjectOp(0, line));
}

class ExtremeRecordsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    WBHistoryClear();
    board = std::make_unique<Board>();
    login.ownUserId = 1;
    members.AddMember(kHolder, "li", 2);
    members.SetDataControlState(kHolder, 2);
    panes.board = board->frame;
    dispatcher = std::make_unique<CServerDispatcher>(DispatchState{login, members, settings, nullptr}, panes,
                                                     RealDispatchEntryPoints());
    Deliver(NewPage(kPage, 600, 800, 1, 0) + BuildZoomRecord(100, 100));
    view = board->Pages().FindPage(kPage);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(board->Shown(), view);
    ASSERT_EQ(view->GetZoomNumerator(), view->GetZoomDenominator());
    uitest::Pump();
  }
  void TearDown() override {
    board.reset();
    WBHistoryClear();
    FrameTest::TearDown();
  }

  // The records as the server hands them: CMD_DATA, the block's length, the block.
  void Deliver(const std::string& records) {
    ASSERT_LE(records.size(), 0xFFFFu);
    std::vector<BYTE> message = {static_cast<BYTE>(CMD_DATA & 0xFF), static_cast<BYTE>(CMD_DATA >> 8),
                                 static_cast<BYTE>(records.size() & 0xFF), static_cast<BYTE>(records.size() >> 8)};
    message.insert(message.end(), records.begin(), records.end());
    dispatcher->DispatchServerMessage(message.data(), message.size());
  }

  // The view's pending repaint in window units (empty when none).
  CRect PendingRepaint() {
    CRect r;
    if (!view->GetUpdateRect(&r, FALSE)) return CRect();
    return r;
  }

  LoginInfo login;
  CMemberTable members{login};
  TerminalSettings settings;
  DispatchPanes panes;
  std::unique_ptr<Board> board;
  std::unique_ptr<CServerDispatcher> dispatcher;
  CWBView* view = nullptr;
};

TEST_F(ExtremeRecordsTest, ExtremeRecordsAreAppliedRepaintedAndPainted) {
  for (const WBExtremeCase& c : WBExtremeRecordCases(kPage)) {
    SCOPED_TRACE(c.name);
    uitest::Pump();
    ASSERT_TRUE(PendingRepaint().IsRectEmpty());
    Deliver(c.records);
    if (c.repaints) {
      const CPoint at = view->LogicalToDevice(c.covered);
      EXPECT_TRUE(PendingRepaint().PtInRect(at)) << at.x << ", " << at.y;
    }
    const QImage shown = RenderToImage(view);
    EXPECT_FALSE(shown.isNull());
  }
  // Selecting every object on the visible page and moving them by a drag: the hit tests and the
  // moves of every kind take the extreme coordinates too.
  board->frame->EnableDrawing(TRUE);
  board->frame->GetSettings().tool = WBTOOL_SELECT;
  view->OnToolChanged();
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  view->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 500));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
  EXPECT_FALSE(view->GetSelection().empty());
  board->sent.clear();
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 300));
  view->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(320, 290));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(320, 290));
  EXPECT_FALSE(RenderToImage(view).isNull());
  // The move went out as one operation with the whole offset, in page units (the view is at 25 %).
  ASSERT_EQ(board->sent.size(), 1u);
  const WBPageRecord record = Parse(board->sent[0]);
  WBViewOp op;
  ASSERT_TRUE(ParseViewOp(reinterpret_cast<const uint8_t*>(record.viewOp.data()), record.viewOp.size(), op));
  EXPECT_EQ(op.op, WBOP_MOVE_OBJECTS);
  EXPECT_EQ(op.offset, (WBPoint{80, -40}));
  EXPECT_EQ(op.ids.size(), view->GetSelection().size());
}

// The colour of a pixel of the view's picture, as a COLORREF.
COLORREF At(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Whether a pixel of the colour lies within one pixel of (x, y).
bool InkNear(const QImage& image, int x, int y, COLORREF color) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (At(image, x + dx, y + dy) == color) return true;
  return false;
}

TEST_F(ExtremeRecordsTest, TheViewDrawsThePartOfAHugeLineThatLiesOnThePage) {
  // A horizontal line across the whole int range at y = 100, and a line of slope 1/2 whose ends lie
  // 1.5e9 to either side, through (0, 400): on the page it runs through (100, 450) and (300, 550).
  Deliver(Line(1, {-1500000000, 100}, {1500000000, 100}, kRed) +
          Line(2, {-1500000000, -749999600}, {1500000000, 750000400}, kBlue));
  const QImage shown = RenderToImage(view);
  ASSERT_FALSE(shown.isNull());
  const CSize page = view->GetZoomedPageSize();
  CRect client;
  view->GetClientRect(&client);
  const int right = std::min<int>(page.cx, client.right) - 1;
  for (int x : {0, 1, right / 2, right}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(At(shown, x, 100), kRed);
    EXPECT_EQ(At(shown, x, 95), 0xFFFFFFu);  // paper above and below the 3-pixel pen
    EXPECT_EQ(At(shown, x, 105), 0xFFFFFFu);
  }
  for (int x : {100, 200, 300}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(InkNear(shown, x, 400 + x / 2, kBlue));
    EXPECT_EQ(At(shown, x + 150, x + 150), 0xFFFFFFu);  // not a diagonal through the origin
  }
}

}  // namespace
}  // namespace wbframe
