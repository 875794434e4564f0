// Painting the thirteen kinds into the window layer's device contexts: zoom equivalences, state
// restored, handles, hatches anchored to the shape, arrows, outlines, text, hostile objects and the
// scratch buffer, and the reference sheets.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "locked_buffer.h"
#include "text_cp936.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_test_env.h"
#include "wb_paint.h"

namespace {

// Background of each canvas and the value that counts as no ink, so anything painted in pure white
// is invisible to the ink counts below.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A memory DC over its own white bitmap.
struct Canvas {
  CDC dc;
  CBitmap bmp;
  CBitmap* old = nullptr;
  int w, h;
  Canvas(int width, int height) : w(width), h(height) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    // The bitmap displaced here is kept in old because the destructor must select it back: bmp is
    // destroyed before dc, and it should no longer be selected by then.
    old = dc.SelectObject(&bmp);
    Clear();
  }
  ~Canvas() { dc.SelectObject(old); }
  void Clear() { dc.FillSolidRect(0, 0, w, h, kWhite); }
  // A deep copy, so a picture taken before more drawing stays as it was and can be compared with
  // the later state.
  QImage Image() const { return bmp.Image()->copy(); }
  COLORREF At(int x, int y) const { return ArgbToColorRef(bmp.Image()->pixel(x, y)); }
  bool Inked(int x, int y) const { return At(x, y) != kWhite; }
  // Counts the pixels in r that are not white. The rectangle is first cut to the canvas, so
  // callers may pass one that reaches past an edge; a rectangle wholly outside gives 0. QRect's
  // bottom() and right() are the last row and column inside, hence the <= in the loops.
  int Ink(const QRect& r) const {
    int n = 0;
    const QRect in = r & QRect(0, 0, w, h);
    for (int y = in.top(); y <= in.bottom(); ++y)
      for (int x = in.left(); x <= in.right(); ++x) n += Inked(x, y) ? 1 : 0;
    return n;
  }
  int Ink() const { return Ink(QRect(0, 0, w, h)); }
};

std::unique_ptr<CDrawObj> Make(int type, std::vector<WBPoint> pts, COLORREF color = RGB(0, 0, 0)) {
  auto obj = CreateDrawObj(type, 0x1000 + type);
  obj->SetPoints(pts.data(), pts.size());
  obj->SetColor(color);
  return obj;
}

// Unlike Make, this sets no colour, so the object keeps the one it was created with unless the
// caller changes it.
std::unique_ptr<CDrawObj> MakeRect(int type, const WBRect& r) {
  auto obj = CreateDrawObj(type, 0x2000 + type);
  obj->SetRect(r);
  return obj;
}

// One object of every kind inside (0, 0)-(200, 160), text and stamp included.
std::vector<std::unique_ptr<CDrawObj>> EveryKind() {
  std::vector<std::unique_ptr<CDrawObj>> all;
  all.push_back(Make(WBOBJ_LINE, {{10, 10}, {90, 40}}));
  auto arrow = Make(WBOBJ_ARROW, {{10, 60}, {90, 50}});
  arrow->SetWidth(2);
  all.push_back(std::move(arrow));
  for (int type = WBOBJ_RECT; type <= WBOBJ_ELLIPSEFILL; ++type) {
    // Lays the rectangle-based kinds out three to a row. For i = 4 the column and row are both 1,
    // which gives (133, 50)-(161, 85) and fill style 2; the third column ends at x = 194, inside
    // the promised 200.
    const int i = type - WBOBJ_RECT;
    auto obj = MakeRect(type, {100 + (i % 3) * 33, 10 + (i / 3) * 40, 128 + (i % 3) * 33, 45 + (i / 3) * 40});
    obj->SetFillStyle(static_cast<BYTE>(i % 3 + 1));
    obj->SetColor(RGB(0, 0, 200));
    all.push_back(std::move(obj));
  }
  all.push_back(Make(WBOBJ_POLY, {{10, 90}, {60, 90}, {35, 130}}));
  auto text = MakeRect(WBOBJ_TEXT, {100, 100, 190, 130});
  text->SetText("白板");
  text->SetFaceName("宋体");
  WBLogFont f;
  // The font is read back after SetFaceName and only its height is changed, so writing it back
  // keeps the face just set.
  text->GetLogFont(f);
  f.lfHeight = 16;
  text->SetLogFont(f);
  all.push_back(std::move(text));
  all.push_back(Make(WBOBJ_PEN, {{70, 90}, {90, 130}, {95, 95}}));
  all.push_back(Make(WBOBJ_PENCIL, {{10, 140}, {20, 150}, {30, 140}, {40, 155}}));
  // Built as CIconObj instead of through CreateDrawObj because SetIcon, which takes the icon id
  // and the position together, is called on that type.
  auto icon = std::make_unique<CIconObj>(0x3000);
  icon->SetIcon(kStampIconId, {160, 120});
  all.push_back(std::move(icon));
  return all;
}

class PaintTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the icons are registered by the time the stamp from
  // EveryKind is painted.
  void SetUp() override { RegisterWhiteboardIcons(); }
};

TEST_F(PaintTest, ZoomOneAndHundredOverHundredEqualDrawForEveryKind) {
  for (auto& obj : EveryKind()) {
    SCOPED_TRACE(obj->GetClassName());
    Canvas a(220, 180), b(220, 180), c(220, 180);
    obj->Draw(&a.dc);
    obj->DrawScaled(&b.dc, 1, 1);
    obj->DrawScaled(&c.dc, 100, 100);
    // Without this check three blank canvases would pass as equal.
    EXPECT_GT(a.Ink(), 0);
    EXPECT_EQ(a.Image(), b.Image());
    EXPECT_EQ(a.Image(), c.Image());
  }
}

// Handles have to be drawn by an operation that undoes itself: the first pass must change the
// picture and a second pass must bring back exactly the pixels saved in before. That is how
// handles are removed without repainting the object.
TEST_F(PaintTest, HandlesScaledAtOneEqualHandlesAndTwiceRestoreTheImage) {
  for (auto& obj : EveryKind()) {
    SCOPED_TRACE(obj->GetClassName());
    Canvas a(220, 180), b(220, 180);
    obj->Draw(&a.dc);
    obj->Draw(&b.dc);
    const QImage before = a.Image();
    obj->DrawHandles(&a.dc);
    obj->DrawHandlesScaled(&b.dc, 1, 1);
    EXPECT_EQ(a.Image(), b.Image());
    EXPECT_NE(a.Image(), before);
    obj->DrawHandles(&a.dc);
    EXPECT_EQ(a.Image(), before);
  }
}

// Selects a pen, brush, font, background mode and text colour of its own, paints each kind into
// that one context and expects all five to be in place afterwards. A kind that forgets to restore
// something is named by the trace, since the checks run after each object.
TEST_F(PaintTest, DcStateRestoredNoHandleLeftAndObjectUnchanged) {
  Canvas c(220, 180);
  CPen pen(PS_DOT, 1, RGB(1, 2, 3));
  CBrush brush(RGB(4, 5, 6));
  CFont font;
  font.CreatePointFont(90, "宋体");
  c.dc.SelectObject(&pen);
  c.dc.SelectObject(&brush);
  c.dc.SelectObject(&font);
  c.dc.SetBkMode(OPAQUE);
  c.dc.SetTextColor(RGB(7, 8, 9));
  for (auto& obj : EveryKind()) {
    SCOPED_TRACE(obj->GetClassName());
    // GetData with a null buffer returns the size needed and the second call fills the buffer. The
    // bytes are compared with a second copy taken after painting, so a change to any stored
    // property shows up.
    std::vector<BYTE> blob(obj->GetData(nullptr, 0));
    obj->GetData(blob.data(), static_cast<uint32_t>(blob.size()));
    // Taken for each object just before it paints, so the canvas and the tools selected above are
    // already counted and a difference can only come from the three draw calls.
    const size_t handles = GdiLiveCount();
    obj->Draw(&c.dc);
    obj->DrawScaled(&c.dc, 3, 2);
    obj->DrawHandles(&c.dc);
    EXPECT_EQ(GdiLiveCount(), handles);
    EXPECT_EQ(c.dc.GetCurrentPen()->GetSafeHandle(), pen.m_hObject);
    EXPECT_EQ(c.dc.GetCurrentBrush()->GetSafeHandle(), brush.m_hObject);
    EXPECT_EQ(c.dc.GetCurrentFont()->GetSafeHandle(), font.m_hObject);
    EXPECT_EQ(c.dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(c.dc.GetTextColor(), RGB(7, 8, 9));
    std::vector<BYTE> after(obj->GetData(nullptr, 0));
    obj->GetData(after.data(), static_cast<uint32_t>(after.size()));
    EXPECT_EQ(blob, after);
  }
}

TEST_F(PaintTest, NothingDrawsForBadCodesMissingPointsUnknownIconBadZoomOrNullDc) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CDrawObj>()> make;
    int n, d;
  };
  // Most entries are objects that cannot be painted at the valid zoom 1/1. The last two are a line
  // and a pen stroke that would paint at a valid zoom, so there the divisors 0 and -2 must be what
  // stops them.
  const Case cases[] = {
      {"fill code 7", [] { auto o = MakeRect(WBOBJ_RECTFILL, {5, 5, 50, 50}); o->SetFillStyle(7); return o; }, 1, 1},
      {"pen code 5", [] { auto o = Make(WBOBJ_LINE, {{5, 5}, {50, 50}}); o->SetPenStyle(5); return o; }, 1, 1},
      {"no points", [] { return CreateDrawObj(WBOBJ_PENCIL, 1); }, 1, 1},
      {"no points rect", [] { return CreateDrawObj(WBOBJ_ELLIPSE, 1); }, 1, 1},
      {"unknown icon", [] { auto o = std::make_unique<CIconObj>(1); o->SetIcon(999, {5, 5}); return o; }, 1, 1},
      {"standard icon", [] { auto o = std::make_unique<CIconObj>(1); o->SetIcon(32512, {5, 5}); return std::unique_ptr<CDrawObj>(std::move(o)); }, 1, 1},
      {"d = 0", [] { return Make(WBOBJ_LINE, {{5, 5}, {50, 50}}); }, 1, 0},
      {"d < 0", [] { return Make(WBOBJ_PEN, {{5, 5}, {50, 50}}); }, 1, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(60, 60);
    auto obj = k.make();
    obj->DrawScaled(&c.dc, k.n, k.d);
    obj->DrawHandlesScaled(&c.dc, k.n, k.d);
    // With a valid divisor an object may still show handles, so a second pass cancels the first.
    // With a divisor of 0 or less there is no second pass, because the first one must already
    // leave nothing.
    if (k.d > 0) obj->DrawHandlesScaled(&c.dc, k.n, k.d);  // handles twice leave nothing
    EXPECT_EQ(c.Ink(), 0);
    // These three calls have no expectation of their own; returning without a crash is the whole
    // check.
    obj->Draw(nullptr);
    obj->DrawScaled(nullptr, 1, 1);
    obj->DrawHandles(nullptr);
  }
}

