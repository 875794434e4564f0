// The page view: fit zoom, painting, received view operations and their length rules, replaying
// a scripted run into a second view, and the scroll report.
#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "login_info.h"
#include "member_table.h"
#include "ui_app.h"
#include "wbview_fixture.h"
#include "scratch_folder.h"

using namespace wbtest;

namespace {

// Low byte first: 0x1234 becomes the bytes 34 12. U32 sends its low half first, so the whole value
// is little-endian too.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v & 0xFFFF)) + U16(static_cast<uint16_t>(v >> 16)); }

// An add-objects item around a blob.
std::string Item(uint8_t subPage, uint8_t type, DWORD id, const std::string& blob) {
  // The head takes 8 bytes: sub-page, type, four of id and two of blob length. That length lets a
  // reader step over an item it does not use.
  return std::string{static_cast<char>(subPage), static_cast<char>(type)} + U32(id) +
         U16(static_cast<uint16_t>(blob.size())) + blob;
}
std::string AddOp(uint32_t count, const std::string& items, int lengthDelta = 0) {
  // An operation byte of 1, a 32-bit item count and a 16-bit length of all items. `lengthDelta`
  // falsifies only the length field; the items themselves stay intact.
  return std::string{1} + U32(count) + U16(static_cast<uint16_t>(items.size() + lengthDelta)) + items;
}
std::string RectBlob(const WBRect& r) {
  auto obj = CreateDrawObj(WBOBJ_RECTFILL, 1);
  obj->SetRect(r);
  // The first GetData call, without a buffer, returns the size needed; the second fills the
  // string.
  std::string blob(obj->GetData(nullptr, 0), '\0');
  obj->GetData(reinterpret_cast<BYTE*>(blob.data()), static_cast<uint32_t>(blob.size()));
  return blob;
}

class ViewTest : public ViewFixture {
 protected:
  void Apply(const std::string& op) { view->OnRemoteOp(reinterpret_cast<const BYTE*>(op.data()), static_cast<int>(op.size())); }
  bool HasUpdate() {
    CRect r;
    // GetUpdateRect only asks: it neither paints nor clears the pending area, so a test can call
    // this repeatedly.
    return view->GetUpdateRect(&r, FALSE) && !r.IsRectEmpty();
  }
};

TEST_F(ViewTest, FitZoomFollowsTheWindowWidth) {
  // Zero selects the zoom that fits the page's width to the window: 450 / 600 gives 75 %.
  settings.zoomNumerator = 0;
  MakeView(CRect(0, 0, 450, 700));
  AddFilledRect(1, WBRect{100, 100, 200, 200});
  view->Invalidate();
  uitest::Pump();
  EXPECT_EQ(view->GetZoomNumerator(), 75);
  EXPECT_EQ(view->GetZoomedPageSize(), CSize(450, 600));
  QImage shown = GetBackingStore(view.get());
  EXPECT_EQ(shown.pixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);   // paper
  // At 75 % the square covers 75 to 150, so (140, 140) lies inside and (50, 50) and (160, 160)
  // outside.
  EXPECT_EQ(shown.pixel(140, 140) & 0xFFFFFF, 0x00C000u);  // the square, drawn at 75 %
  EXPECT_EQ(shown.pixel(160, 160) & 0xFFFFFF, 0xFFFFFFu);

  view->MoveWindow(0, 0, 900, 1300);
  uitest::Pump();
  // The resize alone must bring the new zoom: 900 / 600 gives 150 %. The square now covers 150 to
  // 300, and the page ends at 1200, above the window's bottom at 1300.
  EXPECT_EQ(view->GetZoomNumerator(), 150);
  EXPECT_EQ(view->GetZoomedPageSize(), CSize(900, 1200));
  shown = GetBackingStore(view.get());
  EXPECT_EQ(shown.pixel(290, 290) & 0xFFFFFF, 0x00C000u);
  EXPECT_EQ(shown.pixel(310, 310) & 0xFFFFFF, 0xFFFFFFu);
  // Below the page: the grey of the erase.
  EXPECT_EQ(shown.pixel(450, 1250) & 0xFFFFFF, 0x808080u);
}

TEST_F(ViewTest, CoordinatesFollowZoomAndScroll) {
  settings.zoomNumerator = 200;
  MakeView(CRect(0, 0, 400, 300));
  // Needs the 200 % zoom: the page is then 1200 x 1600 and can scroll in a window of 400 x 300.
  view->ScrollToPosition(100, 60);
  // Scroll is added before the zoom is divided out: (0 + 100) / 2 = 50 and (0 + 60) / 2 = 30.
  EXPECT_EQ(view->DeviceToLogical(CPoint(0, 0)), (WBPoint{50, 30}));
  EXPECT_EQ(view->LogicalToDevice(WBPoint{50, 30}), CPoint(0, 0));
  // Fractions are dropped: (-3 + 100) / 2 = 48.5 gives 48 and (1 + 60) / 2 = 30.5 gives 30. The
  // point left of the window is still valid input.
  EXPECT_EQ(view->DeviceToLogical(CPoint(-3, 1)), (WBPoint{48, 30}));
  // Zoomed sizes saturate instead of wrapping.
  view->InitForDownload("big", 1, WBSize{0x7FFFFFFF, 0x7FFFFFFF}, 1, 0);
  // Doubling 0x7FFFFFFF does not fit in 32 bits; both sides have to stop at the limit.
  EXPECT_EQ(view->GetZoomedPageSize(), CSize(CWBView::kMaxZoomedSide, CWBView::kMaxZoomedSide));
}

TEST_F(ViewTest, DeletingTheDraggedObjectEndsTheDragWithoutOperationFour) {
  MakeView();
  CDrawObj* a = AddFilledRect(0xA, WBRect{100, 100, 200, 200});
  Click(120, 120);
  // The click before has selected the square, so this press at its corner takes hold of a handle.
  Down(200, 200);
  Move(210, 215);
  ASSERT_EQ(view->GetState(), WBVS_HANDLE_DRAG);
  ASSERT_EQ(view->GetCurrentObject(), a);
  // The object disappears while the drag still refers to it. The view has to drop it as current
  // object, from the selection and with it the mouse capture, or the next move would use a deleted
  // object.
  Apply(BuildDeleteObjectsOps(0, {0xA})[0]);
  EXPECT_EQ(view->GetState(), WBVS_SELECT_IDLE);
  EXPECT_EQ(view->GetCurrentObject(), nullptr);
  EXPECT_TRUE(view->GetSelection().empty());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  Move(220, 230);
  // The release belongs to a drag that no longer exists, so it must not send a handle operation
  // for the deleted object.
  Up(220, 230);
  EXPECT_TRUE(sent.ops.empty());
}

TEST_F(ViewTest, MoveOnAHiddenSubPageChangesObjectsAndRepaintsNothing) {
  MakeView();
  CDrawObj* hidden = AddFilledRect(7, WBRect{10, 10, 20, 20}, 1);
  // Lets the painting still outstanding finish, so that an update area found later comes from the
  // operation under test.
  uitest::Pump();
  ASSERT_FALSE(HasUpdate());
  Apply(BuildMoveObjectsOps(1, WBPoint{5, 6}, {7})[0]);
  EXPECT_FALSE(HasUpdate());
  EXPECT_EQ(hidden->GetPoints()[0], (WBPoint{15, 16}));
  // The same on the shown sub-page repaints.
  AddFilledRect(8, WBRect{10, 10, 20, 20}, 0);
  Apply(BuildMoveObjectsOps(0, WBPoint{5, 6}, {8})[0]);
  EXPECT_TRUE(HasUpdate());
}

TEST_F(ViewTest, AddObjectsLengthRules) {
  MakeView();
  const std::string r1 = Item(0, WBOBJ_RECTFILL, 1, RectBlob({1, 1, 9, 9}));
  const std::string r2 = Item(0, WBOBJ_RECTFILL, 2, RectBlob({2, 2, 9, 9}));
  // A well-formed item whose type the view does not accept; its blob length still leads to the
  // item behind it.
  const std::string odd = Item(0, 14, 3, RectBlob({3, 3, 9, 9}));
  const std::string farPage = Item(9, WBOBJ_RECTFILL, 4, RectBlob({3, 3, 9, 9}));
  // Four bytes are missing at the end, so the blob length in the item's head promises more than is
  // left. AddOp computes the outer length from the shortened items, which makes that field
  // correct.
  const std::string cut = r2.substr(0, r2.size() - 4);
  struct Case {
    const char* what;
    std::string op;
    std::vector<DWORD> applied;
  } cases[] = {
      {"length field one too large", AddOp(2, r1 + r2, 1), {}},
      {"length field one too small", AddOp(2, r1 + r2, -1), {}},
      {"type 14 skipped, the next applied", AddOp(2, odd + r2), {2}},
      {"sub-page outside the page skipped", AddOp(2, farPage + r1), {1}},
      {"an item running past the end stops", AddOp(2, r1 + cut), {1}},
      {"count larger than the items", AddOp(5, r1 + r2), {1, 2}},
  };
  // A wrong outer length rejects the whole operation. With a correct one the damage stays local:
  // an item that cannot be used is skipped, and an item that is cut off or absent ends the reading
  // while the earlier ones stay applied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty sub-page, so the ids found afterwards come from that case
    // alone.
    view->GetDocument().GetSubPage(0)->objects.clear();
    Apply(c.op);
    std::vector<DWORD> ids;
    for (auto& obj : view->GetDocument().GetSubPage(0)->objects) ids.push_back(obj->GetId());
    EXPECT_EQ(ids, c.applied);
  }
  // The item for sub-page 9 was dropped and not redirected to the last existing sub-page.
  EXPECT_TRUE(view->GetDocument().GetSubPage(1)->objects.empty());
}

