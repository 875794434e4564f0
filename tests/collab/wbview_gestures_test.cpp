// The page view's gestures and the one view operation each finished gesture sends, checked with
// the records' own parser.
#include "wbview_fixture.h"

using namespace wbtest;

namespace {

class GestureTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    MakeView();
    // Two overlapping filled squares; B is drawn last.
    a = AddFilledRect(0xA, WBRect{100, 100, 200, 200});
    // The squares share the area from 150 to 200, so (175, 175) hits both, while (120, 120) hits A
    // alone.
    b = AddFilledRect(0xB, WBRect{150, 150, 250, 250});
  }
  // Owned by the view's document; a test that deletes one of them must not use its pointer
  // afterwards.
  CDrawObj* a = nullptr;
  CDrawObj* b = nullptr;
};

TEST_F(GestureTest, ClickSelectsTheTopmostDragSelectsBothControlClickToggles) {
  Click(175, 175);
  EXPECT_EQ(SelectionIds(), std::vector<DWORD>{0xB});
  // The press at (90, 90) is on empty paper, which makes this drag a selection band and not a
  // move. The result lists B first, the object drawn last.
  Drag(90, 90, 260, 260);
  EXPECT_EQ(SelectionIds(), (std::vector<DWORD>{0xB, 0xA}));
  // A band dragged up and to the left covers the same objects.
  Drag(260, 260, 90, 90);
  EXPECT_EQ(SelectionIds(), (std::vector<DWORD>{0xB, 0xA}));
  // Control + click takes A out and leaves B; again puts it back.
  Click(120, 120, MK_CONTROL);
  EXPECT_EQ(SelectionIds(), std::vector<DWORD>{0xB});
  Click(120, 120, MK_CONTROL);
  EXPECT_EQ(SelectionIds(), (std::vector<DWORD>{0xB, 0xA}));
  // Selecting sends nothing.
  EXPECT_TRUE(sent.ops.empty());
  EXPECT_EQ(view->GetState(), WBVS_SELECT_IDLE);
}

TEST_F(GestureTest, MovingTwoObjectsSendsOneOperationWithTheWholeOffset) {
  Drag(90, 90, 260, 260);
  ASSERT_EQ(view->GetSelection().size(), 2u);
  // The press hits a selected object, so the whole selection moves. Neither 30 nor -20 divides
  // evenly by 17, so the single moves differ in size and their sum has to come out as the full
  // offset.
  Drag(175, 175, 205, 155, 17);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  EXPECT_EQ(op.op, WBOP_MOVE_OBJECTS);
  EXPECT_EQ(op.subPage, 0);
  EXPECT_EQ(op.offset, (WBPoint{30, -20}));
  EXPECT_EQ(op.ids, (std::vector<DWORD>{0xB, 0xA}));
  // Point 0 is the top left corner and point 4 the bottom right one: A's (100, 100) becomes (130,
  // 80) and B's (250, 250) becomes (280, 230).
  EXPECT_EQ(a->GetPoints()[0], (WBPoint{130, 80}));
  EXPECT_EQ(b->GetPoints()[4], (WBPoint{280, 230}));
  EXPECT_EQ(view->GetSelection().size(), 2u);
}

TEST_F(GestureTest, HandleDragSendsOneOperationFourWithTheWholeOffset) {
  Click(120, 120);
  ASSERT_EQ(SelectionIds(), std::vector<DWORD>{0xA});
  // Asked before the drag, because afterwards the corner is no longer at (200, 200).
  const int handle = a->HitHandle(WBPoint{200, 200});
  ASSERT_NE(handle, -1);
  Drag(200, 200, 230, 240, 9);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  EXPECT_EQ(op.op, WBOP_MOVE_HANDLE);
  EXPECT_EQ(op.ids, std::vector<DWORD>{0xA});
  EXPECT_EQ(op.handle, handle);
  EXPECT_EQ(op.offset, (WBPoint{30, 40}));
  EXPECT_EQ(a->GetPoints()[4], (WBPoint{230, 240}));
}

TEST_F(GestureTest, DeleteToolClickDeletesTheFirstObjectHitAndEmptyPaperNothing) {
  SetTool(WBTOOL_DELETE);
  Click(500, 500);
  EXPECT_TRUE(sent.ops.empty());
  Click(175, 175);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  EXPECT_EQ(op.op, WBOP_DELETE_OBJECTS);
  // Both squares lie under the click and A goes, although B is drawn on top. The delete tool takes
  // the first hit in document order, the reverse of a selecting click.
  EXPECT_EQ(op.ids, std::vector<DWORD>{0xA});
  EXPECT_EQ(view->GetDocument().FindObject(0, 0xA), nullptr);
  EXPECT_NE(view->GetDocument().FindObject(0, 0xB), nullptr);
  EXPECT_EQ(view->GetState(), WBVS_DELETE_IDLE);
}