TEST_F(PaintTest, PenWidthsAndStyles) {
  // Width 1 at 50 % still draws.
  {
    Canvas c(100, 20);
    auto line = Make(WBOBJ_LINE, {{0, 20}, {180, 20}});
    line->DrawScaled(&c.dc, 1, 2);
    // At 1/2 the line runs from (0, 10) to (90, 10). The width 1 * 1 / 2 would truncate to 0, yet
    // all 90 pixels must be inked; the end point itself is not part of the line.
    EXPECT_EQ(c.Ink(QRect(0, 10, 90, 1)), 90);
  }
  // Dashed width 1 has gaps; dashed width 3 draws solid.
  for (int width : {1, 3}) {
    SCOPED_TRACE(width);
    Canvas c(120, 20);
    auto line = Make(WBOBJ_LINE, {{0, 10}, {120, 10}});
    line->SetPenStyle(1);
    line->SetWidth(static_cast<BYTE>(width));
    line->Draw(&c.dc);
    // Looks at x = 2 to 111 only, which keeps the ends of the line out of the count. A solid line
    // fills all 110 pixels.
    const int ink = c.Ink(QRect(2, 10, 110, 1));
    if (width == 1) {
      EXPECT_LT(ink, 110);
      EXPECT_GT(ink, 50);
    } else {
      EXPECT_EQ(ink, 110);
    }
  }
  // In opaque mode a styled pen's gaps take the background colour (the layer's pen as GDI makes it).
  {
    Canvas c(60, 10);
    CPen pen(PS_DOT, 1, RGB(255, 0, 0));
    CPen* old = c.dc.SelectObject(&pen);
    c.dc.SetBkMode(OPAQUE);
    c.dc.SetBkColor(RGB(0, 0, 255));
    c.dc.MoveTo(0, 5);
    c.dc.LineTo(60, 5);
    // The pen is declared after the canvas and so is destroyed first; it has to be deselected
    // while the context is still alive.
    c.dc.SelectObject(old);
    EXPECT_EQ(c.At(0, 5), RGB(255, 0, 0));
    EXPECT_EQ(c.At(4, 5), RGB(0, 0, 255));
  }
}

