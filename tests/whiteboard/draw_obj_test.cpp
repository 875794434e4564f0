/*
 * Checks the whiteboard drawing objects from creation to serialisation, along with the growable
 * scratch buffer. Objects come from the factory or are built directly, get their points from
 * simulated mouse events, SetRect or SetPoints, and are then compared by points, rectangles, hit
 * results or exact blob bytes. Small helpers turn objects and hex text into vectors so that a
 * whole state compares in one expectation. Most tests share nothing, but the id test swaps
 * process-wide tick and thread sources and has to put them back. GetData and SetData are tested
 * against literal bytes as well as each other, because a round trip alone would miss a layout
 * change made on both sides.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "locked_buffer.h"
#include "wb_bytes.h"

namespace {

// Calls GetData twice: a null buffer with length 0 asks for the size, then the second call fills
// the vector. The final resize uses the second return value, so an object that refuses to write
// yields an empty vector instead of zero bytes.
std::vector<BYTE> Blob(const CDrawObj& obj) {
  std::vector<BYTE> b(obj.GetData(nullptr, 0));
  b.resize(obj.GetData(b.data(), static_cast<uint32_t>(b.size())));
  return b;
}

// Reads two digits per byte and lets spaces separate fields. A lone digit at the end is dropped,
// because the loop needs both characters of a pair.
std::vector<BYTE> Hex(const char* hex) {
  std::vector<BYTE> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    // Stepping back one before the loop adds two moves on by exactly one character. For a space at
    // index 0 the unsigned index wraps and the addition brings it back to 1.
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<BYTE>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

// Copies the points out, so the result stays usable after the object changes its own list.
std::vector<WBPoint> Points(const CDrawObj& obj) {
  return std::vector<WBPoint>(obj.GetPoints(), obj.GetPoints() + obj.GetPointCount());
}

TEST(DrawObjRegistry, MakesEachKindByTypeAndNameAndRefusesTheBase) {
  // The order matters: the name at index t - 1 must belong to type number t.
  const char* names[] = {"CLineObj", "CArrowObj", "CRectObj", "CRectfillObj", "CRoundrectObj",
                         "CRoundrectfillObj", "CEllipseObj", "CEllipsefillObj", "CPolyObj",
                         "CTextObj", "CPenObj", "CPencilObj", "CIconObj"};
  for (int t = 1; t <= 13; ++t) {
    auto byType = CreateDrawObj(t, 7);
    auto byName = CreateDrawObjByClassName(names[t - 1]);
    ASSERT_TRUE(byType && byName) << t;
    EXPECT_EQ(byType->GetType(), t);
    EXPECT_EQ(byName->GetType(), t);
    EXPECT_STREQ(byType->GetClassName(), names[t - 1]);
    // An object made by type carries the id passed in, while one made by name has no id yet and
    // gets the placeholder kLoadingObjId.
    EXPECT_EQ(byType->GetId(), 7u);
    EXPECT_EQ(byName->GetId(), kLoadingObjId);
  }
  // The base class name, a name with an extra letter, and the types on either side of 1 to 13 all
  // give null, so callers must check the result.
  EXPECT_EQ(CreateDrawObjByClassName("CDrawObj"), nullptr);
  EXPECT_EQ(CreateDrawObjByClassName("CLineObjX"), nullptr);
  EXPECT_EQ(CreateDrawObj(0, 1), nullptr);
  EXPECT_EQ(CreateDrawObj(14, 1), nullptr);
}

TEST(DrawObjId, ShiftsTickAndThreadAndCounts) {
  // Fixed tick and thread values make the upper bytes of the id predictable. The lambdas capture
  // nothing, so they convert to plain function pointers.
  SetDrawObjIdSources([]() -> DWORD { return 0x01020304; }, []() -> DWORD { return 0x55; });
  const DWORD a = NewDrawObjId();
  const DWORD b = NewDrawObjId();
  // The sources are reset before the expectations run, so the fake values don't leak into later
  // tests.
  SetDrawObjIdSources(nullptr, nullptr);
  // ((0x01020304 << 8) + 0x55) << 8 wraps to 0x03045500 before the counter is added.
  EXPECT_EQ(a & 0xFFFFFF00u, 0x03045500u & 0xFFFFFF00u);
  // With tick and thread held still, two ids differ by the counter alone, which is what keeps ids
  // made within one tick apart.
  EXPECT_EQ(b, a + 1);
}

TEST(DrawObjCodes, PenAndHatchTables) {
  const int pens[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(PenStyleFromCode(c), pens[c]);
  EXPECT_EQ(PenStyleFromCode(5), -1);
  // The position in this array is the stored code. It doesn't follow the numeric order of the HS_
  // constants, so a code can't be passed to GDI without this mapping.
  const int hatches[] = {HATCH_SOLID, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS, HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(HatchStyleFromCode(c), hatches[c]);
  // One past the last code and a negative code both give -1, which keeps bad input distinct from
  // the valid style 0.
  EXPECT_EQ(HatchStyleFromCode(7), -1);
  EXPECT_EQ(HatchStyleFromCode(-1), -1);
}

// ---- creation protocol ----

struct CreationCase {
  // One scripted mouse sequence. The i-th character of events goes with the i-th entry of at and
  // of results, so the three must have equal length. In results, 0 means carry on, 1 means the
  // object is complete and -1 means refused or cancelled.
  int type;
  const char* events;  // D down, M move, U up, R right down, r right up; each with the next point
  std::vector<WBPoint> at;
  std::vector<int> results;
  std::vector<WBPoint> points;  // after the last event (empty: not checked)
};

// Maps one script letter to the matching handler and returns its answer unchanged. Any letter
// other than D, M, U or R counts as a right button release.
int Send(CDrawObj& o, char e, const WBPoint& p) {
  switch (e) {
    case 'D': return o.CreateLButtonDown(p);
    case 'M': return o.CreateMouseMove(p);
    case 'U': return o.CreateLButtonUp(p);
    case 'R': return o.CreateRButtonDown(p);
    default: return o.CreateRButtonUp(p);
  }
}

TEST(DrawObjCreation, ProtocolPerKind) {
  // In the pen row "DR", the press stores the point plus a moving copy, and the right button
  // removes the copy, leaving one point and the result -1. In both pencil rows the release
  // overwrites the last kept point: (10,3) is 7 away from (3,3) and is kept, then becomes (11,4).
  // The second row never gets 6 away from (0,0), so its single point ends as (2,3).
  const std::vector<CreationCase> cases = {
      // A rectangle dragged from bottom-right to top-left is normalised on release.
      {WBOBJ_RECT, "DMU", {{50, 60}, {20, 30}, {10, 20}}, {0, 0, 1},
       {{10, 20}, {30, 20}, {50, 20}, {50, 40}, {50, 60}, {30, 60}, {10, 60}, {10, 40}}},
      {WBOBJ_ELLIPSEFILL, "R", {{1, 1}}, {-1}, {}},
      {WBOBJ_RECT, "M", {{1, 1}}, {-1}, {}},
      {WBOBJ_LINE, "DMU", {{1, 2}, {5, 5}, {9, 8}}, {0, 0, 1}, {{1, 2}, {9, 8}}},
      {WBOBJ_ARROW, "U", {{1, 2}}, {-1}, {}},
      // Polygon: every press adds a corner; the right button drops the rubber-band point.
      {WBOBJ_POLY, "DMDMDR", {{0, 0}, {5, 5}, {10, 0}, {7, 7}, {10, 10}, {3, 3}}, {0, 0, 0, 0, 0, 1},
       {{0, 0}, {10, 0}, {10, 10}}},
      // Cancelled with fewer than 2 points left.
      {WBOBJ_PEN, "DR", {{4, 4}, {4, 4}}, {0, -1}, {{4, 4}}},
      {WBOBJ_PEN, "r", {{4, 4}}, {-1}, {}},
      // Freehand keeps a point only at Manhattan distance >= 6 from the last one kept.
      {WBOBJ_PENCIL, "DMMMU", {{0, 0}, {3, 2}, {3, 3}, {10, 3}, {11, 4}}, {0, 0, 0, 0, 1},
       {{0, 0}, {3, 3}, {11, 4}}},
      {WBOBJ_PENCIL, "DMMU", {{0, 0}, {2, 2}, {1, 4}, {2, 3}}, {0, 0, 0, 1}, {{2, 3}}},
      {WBOBJ_TEXT, "DMURr", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {1, 0, 0, 1, 0}, {}},
      {WBOBJ_ICON, "DMURr", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {1, 1, 1, -1, -1}, {}},
  };
  for (const CreationCase& c : cases) {
    auto o = CreateDrawObj(c.type, 1);
    for (size_t i = 0; c.events[i]; ++i)
      EXPECT_EQ(Send(*o, c.events[i], c.at[i]), c.results[i]) << "type " << c.type << " event " << i;
    // An empty list stands for "not checked", so a row can't use it to demand that an object has
    // no points.
    if (!c.points.empty()) {
      EXPECT_EQ(Points(*o), c.points) << "type " << c.type;
    }
    // Once the last event has answered 1 or -1, the object must have left creation mode. A last
    // answer of 0 demands nothing here.
    EXPECT_FALSE(o->IsCreating() && c.results.back() != 0) << "type " << c.type;
  }
}

TEST(DrawObjCreation, PointListsGrowByTen) {
  CPolyObj poly(1);
  // The first press stores two points, the corner and the one that follows the mouse. Eight more
  // presses therefore make 10, not 9.
  poly.CreateLButtonDown({0, 0});
  EXPECT_EQ(poly.GetCapacity(), 10u);
  // The polygon grows as soon as its count reaches the capacity: it keeps a spare point.
  for (int i = 1; i < 9; ++i) poly.CreateLButtonDown({i, i});
  EXPECT_EQ(poly.GetPointCount(), 10u);
  EXPECT_EQ(poly.GetCapacity(), 20u);

  CPenObj pen(2);
  pen.CreateLButtonDown({0, 0});
  for (int i = 1; i < 9; ++i) pen.CreateLButtonDown({i, i});
  EXPECT_EQ(pen.GetPointCount(), 10u);
  EXPECT_EQ(pen.GetCapacity(), 10u);
  // Unlike the polygon, the pen grows when a point no longer fits: 10 points fill a capacity of
  // 10, and the eleventh raises it to 20.
  pen.CreateLButtonDown({20, 20});
  EXPECT_EQ(pen.GetCapacity(), 20u);

  CPencilObj pencil(3);
  pencil.CreateLButtonDown({0, 0});
  // Steps of 10 exceed the pencil's minimum distance of 6, so each move adds a point. The press
  // stores just one, giving 1 + 9 = 10.
  for (int i = 1; i < 10; ++i) pencil.CreateMouseMove({i * 10, 0});
  EXPECT_EQ(pencil.GetCapacity(), 10u);
  pencil.CreateMouseMove({100, 0});
  EXPECT_EQ(pencil.GetPointCount(), 11u);
  EXPECT_EQ(pencil.GetCapacity(), 20u);
}

// ---- geometry ----

std::unique_ptr<CDrawObj> Rect(int type, WBRect r) {
  // SetRect derives all eight handle points from the box, so the object is complete without any
  // mouse events.
  auto o = CreateDrawObj(type, 1);
  o->SetRect(r);
  return o;
}

TEST(DrawObjGeometry, MoveHandleOnEveryHandleOfARectangle) {
  // Handles run clockwise from the top left: even numbers are corners, odd ones edge middles.
  // Points 0 and 4 are opposite corners and define the box. An edge handle uses one component of
  // the drag: handle 1 with (3,-4) moves the top from 10 to 6 and ignores the 3.
  struct Case {
    int handle;
    WBPoint d;
    WBPoint p0, p4;
  };
  // Box (10,10)-(50,30); handle 5 dragged 40 up flips it across the top edge.
  const Case cases[] = {
      {0, {-5, -5}, {5, 5}, {50, 30}},   {1, {3, -4}, {10, 6}, {50, 30}},
      {2, {5, 5}, {10, 15}, {55, 30}},   {3, {7, 9}, {10, 10}, {57, 30}},
      {4, {1, 2}, {10, 10}, {51, 32}},   {5, {0, -40}, {10, 10}, {50, -10}},
      {6, {-2, 3}, {8, 10}, {50, 33}},   {7, {60, 1}, {70, 10}, {50, 30}},
  };
  for (const Case& c : cases) {
    auto o = Rect(WBOBJ_RECT, {10, 10, 50, 30});
    o->MoveHandle(c.handle, c.d);
    const WBPoint* p = o->GetPoints();
    EXPECT_EQ(p[0], c.p0) << c.handle;
    EXPECT_EQ(p[4], c.p4) << c.handle;
    // The other handles are derived again.
    EXPECT_EQ(p[2], (WBPoint{c.p4.x, c.p0.y})) << c.handle;
    // The middle is half the difference added to the start, so an odd height rounds towards point
    // 0. For handle 2 the top is 15 and the bottom 30: 15 / 2 gives 7, and the middle is 22.
    EXPECT_EQ(p[7], (WBPoint{c.p0.x, (c.p4.y - c.p0.y) / 2 + c.p0.y})) << c.handle;
  }
  auto flipped = Rect(WBOBJ_RECT, {10, 10, 50, 30});
  flipped->MoveHandle(5, {0, -40});
  // The points stay flipped, but the bounds come out ordered: y from -10 to 10 and x from 10 to
  // 50, then one unit more on each side.
  EXPECT_EQ(flipped->GetBoundRect(), (WBRect{9, -11, 51, 11}));
  auto untouched = Rect(WBOBJ_RECT, {10, 10, 50, 30});
  // Handle numbers outside 0 to 7 are ignored, so the -1 that HitHandle returns for a miss can be
  // passed on without moving anything.
  untouched->MoveHandle(8, {5, 5});
  untouched->MoveHandle(-1, {5, 5});
  EXPECT_EQ(untouched->GetPoints()[0], (WBPoint{10, 10}));
}

TEST(DrawObjGeometry, CornerCursorsSwapWhenFlipped) {
  auto o = Rect(WBOBJ_RECT, {10, 10, 50, 30});
  // Opposite handles share a cursor code. Flipping one axis exchanges the two diagonals, 4 and 5,
  // while the edge codes 2 and 3 stay the same.
  const int normal[] = {4, 2, 5, 3, 4, 2, 5, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(o->GetHandleCursor(i), normal[i]) << i;
  EXPECT_EQ(o->GetHandleCursor(8), 0);
  o->MoveHandle(7, {60, 0});  // left edge dragged right of the right edge
  const int flipped[] = {5, 2, 4, 3, 5, 2, 4, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(o->GetHandleCursor(i), flipped[i]) << i;
  CLineObj line(1);
  const WBPoint pts[2] = {{0, 0}, {5, 5}};
  line.SetPoints(pts, 2);
  EXPECT_EQ(line.GetHandleCursor(1), 4);
}

TEST(DrawObjGeometry, IconIgnoresMovesAndHasNoGrabbableHandle) {
  CIconObj icon(1);
  // An icon's box is 32 units square from its top left point, so point 4 is (132,232), and the
  // bounds add one unit around it.
  icon.SetIcon(136, {100, 200});
  EXPECT_EQ(icon.GetBoundRect(), (WBRect{99, 199, 133, 233}));
  icon.MoveHandle(4, {10, 10});
  EXPECT_EQ(icon.GetPoints()[4], (WBPoint{132, 232}));
  EXPECT_EQ(icon.HitHandle({100, 200}), -1);
  EXPECT_EQ(icon.GetHandleCursor(0), 0);
}

TEST(DrawObjGeometry, TextResizeSetsFontHeight) {
  CTextObj t(1);
  t.SetRect({0, 0, 100, 20});
  // Dragging the bottom edge down by 15 makes the box 20 + 15 = 35 high, and the font height
  // follows it.
  t.MoveHandle(5, {0, 15});
  WBLogFont f;
  t.GetLogFont(f);
  EXPECT_EQ(f.lfHeight, 35);
}

TEST(DrawObjGeometry, HitHandleSquareIncludesLeftTopOnly) {
  auto o = Rect(WBOBJ_RECT, {10, 10, 50, 30});
  // A handle at 10 catches 5 up to and including 14 on each axis: five units before it and four
  // after. The point at 15 is therefore a miss.
  EXPECT_EQ(o->HitHandle({5, 5}), 0);
  EXPECT_EQ(o->HitHandle({14, 14}), 0);
  EXPECT_EQ(o->HitHandle({15, 10}), -1);
  EXPECT_EQ(o->HitHandle({30, 8}), 1);
  CPencilObj empty(2);
  EXPECT_EQ(empty.HitHandle({0, 0}), -1);
}

TEST(DrawObjGeometry, InvalidRectUnitesWithLastBounds) {
  auto o = Rect(WBOBJ_RECTFILL, {10, 10, 20, 20});
  // The bounds (9,9)-(21,21) grow by 10 on each side. There are no earlier bounds yet, so nothing
  // else is added.
  EXPECT_EQ(o->GetInvalidRect(), (WBRect{-1, -1, 31, 31}));
  o->Offset({100, 0});
  EXPECT_EQ(o->GetInvalidRect(), (WBRect{-1, -1, 131, 31}));
  // Each call stores the current bounds for the next one. The call after the move covers old and
  // new places, and this repeat covers the new place alone, so a call made merely to look would
  // lose the old area.
  EXPECT_EQ(o->GetInvalidRect(), (WBRect{99, -1, 131, 31}));
}

TEST(DrawObjGeometry, InvalidRectCoversWidePensAndArrowHeads) {
  // Half the pen width, and for an arrow its head (20 times the width), around the new bounds and
  // the last ones alike, so that moving it leaves nothing of it behind.
  auto line = CreateDrawObj(WBOBJ_LINE, 1);
  const WBPoint pts[] = {{100, 100}, {110, 100}};
  line->SetPoints(pts, 2);
  line->SetWidth(9);
  // The margin is 10 + 9 / 2 = 14 around the bounds (99,99)-(111,101), with integer division.
  EXPECT_EQ(line->GetInvalidRect(), (WBRect{85, 85, 125, 115}));
  auto arrow = CreateDrawObj(WBOBJ_ARROW, 2);
  arrow->SetPoints(pts, 2);
  arrow->SetWidth(4);
  // The margin is 10 + 4 / 2 + 20 * 4 = 92, so the left side is 99 - 92 = 7 and the right side 111
  // + 92 = 203.
  EXPECT_EQ(arrow->GetInvalidRect(), (WBRect{7, 7, 203, 193}));
  arrow->Offset({300, 0});
  EXPECT_EQ(arrow->GetInvalidRect(), (WBRect{7, 7, 503, 193}));
  EXPECT_EQ(line->GetBoundRect(), (WBRect{99, 99, 111, 101}));  // the bounds themselves stay
}

TEST(DrawObjGeometry, CoordinatesSaturateInsteadOfWrapping) {
  const int32_t big = 0x7FFFFFF0;
  auto o = Rect(WBOBJ_RECT, {-big, -big, big, big});
  // The width here is about twice INT32_MAX, so the middle comes out as 0 only if the difference
  // is taken in more than 32 bits.
  EXPECT_EQ(o->GetPoints()[1].x, 0);
  o->Offset({100, 100});
  // The value lies 15 below the maximum, so adding 100 stops at INT32_MAX. Wrapping would throw
  // the corner to the far negative side.
  EXPECT_EQ(o->GetPoints()[4], (WBPoint{INT32_MAX, INT32_MAX}));
  EXPECT_EQ(o->GetBoundRect().right, INT32_MAX);
  CIconObj icon(1);
  icon.SetIcon(1, {INT32_MAX - 1, 0});
  EXPECT_EQ(icon.GetPoints()[4].x, INT32_MAX);
}

TEST(DrawObjGeometry, ArrowWithoutLengthHasNoHead) {
  WBPoint p1, p2;
  EXPECT_FALSE(CArrowObj::ComputeHead({5, 5}, {5, 5}, 20, p1, p2));
  // The outputs matter only when the call returns true. The tip is the second point, and
  // truncating before subtracting gives 100 - 19 = 81, where rounding the exact 80.4 would give
  // 80.
  ASSERT_TRUE(CArrowObj::ComputeHead({0, 0}, {100, 0}, 20, p1, p2));
  // cos(0.19635) * 20 = 19.6 and sin * 20 = 3.9, each truncated.
  EXPECT_EQ(p1, (WBPoint{81, 3}));
  EXPECT_EQ(p2, (WBPoint{81, -3}));
  ASSERT_TRUE(CArrowObj::ComputeHead({100, 0}, {0, 0}, 20, p1, p2));
  // With the direction reversed, p1 still has the positive y. The two head points are thus not a
  // plain rotation of the first case.
  EXPECT_EQ(p1, (WBPoint{19, 3}));
  EXPECT_EQ(p2, (WBPoint{19, -3}));
}

// ---- hit tests of the objects ----

TEST(DrawObjHit, SelectionRectangles) {
  CPencilObj curve(1);
  const WBPoint c[] = {{10, 10}, {20, 40}, {30, 10}, {40, 40}};
  curve.SetPoints(c, 4);
  EXPECT_TRUE(curve.IntersectsRect({0, 0, 100, 100}));     // holds the whole curve
  // Closing the curve back to its first point encloses the triangle (10,10), (20,40), (25,25),
  // which holds (15,21). A selection there hits although no stroke is drawn inside it.
  EXPECT_TRUE(curve.IntersectsRect({14, 20, 16, 22}));     // inside the region between strokes
  EXPECT_FALSE(curve.IntersectsRect({60, 60, 70, 70}));

  CPolyObj two(2);  // a 2-point polygon hit-tests as a segment
  const WBPoint t[] = {{0, 0}, {100, 100}};
  // Two points enclose no area, so a region test would miss everything; the segment test finds the
  // diagonal crossing (50,50).
  two.SetPoints(t, 2);
  EXPECT_TRUE(two.IntersectsRect({48, 48, 52, 52}));
  EXPECT_FALSE(two.IntersectsRect({60, 10, 70, 20}));

  CPolyObj tri(3);  // a triangle by its region
  const WBPoint tr[] = {{0, 0}, {100, 0}, {0, 100}};
  tri.SetPoints(tr, 3);
  EXPECT_TRUE(tri.IntersectsRect({10, 10, 20, 20}));
  // The slanted side is x + y = 100, and the nearest corner (60,60) sums to 120. The rectangle
  // lies inside the triangle's bounds but outside its region.
  EXPECT_FALSE(tri.IntersectsRect({60, 60, 80, 80}));
  EXPECT_FALSE(tri.IntersectsRect({50, 50, 50, 60}));  // empty
  CPolyObj none(4);
  EXPECT_FALSE(none.IntersectsRect({-10, -10, 10, 10}));

  CLineObj line(5);
  const WBPoint l[] = {{0, 0}, {100, 50}};
  line.SetPoints(l, 2);
  line.SetWidth(1);
  EXPECT_TRUE(line.ContainsPoint({50, 25}));
  EXPECT_FALSE(line.ContainsPoint({50, 30}));
  line.SetWidth(12);
  // The point (50,30) is about 4.5 from the line. Half of width 12 is 6 and reaches it, while at
  // width 1 it's out of reach.
  EXPECT_TRUE(line.ContainsPoint({50, 30}));

  auto box = Rect(WBOBJ_RECT, {10, 10, 20, 20});
  // The box is tested by its bounds (9,9)-(21,21), with left and top included and right and bottom
  // excluded. Its interior counts too, and a rectangle starting at 21 touches without overlapping.
  EXPECT_TRUE(box->ContainsPoint({9, 9}));
  EXPECT_FALSE(box->ContainsPoint({21, 21}));
  EXPECT_TRUE(box->IntersectsRect({20, 20, 30, 30}));
  EXPECT_FALSE(box->IntersectsRect({21, 21, 30, 30}));
}

// ---- blobs ----

TEST(DrawObjBlob, GoldenBytesOfEachKind) {
  CLineObj line(1);
  line.SetColor(0x00FF0000);
  line.SetPenStyle(2);
  line.SetWidth(3);
  const WBPoint lp[] = {{1, -1}, {0x01020304, 5}};
  line.SetPoints(lp, 2);
  // Layout: colour in 4 bytes, pen style and width in 1 each, then four coordinates of 4 bytes, 22
  // in all. Numbers are little-endian, and -1 is stored as ffffffff.
  EXPECT_EQ(Blob(line), Hex("0000ff00 02 03 01000000 ffffffff 04030201 05000000"));

  auto rect = Rect(WBOBJ_ROUNDRECT, {10, 20, 30, 40});
  rect->SetColor(0x123456);
  rect->MoveHandle(4, {-30, 0});  // dragged across: stored unnormalised
  EXPECT_EQ(Blob(*rect), Hex("56341200 00 01 0a000000 14000000 00000000 28000000"));

  auto fill = Rect(WBOBJ_ELLIPSEFILL, {1, 2, 3, 4});
  fill->SetFillStyle(5);
  // A filled shape has a single style byte and no width, so its blob is 21 bytes, one shorter than
  // an outline's.
  EXPECT_EQ(Blob(*fill), Hex("00000000 05 01000000 02000000 03000000 04000000"));

  CPenObj pen(1);
  const WBPoint pp[] = {{1, 2}, {3, 4}};
  pen.SetPoints(pp, 2);
  // Point lists put a 4-byte count after the style, which makes the size 10 + 8n, here 26.
  EXPECT_EQ(Blob(pen), Hex("00000000 00 01 02000000 01000000 02000000 03000000 04000000"));

  CTextObj text(1);
  text.SetRect({0, 0, 10, 10});
  ASSERT_TRUE(text.SetText("白板"));
  ASSERT_TRUE(text.SetFaceName("宋体"));
  const std::vector<BYTE> tb = Blob(text);
  // A text has 82 fixed bytes followed by the text itself. The length at offset 64 counts encoded
  // bytes, so two characters of two bytes each give 4. The face name starts at offset 32 and ends
  // with a NUL.
  ASSERT_EQ(tb.size(), 86u);
  EXPECT_EQ(GetU16(&tb[64]), 4);
  EXPECT_EQ(std::vector<BYTE>(tb.begin() + 82, tb.end()), Hex("b0d7b0e5"));       // GBK "白板"
  EXPECT_EQ(std::vector<BYTE>(tb.begin() + 32, tb.begin() + 37), Hex("cbcecce500"));  // GBK "宋体"

  CIconObj icon(1);
  icon.SetIcon(136, {7, 8});
  // The blob holds the icon number and the top left point. The size isn't stored, so changing the
  // fixed 32 would resize icons already saved.
  EXPECT_EQ(Blob(icon), Hex("88000000 07000000 08000000"));
}

TEST(DrawObjBlob, SizesForLengthZero) {
  CTextObj text(1);
  text.SetTextBytes(std::string(200, 'a'));
  CPencilObj pencil(1);
  const WBPoint p[3] = {};
  pencil.SetPoints(p, 3);
  const std::pair<std::unique_ptr<CDrawObj>, uint32_t> cases[] = {
      {CreateDrawObj(WBOBJ_ARROW, 1), 22u}, {CreateDrawObj(WBOBJ_ELLIPSE, 1), 22u},
      {CreateDrawObj(WBOBJ_RECTFILL, 1), 21u}, {CreateDrawObj(WBOBJ_POLY, 1), 10u},
      {CreateDrawObj(WBOBJ_TEXT, 1), 82u}, {CreateDrawObj(WBOBJ_ICON, 1), 12u}};
  for (const auto& [obj, size] : cases) {
    EXPECT_EQ(obj->GetData(nullptr, 0), size) << obj->GetType();
    BYTE buf[64];
    // A return of 0 means nothing was written, even though the size query for the same object
    // gives a nonzero answer.
    EXPECT_EQ(obj->GetData(buf, sizeof buf), 0u) << "no points: nothing written";
  }
  EXPECT_EQ(text.GetData(nullptr, 0), 282u);
  EXPECT_EQ(pencil.GetData(nullptr, 0), 34u);
  // One byte less than the 34 needed (10 + 8 * 3) is refused outright; there is no partial write.
  BYTE small[33];
  EXPECT_EQ(pencil.GetData(small, sizeof small), 0u);
  // A null buffer asks for the size only together with length 0. With any other length it counts
  // as a failed write.
  EXPECT_EQ(pencil.GetData(nullptr, 34), 0u);
}

TEST(DrawObjBlob, LengthRules) {
  // A 21-byte blob to an outline rectangle changes nothing.
  CRectObj rect(1);
  const std::vector<BYTE> b21(21, 0x11);
  rect.SetData(b21.data(), 21);
  EXPECT_EQ(rect.GetPointCount(), 0u);
  EXPECT_EQ(rect.GetColor(), 0u);

  // Rectangles are read normalised.
  auto flipped = Hex("ff000000 00 02 32000000 28000000 0a000000 14000000");
  // The stored corners are (50,40) and (10,20), so both axes need swapping.
  rect.SetData(flipped.data(), static_cast<uint32_t>(flipped.size()));
  EXPECT_EQ(rect.GetPoints()[0], (WBPoint{10, 20}));
  EXPECT_EQ(rect.GetPoints()[4], (WBPoint{50, 40}));
  EXPECT_EQ(rect.GetWidth(), 2);

  // A point list whose count disagrees with its length takes only the style.
  CPencilObj pencil(2);
  const WBPoint keep[] = {{1, 1}, {2, 2}};
  pencil.SetPoints(keep, 2);
  // The count says 3, which needs 34 bytes, but the blob has 26 with room for two points. Colour,
  // pen style and width are applied before the points are rejected, so SetData can change part of
  // an object.
  auto mismatch = Hex("aa000000 01 04 03000000 01000000 02000000 03000000 04000000");
  pencil.SetData(mismatch.data(), static_cast<uint32_t>(mismatch.size()));
  EXPECT_EQ(pencil.GetColor(), 0xAAu);
  EXPECT_EQ(pencil.GetWidth(), 4);
  EXPECT_EQ(pencil.GetPenStyle(), 1);
  EXPECT_EQ(Points(pencil), (std::vector<WBPoint>{{1, 1}, {2, 2}}));

  // Lines take only exactly 22 bytes.
  CLineObj line(3);
  std::vector<BYTE> l23(23, 1);
  line.SetData(l23.data(), 23);
  EXPECT_EQ(line.GetPointCount(), 0u);
}

TEST(DrawObjBlob, HostilePointCountsAllocateNothing) {
  // n = 0x20000000 makes 10 + 8n wrap to 10 in 32 bits: the blob must be refused before any
  // allocation.
  for (uint32_t n : {0x20000000u, 0xFFFFFFFFu, 0x1FFFFFFFu, 1u}) {
    BYTE blob[10] = {1, 0, 0, 0, 0, 1};
    PutU32(blob + 6, n);
    CPolyObj poly(1);
    poly.SetData(blob, sizeof blob);
    EXPECT_EQ(poly.GetPointCount(), 0u) << n;
    EXPECT_EQ(poly.GetColor(), 1u);
  }
  BYTE empty[10] = {};
  CPenObj pen(1);
  const WBPoint keep[] = {{5, 5}};
  pen.SetPoints(keep, 1);
  // An agreeing count of zero is valid input, so the existing point is removed instead of kept as
  // after a mismatch.
  pen.SetData(empty, sizeof empty);  // n = 0 with 10 bytes agrees: no points
  EXPECT_EQ(pen.GetPointCount(), 0u);
}

TEST(DrawObjBlob, TextKeepsItsBytesAndAcceptsLongTexts) {
  // Bytes that are not valid GBK survive a round trip untouched.
  CTextObj t(1);
  // The box is needed because a text without points writes no blob.
  t.SetRect({0, 0, 5, 5});
  // The explicit length 9 covers four raw bytes and " tail", so the string doesn't depend on where
  // a terminator is found.
  const std::string raw("\x81\x30\xff\x80 tail", 9);
  ASSERT_TRUE(t.SetTextBytes(raw));
  const auto blob = Blob(t);
  CTextObj back(2);
  back.SetData(blob.data(), static_cast<uint32_t>(blob.size()));
  EXPECT_EQ(back.GetTextBytes(), raw);
  EXPECT_EQ(Blob(back), blob);

  // A text of 300 bytes is read whole (L agrees with the length).
  CTextObj longer(3);
  longer.SetRect({0, 0, 5, 5});
  // 300 doesn't fit in one byte, so this also exercises both bytes of the length field.
  longer.SetTextBytes(std::string(300, 'x'));
  const auto lb = Blob(longer);
  CTextObj lback(4);
  lback.SetData(lb.data(), static_cast<uint32_t>(lb.size()));
  EXPECT_EQ(lback.GetTextBytes().size(), 300u);

  // A length that disagrees with L keeps the previous text, but takes colour, font and box.
  auto bad = lb;
  // One extra byte makes the blob 383 long where the fixed part plus L gives 382.
  bad.push_back(0);
  CTextObj kept(5);
  kept.SetTextBytes("old");
  kept.SetData(bad.data(), static_cast<uint32_t>(bad.size()));
  EXPECT_EQ(kept.GetTextBytes(), "old");
  EXPECT_EQ(kept.GetPointCount(), 8u);

  // A face name without NUL gets one at its last byte.
  std::vector<BYTE> nf(82, 'A');
  PutU16(&nf[64], 0);
  CTextObj face(6);
  face.SetData(nf.data(), 82);
  WBLogFont f;
  face.GetLogFont(f);
  // The name field holds 32 bytes, and the forced NUL takes the last one, leaving 31 letters.
  // Without it, strlen would run on past the field.
  EXPECT_EQ(std::strlen(f.lfFaceName), 31u);

  // An edit that code page 936 cannot hold is refused and changes nothing.
  EXPECT_FALSE(t.SetText("\xF0\x9F\x98\x80"));
  EXPECT_EQ(t.GetTextBytes(), raw);
  // The length field has 16 bits, so 65535 bytes is the most it can describe and 65536 is refused.
  EXPECT_FALSE(t.SetTextBytes(std::string(0x10000, 'a')));
}

TEST(DrawObjBlob, EveryKindRoundTrips) {
  // The fixed seed makes a failure repeatable. With 200 rounds over 13 kinds, each kind is tried
  // at least 15 times with different values.
  std::mt19937 rng(27);
  for (int round = 0; round < 200; ++round) {
    const int type = 1 + round % 13;
    auto o = CreateDrawObj(type, 1);
    std::uniform_int_distribution<int32_t> coord(-100000, 100000);
    // The box is put in order first because reading a blob orders it too. An unordered box would
    // come back with its corners exchanged, and the blobs would differ.
    const WBRect r = NormalizeRect({coord(rng), coord(rng), coord(rng), coord(rng)});
    if (type == WBOBJ_ICON) {
      static_cast<CIconObj*>(o.get())->SetIcon(rng(), {r.left, r.top});
    } else if (type >= 3 && type <= 10 && type != 9) {
      o->SetRect(r);
    } else {
      // Lines and arrows take exactly two points, as their blob has a fixed size. The polygon, pen
      // and pencil get 1 to 30.
      std::vector<WBPoint> pts(type <= 2 ? 2 : 1 + rng() % 30);
      for (auto& p : pts) p = {coord(rng), coord(rng)};
      o->SetPoints(pts.data(), pts.size());
    }
    o->SetColor(rng() & 0xFFFFFF);
    o->SetWidth(static_cast<BYTE>(rng()));
    // Styles stay within the valid codes, 0 to 4 for pens and 0 to 6 for fills, while the width
    // may be any byte, including 0.
    o->SetPenStyle(static_cast<BYTE>(rng() % 5));
    o->SetFillStyle(static_cast<BYTE>(rng() % 7));
    if (type == WBOBJ_TEXT) o->SetTextBytes(std::string(rng() % 200, 'q'));
    const auto blob = Blob(*o);
    auto back = CreateDrawObj(type, 2);
    back->SetData(blob.data(), static_cast<uint32_t>(blob.size()));
    // Comparing blobs checks just what the kind stores: an icon, for example, doesn't save the
    // colour set above.
    EXPECT_EQ(Blob(*back), blob) << type;
    EXPECT_EQ(back->GetBoundRect(), o->GetBoundRect()) << type;
  }
}

TEST(DrawObjCopy, CopiesStyleAndPointsButNotIdentity) {
  CPolyObj src(10);
  src.CreateLButtonDown({0, 0});
  src.CreateLButtonDown({5, 5});  // src is creating, capacity 10
  src.SetColor(0xABCDEF);
  src.SetWidth(7);
  src.SetTextBytes("t");
  src.GetInvalidRect();  // sets its last bounds
  CPolyObj dst(20);
  dst.CopyFrom(src);
  EXPECT_EQ(dst.GetId(), 20u);
  EXPECT_FALSE(dst.IsCreating());
  // The points are copied but the spare room isn't, so capacity reads 0 on a copy that does hold
  // points.
  EXPECT_EQ(dst.GetCapacity(), 0u);
  EXPECT_EQ(dst.GetColor(), 0xABCDEFu);
  EXPECT_EQ(dst.GetWidth(), 7);
  EXPECT_EQ(dst.GetTextBytes(), "t");
  EXPECT_EQ(Points(dst), Points(src));
  // Last bounds not copied: the first invalid rectangle is the bound rectangle alone (grown by half
  // the pen width, 7 / 2).
  EXPECT_EQ(dst.GetInvalidRect(), InflateRect(dst.GetBoundRect(), 13, 13));
  // Copying an object onto itself must leave its contents as they were.
  dst.CopyFrom(dst);
  EXPECT_EQ(dst.GetColor(), 0xABCDEFu);
}

// ---- the scratch buffer ----

class FailingBuffer : public CLockedBuffer {
 public:
  // Switches allocation failure on and off during a test, so running out of memory can be tried
  // without using any up.
  bool fail = false;

 protected:
  BYTE* Allocate(size_t size) override { return fail ? nullptr : CLockedBuffer::Allocate(size); }
};

TEST(LockedBuffer, GrowsNeverShrinksAndFailsToEmpty) {
  FailingBuffer b;
  BYTE* first = b.Reserve(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(b.GetCapacity(), 100u);
  // A smaller request returns the same block at full capacity, so pointers stay valid as long as
  // no call asks for more than the capacity.
  EXPECT_EQ(b.Reserve(50), first);
  EXPECT_EQ(b.GetCapacity(), 100u);
  b.fail = true;
  // A failed growth also gives up the block held before: buffer and capacity both go back to
  // empty. Callers must check the result and can't fall back on the old contents.
  EXPECT_EQ(b.Reserve(200), nullptr);
  EXPECT_EQ(b.GetBuffer(), nullptr);
  EXPECT_EQ(b.GetCapacity(), 0u);
  b.fail = false;
  EXPECT_NE(b.Reserve(10), nullptr);
  // After a failure the buffer works again and starts from the new request, 10, with no memory of
  // the earlier 100.
  EXPECT_EQ(b.GetCapacity(), 10u);
}

}  // namespace
