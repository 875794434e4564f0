/*
 * Builds named test inputs from record bytes that carry coordinates, sizes and offsets at or near
 * the ends of the 32-bit range. CaseWriter creates an object, gives it geometry and wraps the
 * operation that adds it in a view record for one page. Its methods return strings, so a case is a
 * run of records joined with + in the order they are to be applied. Each case also has a flag,
 * true where a point is given and false where the point is left empty.
 */
#include "wb_extreme_records.h"

#include <cstdint>
#include <iterator>
#include <memory>

#include "draw_obj_kinds.h"
#include "wb_paint.h"
#include "wb_records.h"

namespace {

// The two ends are not symmetric: -kMin does not fit in an int32_t, and neither does the distance
// kMax - kMin, which is 2^32 - 1.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Keeps no track of the objects it has written: a move refers to its object by the id that was
// passed to Add earlier in the same case.
class CaseWriter {
 public:
  explicit CaseWriter(DWORD pageId) : m_page(pageId) {}

  // An object of the kind through the given points (the rectangle kinds: two corners).
  std::string Add(int type, DWORD id, const std::vector<WBPoint>& points) const {
    std::unique_ptr<CDrawObj> obj = CreateDrawObj(type, id);
    obj->SetColor(0x0000FF);
    obj->SetWidth(3);
    // These kinds take the whole list. The others read just points[0] and points[1] as opposite
    // corners, so callers must pass at least two points.
    const bool pointList = type == WBOBJ_LINE || type == WBOBJ_ARROW || type == WBOBJ_POLY || type == WBOBJ_PEN ||
                           type == WBOBJ_PENCIL;
    if (pointList)
      obj->SetPoints(points.data(), points.size());
    else
      obj->SetRect({points[0].x, points[0].y, points[1].x, points[1].y});
    return Add(*obj);
  }
  // Width and weight are fixed at opposite extremes, so callers vary the rectangle and the height.
  // The text contains a line break to bring in a second line.
  std::string Text(DWORD id, const WBRect& rect, int32_t height) const {
    std::unique_ptr<CDrawObj> obj = CreateDrawObj(WBOBJ_TEXT, id);
    obj->SetRect(rect);
    WBLogFont font;
    font.lfHeight = height;
    font.lfWidth = kMin;
    font.lfWeight = kMax;
    obj->SetLogFont(font);
    obj->SetTextBytes("extreme\r\ntext");
    return Add(*obj);
  }
  // An icon takes an icon id and one position, which the general Add cannot set, so it is built
  // through its concrete class.
  std::string Icon(DWORD id, const WBPoint& at) const {
    CIconObj icon(id);
    icon.SetIcon(kStampIconId, at);
    return Add(icon);
  }
  // One move may come back as several operations; each becomes a record of its own, kept in order.
  std::string MoveObjects(DWORD id, const WBPoint& offset) const {
    std::string records;
    for (const std::string& op : BuildMoveObjectsOps(0, offset, {id})) records += BuildViewOpRecord(m_page, op);
    return records;
  }
  std::string MoveHandle(DWORD id, int handle, const WBPoint& offset) const {
    return BuildViewOpRecord(m_page, BuildMoveHandleOp(0, id, handle, offset));
  }
  // The record carries the id given here instead of m_page. The caller passes pageId + 1, so the
  // new page does not reuse the id of the page the other records address.
  std::string NewPage(DWORD id, const WBSize& size) const {
    WBNewPageInfo info;
    info.pageId = id;
    info.size = size;
    info.subPageCount = 1;
    return BuildNewPageRecord(info);
  }
  std::string Scroll(const WBPoint& position, const WBSize& page, const WBSize& total) const {
    return BuildViewOpRecord(m_page, BuildScrollOp(position, page, total));
  }

 private:
  std::string Add(const CDrawObj& obj) const { return BuildViewOpRecord(m_page, BuildAddObjectOp(0, obj)); }
  DWORD m_page;
};

}  // namespace