TEST_F(PaintTest, HatchGapsFollowTheBackgroundMode) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    Canvas c(40, 40);
    // Black differs from the red lines and from the green background colour, so untouched gaps can
    // be told from filled ones. It is painted before SetBkColor because MFC's FillSolidRect leaves
    // its own colour behind as the background colour.
    c.dc.FillSolidRect(0, 0, 40, 40, RGB(0, 0, 0));
    c.dc.SetBkColor(RGB(0, 255, 0));
    c.dc.SetBkMode(mode);
    auto box = MakeRect(WBOBJ_RECTFILL, {0, 0, 40, 40});
    box->SetFillStyle(5);  // horizontal lines every 8 rows
    box->SetColor(RGB(255, 0, 0));
    box->Draw(&c.dc);
    int red = 0, gap = 0;
    for (int y = 1; y < 39; ++y) {
      if (c.At(20, y) == RGB(255, 0, 0)) ++red;
      else if (c.At(20, y) == (mode == OPAQUE ? RGB(0, 255, 0) : RGB(0, 0, 0))) ++gap;
    }
    EXPECT_GE(red, 4);
    // Rows 1 to 38 are examined, which leaves out the border rows 0 and 39. Each must be either a
    // red line or a gap of the expected colour; a single row of some third colour makes the sum
    // fall short of 38.
    EXPECT_EQ(red + gap, 38);
  }
}

TEST_F(PaintTest, HatchIsAnchoredToTheShapeAndTheFillCodesDiffer) {
  // Paints a 30 x 30 box and returns a 24 x 24 piece starting 2 pixels inside its corner, past the
  // outline. The viewport shift applies to both axes: corner -3 with a shift of 20 lands on pixel
  // 17, and the copy starts at 19.
  auto hatchOf = [](int fill, int x0, int y0, int viewportX) {
    Canvas c(80, 80);
    c.dc.SetViewportOrg(viewportX, viewportX);
    auto box = MakeRect(WBOBJ_RECTFILL, {x0, y0, x0 + 30, y0 + 30});
    box->SetFillStyle(static_cast<BYTE>(fill));
    box->Draw(&c.dc);
    // The inside, relative to the box's corner on the bitmap.
    return c.Image().copy(x0 + viewportX + 2, y0 + viewportX + 2, 24, 24);
  };
  for (int fill = 1; fill <= 6; ++fill) {
    SCOPED_TRACE(fill);
    const QImage base = hatchOf(fill, 10, 10, 0);
    // Three pixels is no multiple of the 8-row hatch spacing, so a hatch anchored to the context
    // instead of the box would shift inside the copied piece and fail here.
    EXPECT_EQ(hatchOf(fill, 13, 13, 0), base);   // moved by 3 pixels
    EXPECT_EQ(hatchOf(fill, -3, -3, 20), base);  // negative coordinates, the viewport moved
    // Comparing only with the lower codes, 0 included, tests each pair of codes once.
    for (int other = 0; other < fill; ++other) EXPECT_NE(hatchOf(other, 10, 10, 0), base) << other;
  }
}

// The two outer corners of the head as the algorithm gives them.
void ExpectedHead(WBPoint s, WBPoint e, double len, WBPoint& p1, WBPoint& p2) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  // A vertical shaft takes its angle from the sign of dy, which avoids dividing by zero.
  const double a = dx == 0 ? (dy > 0 ? M_PI / 2 : -M_PI / 2) : std::atan(dy / dx);
  // Angle in radians between the shaft and each side of the head, about 11.25 degrees.
  const double k = 0.1963495375;
  if (e.x >= s.x) {
    // The casts truncate toward zero. From (100, 100) to (160, 100) with length 20 the offsets
    // 19.6 and 3.9 become 19 and 3, giving the corners (141, 103) and (141, 97).
    p1 = {e.x - static_cast<int>(std::cos(a - k) * len), e.y - static_cast<int>(std::sin(a - k) * len)};
    p2 = {e.x - static_cast<int>(std::cos(a + k) * len), e.y - static_cast<int>(std::sin(a + k) * len)};
  } else {
    // atan only yields angles from -90 to 90 degrees, so an arrow pointing left is computed as its
    // mirror image: the angle changes sign and the x offset is added. From (100, 100) to (40, 100)
    // the corners are (59, 103) and (59, 97).
    const double b = -a;
    p1 = {e.x + static_cast<int>(std::cos(b - k) * len), e.y - static_cast<int>(std::sin(b - k) * len)};
    p2 = {e.x + static_cast<int>(std::cos(b + k) * len), e.y - static_cast<int>(std::sin(b + k) * len)};
  }
}