TEST_F(ViewTest, ScriptedGesturesReplayedIntoASecondViewGiveTheSameDocument) {
  MakeView();
  CWBView& first = *view;
  // Every tool that draws, then select, move, reshape and delete.
  const int drawing[] = {WBTOOL_LINE, WBTOOL_ARROW, WBTOOL_RECT, WBTOOL_RECTFILL, WBTOOL_ROUNDRECT,
                         WBTOOL_ROUNDRECTFILL, WBTOOL_ELLIPSE, WBTOOL_ELLIPSEFILL, WBTOOL_FREEHAND};
  int y = 20;
  for (int tool : drawing) {
    SetTool(tool);
    // Shapes are 40 high at a distance of 60, so they do not touch and the clicks further down hit
    // one known shape each.
    Drag(20, y, 120, y + 40);
    y += 60;
  }
  SetTool(WBTOOL_STAMP);
  Click(300, 40);
  SetTool(WBTOOL_POLYLINE);
  Click(300, 100);
  Click(360, 130);
  Click(330, 170);
  RClick(330, 170);
  SetTool(WBTOOL_TEXT);
  Click(300, 220);
  Type("hello\r");
  // Enter is posted, not handled at once. Without the pump "world" would be typed before the
  // second line's editor exists.
  uitest::Pump();
  Type("world");
  // Changing the tool ends the text line "world", as no Enter or click does.
  SetTool(WBTOOL_SELECT);
  // The band covers the first two shapes, the line and the arrow. The next drag starts at (70,
  // 40), the middle of the line, and moves both by (30, 30).
  Drag(10, 10, 130, 150);
  Drag(70, 40, 100, 70);
  // The centre of the filled rectangle at y 200 to 240. The drag after it starts at that shape's
  // corner (120, 240) and reshapes it.
  Click(70, 220);
  Drag(120, 240, 140, 260);
  SetTool(WBTOOL_DELETE);
  // The centre of the filled round rectangle, which starts at y 20 + 5 * 60 = 320.
  Click(70, 340);
  // Nine drags, the stamp, the polyline and two lines of text already make 13.
  ASSERT_GE(sent.ops.size(), 13u);
  const std::vector<std::string> ops = sent.ops;

  // Settings of its own without a callback, so nothing the second view does can end up in `sent`.
  WBToolSettings quiet;
  CWBView second;
  ASSERT_TRUE(second.CreateView(&quiet, CRect(0, 0, 300, 300), &parent));
  ASSERT_TRUE(second.InitForDownload("copy", 1, WBSize{600, 800}, 2, 0));
  for (const std::string& op : ops) second.OnRemoteOp(reinterpret_cast<const BYTE*>(op.data()), static_cast<int>(op.size()));
  EXPECT_EQ(second.GetDocument().GetObjectCount(), first.GetDocument().GetObjectCount());
  // Comparing the saved bytes goes further than the object count: a difference in any saved
  // property or in the order shows up.
  EXPECT_EQ(second.GetDocument().SaveToBytes(), first.GetDocument().SaveToBytes());
  second.DestroyWindow();
}