std::vector<WBExtremeCase> WBExtremeRecordCases(DWORD pageId) {
  const CaseWriter w(pageId);
  // Opposite corners of the range, used as line ends or as rectangle corners depending on the
  // kind.
  const std::vector<WBPoint> span = {{kMin, kMin}, {kMax, kMax}};
  const WBPoint mid{300, 300};
  // Object ids run from 101 to 124 without repeats, so no case refers to another's object. Sums
  // and differences leave the range although each number fits: ends at -2^30 and 2^30 lie 2^31
  // apart, one more than kMax, and the ellipse's left edge 10 moved by kMax would be 2147483657.
  // Zoom records stand before the object they are combined with.
  return {
      {"line from x = -1,500,000,000 to +1,500,000,000",
       w.Add(WBOBJ_LINE, 101, {{-1500000000, 300}, {1500000000, 300}}), true, mid},
      {"polyline of two points at x = -2^30 and +2^30", w.Add(WBOBJ_PEN, 102, {{-(1 << 30), 200}, {1 << 30, 200}}),
       true, {300, 200}},
      {"object moved by 2^31-1", w.Add(WBOBJ_RECTFILL, 103, {{100, 100}, {200, 200}}) + w.MoveObjects(103, {kMax, kMax}),
       true, {150, 150}},
      {"handle moved by 2^31-1", w.Add(WBOBJ_RECT, 104, {{100, 100}, {200, 200}}) + w.MoveHandle(104, 4, {kMax, kMax}),
       true, {400, 400}},
      {"object moved by 2^31-1, then by -2^31 twice",
       w.Add(WBOBJ_ELLIPSE, 105, {{10, 10}, {50, 50}}) + w.MoveObjects(105, {kMax, 0}) +
           w.MoveObjects(105, {kMin, 0}) + w.MoveObjects(105, {kMin, kMin}),
       true, {30, 30}},
      {"text handle moved by -2^31", w.Add(WBOBJ_TEXT, 106, {{300, 300}, {400, 400}}) + w.MoveHandle(106, 0, {kMin, kMin}),
       true, {350, 350}},
      {"polyline point moved by 2^31-1 and -2^31",
       w.Add(WBOBJ_PENCIL, 107, {{20, 20}, {40, 60}, {80, 30}}) + w.MoveHandle(107, 1, {kMax, kMin}), true, {20, 20}},
      {"arrow over the whole range", w.Add(WBOBJ_ARROW, 108, span), true, mid},
      {"arrow from the page to the near corner of the range", w.Add(WBOBJ_ARROW, 109, {{100, 100}, {kMin, kMin}}), true,
       {100, 100}},
      {"arrow from the near corner of the range into the page", w.Add(WBOBJ_ARROW, 110, {{kMin, kMin}, {250, 250}}),
       true, {250, 250}},
      {"rectangle over the whole range", w.Add(WBOBJ_RECT, 111, span), true, mid},
      {"filled rectangle over the whole range", w.Add(WBOBJ_RECTFILL, 112, span), true, mid},
      {"rounded rectangle over the whole range", w.Add(WBOBJ_ROUNDRECT, 113, span), true, mid},
      {"filled rounded rectangle over the whole range", w.Add(WBOBJ_ROUNDRECTFILL, 114, span), true, mid},
      {"ellipse over the whole range", w.Add(WBOBJ_ELLIPSE, 115, span), true, mid},
      {"filled ellipse over the whole range", w.Add(WBOBJ_ELLIPSEFILL, 116, span), true, mid},
      {"polygon through the corners of the range",
       w.Add(WBOBJ_POLY, 117, {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}), true, mid},
      {"freehand curve through the page and both ends of the range",
       w.Add(WBOBJ_PENCIL, 118, {{kMin, kMax}, {100, 100}, {kMax, kMin}, {kMin, kMin}}), true, {100, 100}},
      {"text box over the whole range with the lowest font height", w.Text(119, {kMin, kMin, kMax, kMax}, kMin), true,
       mid},
      {"text box with the highest font height", w.Text(120, {0, 0, 500, 500}, kMax), true, mid},
      {"icon at the far corner of the range", w.Icon(121, {kMax, kMax}), false, {}},
      {"icon at the near corner of the range", w.Icon(122, {kMin, kMin}), false, {}},
      {"scroll to both ends of the range",
       w.Scroll({kMax, kMax}, {kMax, kMax}, {kMin, kMin}) + w.Scroll({kMin, kMin}, {kMin, kMin}, {kMax, kMax}), false,
       {}},
      {"new page of 2^31-1 by 2^31-1 pixels", w.NewPage(pageId + 1, {kMax, kMax}), false, {}},
      {"line over the whole range at 400 %", BuildZoomRecord(400, 100) + w.Add(WBOBJ_LINE, 123, span), true, {100, 100}},
      {"polygon over the whole range at 25 %",
       BuildZoomRecord(25, 100) + w.Add(WBOBJ_POLY, 124, {{kMin, kMax}, {kMax, kMax}, {kMax, kMin}}), true, mid},
  };
}