TEST_F(PaintTest, ArrowHeadCornersInkedInEveryDirection) {
  const WBPoint c{100, 100};
  // Covers both axes and the diagonals. The ends at x = 101 and x = 99 lie one pixel to either
  // side of vertical, where the angle calculation switches between its right and left branches.
  const WBPoint ends[] = {{160, 100}, {40, 100}, {100, 40}, {100, 160}, {101, 40}, {99, 40},
                          {150, 150}, {50, 150}, {50, 50}, {150, 60}};
  for (const WBPoint& e : ends) {
    SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
    Canvas cv(200, 200);
    auto arrow = Make(WBOBJ_ARROW, {c, e});
    arrow->SetWidth(1);
    arrow->Draw(&cv.dc);
    WBPoint p1, p2;
    ExpectedHead(c, e, 20, p1, p2);
    // The polygon's outline passes through its corners (a pixel next to them at most).
    EXPECT_GT(cv.Ink(QRect(p1.x - 1, p1.y - 1, 3, 3)), 0);
    EXPECT_GT(cv.Ink(QRect(p2.x - 1, p2.y - 1, 3, 3)), 0);
    EXPECT_GT(cv.Ink(QRect(e.x - 1, e.y - 1, 3, 3)), 0);
  }
}

TEST_F(PaintTest, ZoomedArrowHeadLengthAndDegenerateArrow) {
  // Width 2 at 3/2: head length 2 * 3 * 20 / 2 = 60, shaft along the x axis.
  Canvas cv(300, 100);
  auto arrow = Make(WBOBJ_ARROW, {{10, 40}, {180, 40}});
  arrow->SetWidth(2);
  arrow->DrawScaled(&cv.dc, 3, 2);
  WBPoint p1, p2;
  // The end points scaled by 3/2: 10 becomes 15, 40 becomes 60 and 180 becomes 270. The head of 60
  // then has its corners at (212, 71) and (212, 49).
  ExpectedHead({15, 60}, {270, 60}, 60, p1, p2);
  EXPECT_EQ(p1.x, 270 - static_cast<int>(std::cos(-0.1963495375) * 60));
  EXPECT_GT(cv.Ink(QRect(p1.x - 2, p1.y - 2, 5, 5)), 0);
  EXPECT_GT(cv.Ink(QRect(p2.x - 2, p2.y - 2, 5, 5)), 0);
  EXPECT_EQ(cv.Ink(QRect(p1.x - 12, 0, 5, 40)), 0);  // nothing beyond a head of 60

  Canvas empty(100, 100);
  // Start and end coincide, so there is no direction for a head, and nothing may be inked even at
  // width 5.
  auto dot = Make(WBOBJ_ARROW, {{50, 50}, {50, 50}});
  dot->SetWidth(5);
  dot->Draw(&empty.dc);
  EXPECT_EQ(empty.Ink(), 0);
}

TEST_F(PaintTest, MovingAWideArrowLeavesNoStalePixel) {
  Canvas moved(300, 200), fresh(300, 200);
  auto arrow = Make(WBOBJ_ARROW, {{40, 100}, {60, 100}});  // short: the head reaches far behind the start
  // By the rule of 20 pixels per unit of width the head is 200 long on a shaft of 20, so a
  // rectangle built from the two points alone would miss most of the ink.
  arrow->SetWidth(10);
  arrow->Draw(&moved.dc);
  // The result is dropped on purpose. Only the rectangle returned after Offset is erased, and the
  // picture must then equal a fresh one, so that second rectangle has to cover the old place as
  // well as the new one.
  arrow->GetInvalidRect();
  arrow->Offset({120, 30});
  const WBRect inv = arrow->GetInvalidRect();
  moved.dc.FillSolidRect(inv.left, inv.top, inv.right - inv.left, inv.bottom - inv.top, kWhite);
  arrow->Draw(&moved.dc);
  arrow->Draw(&fresh.dc);
  EXPECT_EQ(moved.Image(), fresh.Image());
}