TEST_F(ViewTest, ScrollIsReportedOncePerWheelMessageOnlyByTheChairedHolder) {
  settings.zoomNumerator = 300;
  MakeView(CRect(0, 0, 400, 300));
  const LoginInfo saved = g_LoginInfo;
  g_LoginInfo.ownUserId = 4711;
  g_MemberTable.AddMember(4711, "me", 2);
  // The wheel delta travels in the high word of wParam; a negative one scrolls down.
  auto wheel = [&](short delta) { view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(10, 10)); };

  g_LoginInfo.meetingMode = 0;  // discussion
  g_MemberTable.SetDataControlState(4711, 2);
  // Data control is held here, but the mode is not the chaired one. The next case has the mode
  // without the control; each condition alone must not report.
  wheel(-120);
  EXPECT_TRUE(sent.ops.empty());

  g_LoginInfo.meetingMode = 2;  // chaired, without data control
  g_MemberTable.SetDataControlState(4711, 1);
  wheel(-120);
  EXPECT_TRUE(sent.ops.empty());

  g_MemberTable.SetDataControlState(4711, 2);
  wheel(-120);
  wheel(-120);
  ASSERT_EQ(sent.ops.size(), 2u);
  // The second report is checked against the current position, so it has to be sent after the view
  // has scrolled.
  const WBViewOp op = Parse(sent.ops[1]);
  EXPECT_EQ(op.op, WBOP_SCROLL);
  EXPECT_EQ(op.scrollPosition, (WBPoint{view->GetScrollPosition().x, view->GetScrollPosition().y}));
  // The page at 300 %: 600 * 3 = 1800 and 800 * 3 = 2400.
  EXPECT_EQ(op.scrollTotal, (WBSize{1800, 2400}));

  // A received scroll moves the view and sends nothing.
  Apply(BuildScrollOp(WBPoint{120, 340}, WBSize{}, WBSize{}));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(120, 340));
  EXPECT_EQ(sent.ops.size(), 2u);

  g_MemberTable.RemoveMember(4711);
  g_LoginInfo = saved;
}