TEST_F(GestureTest, PolygonEndsWithTheRightButtonAndEscapeCancelsIt) {
  SetTool(WBTOOL_POLYGON);
  const CPoint corners[] = {{300, 300}, {400, 300}, {400, 400}, {300, 420}};
  for (const CPoint& p : corners) {
    Click(p.x, p.y);
    // A move without a button between the clicks only drags the loose end along. It must not add a
    // corner, which the point count of 4 checks below.
    Move(p.x + 5, p.y + 5, 0);
  }
  // Escape throws away all four corners at once and leaves the tool ready, so the same polygon can
  // be started again.
  Key(view->m_hWnd, VK_ESCAPE);
  EXPECT_TRUE(sent.ops.empty());
  EXPECT_EQ(view->GetCurrentObject(), nullptr);
  EXPECT_EQ(view->GetState(), WBVS_DRAW_IDLE);

  for (const CPoint& p : corners) {
    Click(p.x, p.y);
    Move(p.x + 5, p.y + 5, 0);
  }
  // The right click is away from every corner. It ends the polygon without adding its own
  // position, so four points remain.
  RClick(310, 430);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  ASSERT_EQ(op.op, WBOP_ADD_OBJECTS);
  ASSERT_EQ(op.items.size(), 1u);
  EXPECT_EQ(op.items[0].type, WBOBJ_POLY);
  auto poly = CreateDrawObj(WBOBJ_POLY, 1);
  // Loading the blob into a fresh object decodes the points by the object's own reader, so the
  // test needs no knowledge of the blob's layout.
  poly->SetData(reinterpret_cast<const BYTE*>(op.items[0].blob.data()), static_cast<uint32_t>(op.items[0].blob.size()));
  ASSERT_EQ(poly->GetPointCount(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(poly->GetPoints()[i], (WBPoint{corners[i].x, corners[i].y}));
  EXPECT_EQ(poly->GetColor(), settings.color);
}

TEST_F(GestureTest, FreehandTakesNoPointBeyondOneOperationItem) {
  SetTool(WBTOOL_FREEHAND);
  // The moves below swing x between 10 and 16 while y grows by 6, so no two neighbouring points
  // are equal. The last y is 10 + 4200 * 6 = 25210, which still fits the signed 16 bits of a mouse
  // message.
  Down(10, 10);
  // Far more moves than an item can carry, each 6 pixels on from the last.
  for (int i = 1; i <= 4200; ++i) Move(10 + (i % 2) * 6, 10 + i * 6 % 60000, MK_LBUTTON);
  // Reaching the point limit stops the collecting of points, not the gesture; the release still
  // has to finish and send it.
  EXPECT_EQ(view->GetState(), WBVS_CREATING);
  Up(12, 12);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  ASSERT_EQ(op.items.size(), 1u);
  EXPECT_LE(op.items[0].blob.size() + kOpItemHead, kMaxOpItem);
  // Equality shows that the limit was really reached: the blob is its head plus 8 bytes for each
  // of the kMaxCreationPoints points.
  EXPECT_EQ(op.items[0].blob.size(), kPointListBlobHead + 8 * size_t{CWBView::kMaxCreationPoints});
}

TEST_F(GestureTest, TextLinesFollowEnterAndAClickElsewhereEndsTheLast) {
  SetTool(WBTOOL_TEXT);
  Click(300, 300);
  ASSERT_TRUE(IsWindow(view->GetTextEdit().m_hWnd));
  Type("abc");
  CRect first;
  // Read before Enter, since the editor then moves on to the next line. The rectangle is the
  // reference for the position of both texts.
  view->GetTextEdit().GetWindowRect(&first);
  view->ScreenToClient(&first);
  Type("\r");
  uitest::Pump();  // the editor posts Enter to the view
  ASSERT_EQ(sent.ops.size(), 1u);
  ASSERT_TRUE(IsWindow(view->GetTextEdit().m_hWnd));
  Type("de");
  // This click ends the line "de" and does nothing else: no new editor opens at (500, 600), as the
  // checks below show.
  Click(500, 600);
  ASSERT_EQ(sent.ops.size(), 2u);
  EXPECT_EQ(view->GetCurrentObject(), nullptr);
  EXPECT_EQ(view->GetState(), WBVS_DRAW_IDLE);
  EXPECT_FALSE(IsWindow(view->GetTextEdit().m_hWnd));

  const WBViewOp one = Parse(sent.ops[0]), two = Parse(sent.ops[1]);
  ASSERT_EQ(one.items.size(), 1u);
  ASSERT_EQ(two.items.size(), 1u);
  auto t1 = CreateDrawObj(WBOBJ_TEXT, 1), t2 = CreateDrawObj(WBOBJ_TEXT, 2);
  t1->SetData(reinterpret_cast<const BYTE*>(one.items[0].blob.data()), static_cast<uint32_t>(one.items[0].blob.size()));
  t2->SetData(reinterpret_cast<const BYTE*>(two.items[0].blob.data()), static_cast<uint32_t>(two.items[0].blob.size()));
  EXPECT_EQ(t1->GetText(), "abc");
  EXPECT_EQ(t2->GetText(), "de");
  // Window and page coordinates can be compared directly because the page is neither zoomed nor
  // scrolled here.
  EXPECT_EQ(t1->GetPoints()[0], (WBPoint{first.left, first.top}));
  // The second line starts one pixel below the bottom of the first editor, with the same left
  // edge.
  EXPECT_EQ(t2->GetPoints()[0], (WBPoint{first.left, first.bottom + 1}));
  // The fixture's two squares and the two lines of text.
  EXPECT_EQ(view->GetDocument().GetSubPage(0)->objects.size(), 4u);
}

TEST_F(GestureTest, LosingDrawingPermissionMidMoveSendsTheOffsetSoFar) {
  Click(120, 120);
  Down(120, 120);
  Move(125, 123);
  Move(130, 125);
  // No button release comes before this, so withdrawing the permission has to finish the move
  // itself. The offset runs from the press to the last move: (130 - 120, 125 - 120) = (10, 5).
  view->EnableDrawing(FALSE);
  ASSERT_EQ(sent.ops.size(), 1u);
  const WBViewOp op = Parse(sent.ops[0]);
  EXPECT_EQ(op.op, WBOP_MOVE_OBJECTS);
  EXPECT_EQ(op.offset, (WBPoint{10, 5}));
  EXPECT_EQ(view->GetState(), WBVS_DISABLED);
  // Withdrawn: the mouse does nothing.
  Drag(300, 300, 400, 400);
  EXPECT_EQ(sent.ops.size(), 1u);
  EXPECT_EQ(view->GetViewCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(GestureTest, ArrowKeysInTheEditorScrollThePage) {
  // At 300 % the page of 600 x 800 becomes 1800 x 2400, larger than the window of 700 x 900 both
  // ways, so there is room to scroll down and right.
  settings.zoomNumerator = 300;
  view->OnZoomChanged();
  uitest::Pump();
  SetTool(WBTOOL_TEXT);
  Click(100, 100);
  ASSERT_TRUE(IsWindow(view->GetTextEdit().m_hWnd));
  const CPoint before = view->GetScrollPosition();
  // The key is offered to the editor first and then to its parents, so TRUE means that one of them
  // used it.
  EXPECT_TRUE(Key(view->GetTextEdit().m_hWnd, VK_DOWN));
  EXPECT_TRUE(Key(view->GetTextEdit().m_hWnd, VK_RIGHT));
  uitest::Pump();
  const CPoint after = view->GetScrollPosition();
  EXPECT_GT(after.y, before.y);
  EXPECT_GT(after.x, before.x);
}

TEST_F(GestureTest, CursorsFollowTheState) {
  // The handles are compared directly below, which relies on LoadCursor returning the same handle
  // for the same id each time.
  const HCURSOR select = LoadCursor(nullptr, kSelectCursorId), draw = LoadCursor(nullptr, kDrawCursorId),
                erase = LoadCursor(nullptr, kDeleteCursorId);
  ASSERT_NE(select, nullptr);
  ASSERT_NE(select->image.isNull(), true);
  Move(500, 500, 0);
  EXPECT_EQ(view->GetViewCursor(), select);
  Click(120, 120);
  // The click has selected A; this move without a button then makes the view choose the cursor for
  // the point under the mouse.
  Move(120, 120, 0);
  EXPECT_EQ(view->GetViewCursor(), LoadCursor(nullptr, IDC_SIZEALL));  // inside a selected object
  SetTool(WBTOOL_LINE);
  Move(500, 500, 0);
  EXPECT_EQ(view->GetViewCursor(), draw);
  SetTool(WBTOOL_DELETE);
  Move(500, 500, 0);
  EXPECT_EQ(view->GetViewCursor(), erase);
}

}  // namespace