TEST_F(PaintTest, OutlinesInkedAtExtremesInteriorUntouched) {
  for (int type : {WBOBJ_ROUNDRECT, WBOBJ_ELLIPSE, WBOBJ_RECT}) {
    SCOPED_TRACE(type);
    Canvas c(120, 120);
    auto shape = MakeRect(type, {10, 20, 110, 100});
    shape->Draw(&c.dc);
    EXPECT_GT(c.Ink(QRect(59, 19, 3, 3)), 0);   // top
    EXPECT_GT(c.Ink(QRect(59, 98, 3, 3)), 0);   // bottom
    EXPECT_GT(c.Ink(QRect(9, 59, 3, 3)), 0);    // left
    EXPECT_GT(c.Ink(QRect(108, 59, 3, 3)), 0);  // right
    // This block lies well inside all three shapes, the ellipse included: its corner (30, 40) is
    // still within the radii of 50 and 40 around (60, 60).
    EXPECT_EQ(c.Ink(QRect(30, 40, 60, 40)), 0);
  }
  // A flipped rectangle (point 0 below right of point 4) still draws between its corners.
  Canvas flipped(120, 120), normal(120, 120);
  auto a = Make(WBOBJ_RECT, {});
  a->SetRect({100, 90, 20, 30});
  a->Draw(&flipped.dc);
  auto b = MakeRect(WBOBJ_RECT, {20, 30, 100, 90});
  b->Draw(&normal.dc);
  // The edge is 60 pixels long and the limit of 55 leaves slack at its ends, since swapped corners
  // may gain or lose a pixel there.
  EXPECT_GT(flipped.Ink(QRect(20, 30, 1, 60)), 55);
  EXPECT_GT(flipped.Ink(QRect(20, 30, 80, 1)), 75);
  EXPECT_EQ(flipped.Ink(QRect(25, 35, 70, 50)), 0);
}

TEST_F(PaintTest, PolygonsTwoPointsOneLineTriangleClosed) {
  Canvas two(100, 100), line(100, 100);
  Make(WBOBJ_POLY, {{10, 10}, {90, 50}})->Draw(&two.dc);
  Make(WBOBJ_LINE, {{10, 10}, {90, 50}})->Draw(&line.dc);
  EXPECT_EQ(two.Image(), line.Image());
  Canvas tri(100, 100);
  Make(WBOBJ_POLY, {{10, 10}, {90, 10}, {50, 80}})->Draw(&tri.dc);
  EXPECT_TRUE(tri.Inked(30, 45));  // on the closing edge from (50, 80) back to (10, 10)
  Canvas open(100, 100);
  // The same three points as a pen stroke stay open, so the midpoint of the missing third edge,
  // (30, 45), must be blank.
  Make(WBOBJ_PEN, {{10, 10}, {90, 10}, {50, 80}})->Draw(&open.dc);
  EXPECT_FALSE(open.Inked(30, 45));
}

TEST_F(PaintTest, TextIsCp936DrawnInItsBoxOnTwoLines) {
  auto text = MakeRect(WBOBJ_TEXT, {20, 20, 120, 70});
  // The second line has fourteen characters at height 16, far too wide for the 100-pixel box, so
  // the clipping check below has something to cut off.
  const std::string bytes = ToCp936("白板\r\n白板白板白板白板白板白板白板");
  ASSERT_FALSE(bytes.empty());
  text->SetTextBytes(bytes);
  WBLogFont f;
  f.lfHeight = 16;
  const std::string face = ToCp936("宋体");
  std::memcpy(f.lfFaceName, face.data(), face.size());
  text->SetLogFont(f);
  std::vector<BYTE> blob(text->GetData(nullptr, 0));
  text->GetData(blob.data(), static_cast<uint32_t>(blob.size()));
  Canvas c(160, 100);
  text->SetColor(RGB(0, 0, 0));
  text->Draw(&c.dc);
  EXPECT_GT(c.Ink(QRect(20, 20, 40, 18)), 20);  // first line
  EXPECT_GT(c.Ink(QRect(20, 38, 100, 18)), 20);  // second line
  const int inside = c.Ink(QRect(20, 20, 100, 50));
  // Equal counts for the whole canvas and for the box mean that no pixel outside the box was
  // touched.
  EXPECT_EQ(c.Ink(), inside);  // clipped to the box
  std::vector<BYTE> after(text->GetData(nullptr, 0));
  text->GetData(after.data(), static_cast<uint32_t>(after.size()));
  EXPECT_EQ(blob, after);
  EXPECT_EQ(text->GetTextBytes(), bytes);
}

TEST_F(PaintTest, TextBytesThatDoNotConvertDrawAsQuestionMarks) {
  auto bad = MakeRect(WBOBJ_TEXT, {5, 5, 95, 35});
  // The literal is split because a hex escape takes every hex digit after it, and B is one. The
  // explicit length 3 covers A, the byte 0xFF and B.
  bad->SetTextBytes(std::string("A\xFF" "B", 3));
  auto plain = MakeRect(WBOBJ_TEXT, {5, 5, 95, 35});
  plain->SetTextBytes("A?B");
  Canvas a(100, 40), b(100, 40);
  bad->Draw(&a.dc);
  plain->Draw(&b.dc);
  EXPECT_GT(a.Ink(), 0);
  EXPECT_EQ(a.Image(), b.Image());
  // The question mark exists only in the picture; the object must still hold the byte that did not
  // convert.
  EXPECT_EQ(bad->GetTextBytes(), std::string("A\xFF" "B", 3));
}