TEST_F(ViewTest, ChangingTheSubPageEndsAHandleDragOnTheSubPageItBelongsTo) {
  MakeView();
  AddFilledRect(0xA, WBRect{100, 100, 200, 200});
  Click(120, 120);
  Down(200, 200);
  Move(212, 203);
  // The drag is still open when the sub-page changes, so it has to be finished first. Its
  // operation then names sub-page 0 and the offset so far, (212 - 200, 203 - 200) = (12, 3).
  ASSERT_TRUE(view->SetCurSubPage(1));
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  EXPECT_EQ(op.op, WBOP_MOVE_HANDLE);
  EXPECT_EQ(op.subPage, 0);
  EXPECT_EQ(op.offset, (WBPoint{12, 3}));
  // The button is still down from the old drag; these events must not start or finish anything on
  // the new sub-page.
  Move(230, 230);
  Up(230, 230);
  EXPECT_EQ(sent.ops.size(), 1u);
  EXPECT_EQ(view->GetState(), WBVS_SELECT_IDLE);
}

TEST_F(ViewTest, SharingAPageSendsEveryObjectAndAReceiverHoldsTheSame) {
  MakeView();
  // Unique ids, alternating between the two sub-pages. The largest corner is (499 + 40, 699 + 30)
  // = (539, 729), still on the page of 600 x 800.
  for (int i = 0; i < 1000; ++i) AddFilledRect(0x1000 + i, WBRect{i % 500, i % 700, i % 500 + 40, i % 700 + 30}, i % 2);
  view->SendPageObjects();
  ASSERT_GE(sent.ops.size(), 2u);  // 1000 items do not fit one operation
  WBToolSettings quiet;
  CWBView receiver;
  ASSERT_TRUE(receiver.CreateView(&quiet, CRect(0, 0, 100, 100), &parent));
  ASSERT_TRUE(receiver.InitForDownload("copy", 2, WBSize{600, 800}, 2, 0));
  for (const std::string& op : sent.ops) {
    EXPECT_LT(op.size(), kPageSplitLimit);
    receiver.OnRemoteOp(reinterpret_cast<const BYTE*>(op.data()), static_cast<int>(op.size()));
  }
  EXPECT_EQ(receiver.GetDocument().SaveToBytes(), view->GetDocument().SaveToBytes());
  receiver.DestroyWindow();
}