// Expects no particular pixels: the test passes when every call returns. The coordinates span
// nearly the whole 32-bit range, so even a plain width such as kMax - (-kMax) does not fit in an
// int32_t, and a loop over the unclipped extent would take far too long.
TEST_F(PaintTest, HostileObjectsPaintQuickly) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  std::vector<std::unique_ptr<CDrawObj>> all;
  all.push_back(Make(WBOBJ_LINE, {{-kMax, -kMax}, {kMax, kMax}}));
  all.push_back(Make(WBOBJ_LINE, {{0, 5}, {kMax, 6}}));
  all.push_back(Make(WBOBJ_ARROW, {{-kMax, 0}, {kMax, 3}}));
  for (int type = WBOBJ_RECT; type <= WBOBJ_ELLIPSEFILL; ++type) all.push_back(MakeRect(type, {-kMax, -kMax, kMax, kMax}));
  all.push_back(Make(WBOBJ_POLY, {{-kMax, 0}, {kMax, 10}, {0, kMax}}));
  all.push_back(Make(WBOBJ_PENCIL, {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}}));
  auto text = MakeRect(WBOBJ_TEXT, {-kMax, -kMax, kMax, kMax});
  WBLogFont f;
  // The one height whose negation does not fit in an int32_t.
  f.lfHeight = kMin;
  text->SetLogFont(f);
  text->SetText("hostile");
  all.push_back(std::move(text));
  auto icon = std::make_unique<CIconObj>(9);
  icon->SetIcon(kStampIconId, {-kMax, -kMax});
  all.push_back(std::move(icon));
  for (auto& obj : all) {
    SCOPED_TRACE(obj->GetClassName());
    // The widest value a BYTE holds. At 400/1 the arrow head length becomes 255 * 400 * 20 =
    // 2040000, on a canvas of 64 pixels. Width 1 is tried afterwards on the same object.
    obj->SetWidth(255);
    Canvas c(64, 64);
    obj->Draw(&c.dc);
    obj->DrawScaled(&c.dc, 400, 1);
    obj->DrawScaled(&c.dc, 1, 400);
    obj->DrawHandlesScaled(&c.dc, 400, 1);
    obj->SetWidth(1);
    obj->Draw(&c.dc);
    obj->DrawScaled(&c.dc, 400, 1);
  }
}

TEST_F(PaintTest, SegmentsWithFarEndsAreDrawnWhereTheyCrossTheCanvas) {
  // A polyline out along slope 1/2 through (0, 20) to a point 1e9 away and back to (0, 60); an arrow
  // of slope 1/2 from 1.5e9 away to (60, 80).
  auto polyline = Make(WBOBJ_PEN, {{-1000000000, -499999980}, {1000000000, 500000020}, {0, 60}});
  auto arrow = Make(WBOBJ_ARROW, {{-1500000000, -749999950}, {60, 80}});
  struct Zoom {
    int n, d;
  };
  // At 2/1 the arrow's start of -1500000000 becomes -3000000000, which no longer fits in 32 bits,
  // so scaling has to be done in a wider type before the line is cut to the canvas.
  for (const Zoom z : {Zoom{1, 1}, Zoom{2, 1}, Zoom{1, 2}}) {
    SCOPED_TRACE(std::to_string(z.n) + "/" + std::to_string(z.d));
    Canvas c(140, 180);
    polyline->DrawScaled(&c.dc, z.n, z.d);
    arrow->DrawScaled(&c.dc, z.n, z.d);
    // Ink within a pixel of a page point at the zoom.
    auto inkNear = [&](double x, double y) {
      // Page coordinates are scaled and rounded to the nearest pixel; the 3 x 3 block around it
      // absorbs rounding differences. At 1/2 the point (10, 25) maps to (5, 13).
      const int cx = static_cast<int>(std::lround(x * z.n / z.d)), cy = static_cast<int>(std::lround(y * z.n / z.d));
      return c.Ink(QRect(cx - 1, cy - 1, 3, 3)) > 0;
    };
    EXPECT_TRUE(inkNear(10, 25));  // the polyline's way out
    EXPECT_TRUE(inkNear(40, 40));
    EXPECT_TRUE(inkNear(10, 65));  // its way back
    EXPECT_TRUE(inkNear(40, 80));
    EXPECT_TRUE(inkNear(20, 60));  // the arrow's shaft
    // Not where lines with their ends clamped to the painted square would run, through the origin
    // at 45 degrees.
    EXPECT_FALSE(c.Inked(30 * z.n / z.d, 30 * z.n / z.d));
  }
}

TEST_F(PaintTest, ScratchBufferIsReusedAndAFailingOneSkipsOnlyPointLists) {
  auto curve = Make(WBOBJ_PENCIL, {{1, 1}, {30, 30}, {60, 10}, {90, 40}});
  auto box = MakeRect(WBOBJ_RECTFILL, {10, 50, 40, 80});
  Canvas c(100, 100);
  // The first scaled draw brings the shared buffer to the size this curve needs. The second
  // identical draw must then find the same block and the same capacity, which shows that nothing
  // was allocated again.
  curve->DrawScaled(&c.dc, 3, 4);
  CLockedBuffer& scratch = CLockedBuffer::Scratch();
  const BYTE* block = scratch.GetBuffer();
  const size_t capacity = scratch.GetCapacity();
  curve->DrawScaled(&c.dc, 3, 4);
  EXPECT_EQ(scratch.GetBuffer(), block);
  EXPECT_EQ(scratch.GetCapacity(), capacity);

  class CFailingBuffer : public CLockedBuffer {
    BYTE* Allocate(size_t) override { return nullptr; }
  } failing;
  // From here scaled point lists get no memory. The curve must then be skipped completely, while
  // the box, which needs no such list, still paints.
  CLockedBuffer* previous = CLockedBuffer::ReplaceScratch(&failing);
  Canvas d(100, 100);
  curve->DrawScaled(&d.dc, 3, 4);
  EXPECT_EQ(d.Ink(), 0);
  box->DrawScaled(&d.dc, 3, 4);
  EXPECT_GT(d.Ink(), 0);
  // Must run before failing goes out of scope, or later draws would use a destroyed buffer. The
  // checks above are EXPECT and not ASSERT, so a failure cannot return early and skip this line.
  CLockedBuffer::ReplaceScratch(previous);
}

// ---- reference sheets ----

// Every kind on one sheet at the zoom, compared with tests/whiteboard/fixtures/paint_sheet_<n>_<d>.png.
// WB_REGENERATE_REFERENCES=1 writes the sheets instead; a mismatch writes <name>.diff.png beside
// the test's working folder, marking differing pixels in red.
void CheckSheet(int n, int d) {
  // Large enough for the biggest sheet: objects within 200 x 160 reach at most 300 x 240 at 3/2.
  Canvas c(360, 280);
  for (auto& obj : EveryKind()) obj->DrawScaled(&c.dc, n, d);
  // Both pictures are brought to the same format before comparing, so the way the PNG was stored
  // does not count as a difference.
  const QImage got = c.Image().convertToFormat(QImage::Format_RGB32);
  const QString name = QString("paint_sheet_%1_%2.png").arg(n).arg(d);
  const QString path = QString(WB_FIXTURES_DIR) + "/" + name;
  if (qEnvironmentVariableIsSet("WB_REGENERATE_REFERENCES")) {
    ASSERT_TRUE(got.save(path));
    return;
  }
  const QImage want = QImage(path).convertToFormat(QImage::Format_RGB32);
  // A missing or unreadable sheet loads as a null image and fails here. ASSERT leaves only this
  // function, so the other zooms are still checked.
  ASSERT_FALSE(want.isNull()) << path.toStdString();
  if (want == got) return;
  QImage diff = got.copy();
  // With different sizes no pixels are compared, as that would read outside the smaller image; the
  // diff file is then just a copy of the new picture.
  if (want.size() == got.size())
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        if (want.pixel(x, y) != got.pixel(x, y)) diff.setPixel(x, y, qRgb(255, 0, 0));
  diff.save(QDir::currentPath() + "/" + name + ".diff.png");
  got.save(QDir::currentPath() + "/" + name + ".got.png");
  ADD_FAILURE() << name.toStdString() << " differs; see " << (QDir::currentPath() + "/" + name).toStdString()
                << ".diff.png";
}

// Covers the unscaled case, one reduction and one enlargement.
TEST_F(PaintTest, ReferenceSheets) {
  CheckSheet(1, 1);
  CheckSheet(1, 2);
  CheckSheet(3, 2);
}

}  // namespace