TEST_F(ViewTest, SubPagesAndSelection) {
  MakeView();
  AddFilledRect(1, WBRect{10, 10, 50, 50});
  Click(20, 20);
  ASSERT_EQ(view->GetSelection().size(), 1u);
  // FALSE covers both a sub-page that is already shown and an index outside 0 to 1; TRUE means a
  // real change, which also empties the selection.
  EXPECT_FALSE(view->SetCurSubPage(0));
  EXPECT_FALSE(view->SetCurSubPage(2));
  EXPECT_FALSE(view->SetCurSubPage(-1));
  EXPECT_TRUE(view->SetCurSubPage(1));
  EXPECT_TRUE(view->GetSelection().empty());
  EXPECT_EQ(view->GetCurSubPage(), 1);
  EXPECT_TRUE(sent.ops.empty());
}

// Non-white pixels along a row of the view between two columns.
int InkOnRow(const QImage& image, int y, int x1, int x2) {
  int n = 0;
  // Both end columns count, so 100 to 300 looks at 201 pixels.
  for (int x = x1; x <= x2; ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

TEST_F(ViewTest, RubberBandIsPartOfEveryRepaintUntilTheRelease) {
  MakeView();
  Down(100, 100);
  Move(200, 150);
  Move(300, 250);
  uitest::Pump();
  const QImage before = GetBackingStore(view.get());
  const int drawn = InkOnRow(before, 100, 100, 300);
  EXPECT_GT(drawn, 50);  // dotted
  // Fewer than all 201 pixels of the band's top edge are inked, so the line has gaps.
  EXPECT_LT(drawn, 201);
  const int bottom = InkOnRow(before, 250, 100, 300);
  EXPECT_GT(bottom, 50);
  // A received object elsewhere repaints part of the page: the band stays whole.
  Apply(AddOp(1, Item(0, WBOBJ_RECTFILL, 9, RectBlob({150, 90, 250, 110}))));
  uitest::Pump();
  const QImage during = GetBackingStore(view.get());
  EXPECT_EQ(InkOnRow(during, 250, 100, 300), bottom);
  // Only the columns left of the received object, which starts at x 150; its own ink on this row
  // would otherwise hide a missing band.
  EXPECT_GT(InkOnRow(during, 100, 100, 140), 0);
  Up(300, 250);
  uitest::Pump();
  EXPECT_EQ(InkOnRow(GetBackingStore(view.get()), 250, 90, 310), 0);
  // The received object reaches from y 90 to 110 while the band starts at 100, so touching the
  // band is enough to be selected.
  EXPECT_EQ(SelectionIds(), std::vector<DWORD>{9});
}

TEST_F(ViewTest, BackgroundCacheIsCappedAndTheVisibleAreaStillShowsThePicture) {
  CScratchFolder dir{"wbview_bg"};
  ASSERT_FALSE(dir.Dir().empty());
  const std::string path = dir.Path("page.png");
  QImage picture(600, 800, QImage::Format_RGB32);
  picture.fill(qRgb(30, 160, 90));
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
  // At 1000 % the page is 6000 x 8000; at four bytes a pixel a cache of all of it would take
  // 192,000,000 bytes.
  settings.zoomNumerator = 1000;
  view = std::make_unique<CWBView>();
  ASSERT_TRUE(view->CreateView(&settings, CRect(0, 0, 400, 300), &parent));
  const char* paths[] = {path.c_str()};
  ASSERT_TRUE(view->InitFromFiles("picture", 3, 1, paths));
  EXPECT_TRUE(view->IsLocalPage());
  view->ShowWindow(SW_SHOW);
  view->ScrollToPosition(3000, 4000);
  view->Invalidate();
  uitest::Pump();
  ASSERT_TRUE(view->HasBackgroundCache());
  const CSize cache = view->GetBackgroundCacheSize();
  // Widening the first factor makes the whole product 64-bit, so it cannot overflow before the
  // comparison.
  EXPECT_LE(int64_t{cache.cx} * cache.cy * 4, CWBView::kMaxBackgroundCacheBytes);
  EXPECT_EQ(view->GetZoomedPageSize(), CSize(6000, 8000));
  EXPECT_EQ(GetBackingStore(view.get()).pixel(100, 100) & 0xFFFFFF, qRgb(30, 160, 90) & 0xFFFFFFu);
  // Released here because `dir` goes out of scope before TearDown runs, and the view was opened on
  // a file in it.
  view.reset();
}

}  // namespace
