// Painting of the thirteen kinds into a device context of the window layer. Every coordinate is
// scaled in 64 bits; segments are cut at the edges of the painted square (+-kMaxPaintCoord) and
// other coordinates clamped to it before they reach the DC, so the part of an object that lies on
// a page is drawn where it lies whatever coordinates a peer sent. GDI objects are made for each
// paint and deleted afterwards, and the DC's selections and modes are put back as they were.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstring>
#include <string>

#include "draw_obj_kinds.h"
#include "locked_buffer.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "wb_paint.h"

namespace {

bool CanPaint(CDC* dc, int denominator) { return dc != nullptr && dc->GetSafeHdc() != nullptr && denominator > 0; }

int32_t ClampPaint(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kMaxPaintCoord, kMaxPaintCoord)); }

// c * n / d in 64 bits, not clamped (|c| <= 2^31, so the product fits).
int64_t Scaled(int64_t c, int n, int d) { return c * n / d; }

bool InPaintSquare(int64_t x, int64_t y) {
  return x >= -kMaxPaintCoord && x <= kMaxPaintCoord && y >= -kMaxPaintCoord && y <= kMaxPaintCoord;
}

// The part of the segment (x0, y0) -> (x1, y1) inside the painted square (clipped in long double,
// whose 64-bit mantissa holds every scaled coordinate), its ends rounded to pixels; an end inside
// the square stays exact. False when no part of the segment lies in the square.
bool CutToPaintSquare(int64_t x0, int64_t y0, int64_t x1, int64_t y1, POINT& a, POINT& b) {
  if (InPaintSquare(x0, y0) && InPaintSquare(x1, y1)) {
    a = {static_cast<LONG>(x0), static_cast<LONG>(y0)};
    b = {static_cast<LONG>(x1), static_cast<LONG>(y1)};
    return true;
  }
  using Real = long double;
  const Real dx = static_cast<Real>(x1 - x0), dy = static_cast<Real>(y1 - y0);
  const Real lo = static_cast<Real>(-kMaxPaintCoord), hi = static_cast<Real>(kMaxPaintCoord);
  Real t0 = 0, t1 = 1;
  if (!ClipSegmentToBox<Real>(x0, y0, dx, dy, lo, lo, hi, hi, t0, t1)) return false;
  auto at = [](int64_t from, Real delta, Real t) {
    return ClampPaint(static_cast<int64_t>(std::llround(static_cast<Real>(from) + delta * t)));
  };
  a = t0 == 0 ? POINT{static_cast<LONG>(x0), static_cast<LONG>(y0)} : POINT{at(x0, dx, t0), at(y0, dy, t0)};
  b = t1 == 1 ? POINT{static_cast<LONG>(x1), static_cast<LONG>(y1)} : POINT{at(x0, dx, t1), at(y0, dy, t1)};
  return true;
}

// A pen width at the zoom: max(1, width * n / d), bounded like a coordinate.
int ScaledPenWidth(int width, int n, int d) {
  return static_cast<int>(std::max<int64_t>(1, ClampPaint(int64_t{width} * n / d)));
}

HGDIOBJ HandleOf(const CGdiObject* object) { return object != nullptr ? object->m_hObject : nullptr; }

// Puts back what a paint changes in the DC. Declared after the GDI objects of a paint, so it runs
// first and the objects are deleted once they are no longer selected.
class SavedDcState {
 public:
  explicit SavedDcState(CDC& dc)
      : m_dc(dc),
        m_pen(HandleOf(dc.GetCurrentPen())),
        m_brush(HandleOf(dc.GetCurrentBrush())),
        m_font(HandleOf(dc.GetCurrentFont())),
        m_bkMode(dc.GetBkMode()),
        m_textColor(dc.GetTextColor()),
        m_brushOrg(dc.GetBrushOrg()) {}
  ~SavedDcState() {
    if (m_pen) m_dc.SelectObject(m_pen);
    if (m_brush) m_dc.SelectObject(m_brush);
    if (m_font) m_dc.SelectObject(m_font);
    m_dc.SetBkMode(m_bkMode);
    m_dc.SetTextColor(m_textColor);
    m_dc.SetBrushOrg(m_brushOrg);
  }
  SavedDcState(const SavedDcState&) = delete;
  SavedDcState& operator=(const SavedDcState&) = delete;

 private:
  CDC& m_dc;
  HGDIOBJ m_pen, m_brush, m_font;
  int m_bkMode;
  COLORREF m_textColor;
  CPoint m_brushOrg;
};

struct Box {
  int32_t left, top, right, bottom;
};

// Points 0 and 4 scaled and normalised.
Box ScaledBox(const WBPoint* pts, int n, int d) {
  const int32_t x0 = ScalePaintCoord(pts[0].x, n, d), y0 = ScalePaintCoord(pts[0].y, n, d);
  const int32_t x4 = ScalePaintCoord(pts[4].x, n, d), y4 = ScalePaintCoord(pts[4].y, n, d);
  return {std::min(x0, x4), std::min(y0, y4), std::max(x0, x4), std::max(y0, y4)};
}

// The 32 x 32 stamp: a red seal with a white tick.
QImage DrawStampIcon() {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(160, 0, 0), 2));
  p.setBrush(QColor(220, 30, 30));
  p.drawEllipse(QRect(1, 1, 29, 29));
  QPen tick(Qt::white, 4);
  tick.setCapStyle(Qt::SquareCap);
  tick.setJoinStyle(Qt::MiterJoin);
  p.setPen(tick);
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  path.moveTo(9, 16);
  path.lineTo(14, 21);
  path.lineTo(23, 10);
  p.drawPath(path);
  p.end();
  return image;
}

}  // namespace

int32_t ScalePaintCoord(int64_t c, int numerator, int denominator) {
  return ClampPaint(c * numerator / denominator);
}

void RegisterWhiteboardIcons() { RegisterIconResource(kStampIconId, DrawStampIcon()); }

// ---- handles ----

void CDrawObj::DrawHandlesScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.empty()) return;
  const int64_t half = std::clamp<int64_t>(int64_t{numerator} * 10 / (int64_t{denominator} * 2), 0, kMaxPaintCoord);
  const int side = static_cast<int>(2 * half);
  for (const WBPoint& pt : m_points) {
    const int64_t x = ScalePaintCoord(pt.x, numerator, denominator);
    const int64_t y = ScalePaintCoord(pt.y, numerator, denominator);
    dc->PatBlt(static_cast<int>(x - half), static_cast<int>(y - half), side, side, DSTINVERT);
  }
}

// ---- line and arrow ----

void CLineObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.size() < 2) return;
  const int style = PenStyleFromCode(m_penStyle);
  if (style < 0) return;
  POINT a, b;
  if (!CutToPaintSquare(Scaled(m_points[0].x, numerator, denominator), Scaled(m_points[0].y, numerator, denominator),
                        Scaled(m_points[1].x, numerator, denominator), Scaled(m_points[1].y, numerator, denominator), a,
                        b))
    return;
  CPen pen(style, ScaledPenWidth(m_penWidth, numerator, denominator), m_color);
  SavedDcState saved(*dc);
  dc->SelectObject(&pen);
  dc->MoveTo(a.x, a.y);
  dc->LineTo(b.x, b.y);
}

void CArrowObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.size() < 2) return;
  const int style = PenStyleFromCode(m_penStyle);
  if (style < 0) return;
  const int64_t x0 = Scaled(m_points[0].x, numerator, denominator), y0 = Scaled(m_points[0].y, numerator, denominator);
  const int64_t x1 = Scaled(m_points[1].x, numerator, denominator), y1 = Scaled(m_points[1].y, numerator, denominator);
  POINT a, b;
  if (!CutToPaintSquare(x0, y0, x1, y1, a, b)) return;
  // The head lies at the end: with the end outside the painted square none of it can show. With
  // the end inside, its direction is that of the shaft's part in the square.
  const bool head = InPaintSquare(x1, y1);
  const WBPoint start{a.x, a.y}, end{b.x, b.y};
  const int64_t length = ClampPaint(int64_t{m_penWidth} * numerator * 20 / denominator);
  WBPoint p1, p2;
  // An arrow whose ends meet has no direction for its head: it draws nothing.
  if (head && !ComputeHead(start, end, length, p1, p2)) return;
  CPen pen(style, ScaledPenWidth(m_penWidth, numerator, denominator), m_color);
  CBrush brush(m_color);
  SavedDcState saved(*dc);
  dc->SelectObject(&pen);
  dc->SelectObject(&brush);
  dc->MoveTo(start.x, start.y);
  if (!head) {
    dc->LineTo(end.x, end.y);
    return;
  }
  p1 = {ClampPaint(p1.x), ClampPaint(p1.y)};
  p2 = {ClampPaint(p2.x), ClampPaint(p2.y)};
  dc->LineTo(static_cast<int>((int64_t{p1.x} + p2.x) / 2), static_cast<int>((int64_t{p1.y} + p2.y) / 2));
  const POINT corners[3] = {{p1.x, p1.y}, {p2.x, p2.y}, {end.x, end.y}};
  dc->Polygon(corners, 3);
}

// ---- rectangles, rounded rectangles and ellipses ----

void CRectFamilyObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.size() < 8) return;
  const int n = numerator, d = denominator;
  const bool filled = m_type == WBOBJ_RECTFILL || m_type == WBOBJ_ROUNDRECTFILL || m_type == WBOBJ_ELLIPSEFILL;
  const Box b = ScaledBox(m_points.data(), n, d);
  if (filled) {
    const int hatch = HatchStyleFromCode(m_fillStyle);
    if (hatch < 0) return;
    CPen pen(PS_SOLID, 1, m_color);
    CBrush brush;
    if (hatch == HATCH_SOLID) brush.CreateSolidBrush(m_color);
    else brush.CreateHatchBrush(hatch, m_color);
    SavedDcState saved(*dc);
    dc->SelectObject(&pen);
    dc->SelectObject(&brush);
    // Hatches are anchored to the shape: the brush origin follows its top-left corner, taken before
    // the corner is clamped, so the hatch lies the same wherever the corner is.
    const CPoint vp = dc->GetViewportOrg();
    const int64_t left = std::min(Scaled(m_points[0].x, n, d), Scaled(m_points[4].x, n, d));
    const int64_t top = std::min(Scaled(m_points[0].y, n, d), Scaled(m_points[4].y, n, d));
    dc->SetBrushOrg(static_cast<int>((vp.x + left) % 8), static_cast<int>((vp.y + top) % 8));
    if (m_type == WBOBJ_RECTFILL) {
      dc->Rectangle(b.left, b.top, b.right, b.bottom);
    } else if (m_type == WBOBJ_ROUNDRECTFILL) {
      dc->RoundRect(b.left, b.top, b.right, b.bottom, static_cast<int>(2 * (int64_t{b.right} - b.left) / 10),
                    static_cast<int>(2 * (int64_t{b.bottom} - b.top) / 10));
    } else {
      dc->Ellipse(b.left, b.top, b.right, b.bottom);
    }
    return;
  }
  const int style = PenStyleFromCode(m_penStyle);
  if (style < 0) return;
  CPen pen(style, ScaledPenWidth(m_penWidth, n, d), m_color);
  SavedDcState saved(*dc);
  dc->SelectObject(&pen);
  if (m_type == WBOBJ_RECT) {
    // Four lines between the stored corners, which may be unnormalised.
    const int x0 = ScalePaintCoord(m_points[0].x, n, d), y0 = ScalePaintCoord(m_points[0].y, n, d);
    const int x4 = ScalePaintCoord(m_points[4].x, n, d), y4 = ScalePaintCoord(m_points[4].y, n, d);
    dc->MoveTo(x0, y0);
    dc->LineTo(x4, y0);
    dc->MoveTo(x0, y0);
    dc->LineTo(x0, y4);
    dc->MoveTo(x4, y4);
    dc->LineTo(x4, y0);
    dc->MoveTo(x4, y4);
    dc->LineTo(x0, y4);
  } else if (m_type == WBOBJ_ROUNDRECT) {
    const int l = b.left, t = b.top, r = b.right, bo = b.bottom;
    const int rx = (r - l) / 10, ry = (bo - t) / 10;
    dc->MoveTo(l + rx, t);
    dc->LineTo(r - rx, t);
    dc->MoveTo(l + rx, bo);
    dc->LineTo(r - rx, bo);
    dc->MoveTo(l, t + ry);
    dc->LineTo(l, bo - ry);
    dc->MoveTo(r, t + ry);
    dc->LineTo(r, bo - ry);
    dc->Arc(l, t, l + 2 * rx, t + 2 * ry, l + rx + 1, t, l, t + ry + 1);
    dc->Arc(r - 2 * rx, t, r, t + 2 * ry, r, t + ry + 1, r - rx - 1, t);
    dc->Arc(r - 2 * rx, bo - 2 * ry, r, bo, r - rx - 1, bo, r, bo - ry - 1);
    dc->Arc(l, bo - 2 * ry, l + 2 * rx, bo, l, bo - ry - 1, l + rx + 1, bo);
  } else if (m_type == WBOBJ_ELLIPSE) {
    const int cx = (b.right - b.left) / 2 + b.left, cy = (b.bottom - b.top) / 2 + b.top;
    dc->Arc(b.left, b.top, b.right, b.bottom, cx, cy, cx, cy);
  }
}

// ---- text ----

void CTextObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.size() < 8) return;
  const Box b = ScaledBox(m_points.data(), numerator, denominator);
  LOGFONT lf;
  const int64_t height = int64_t{m_font.lfHeight} * numerator / denominator;
  lf.lfHeight = static_cast<LONG>(std::clamp<int64_t>(height, -kMaxPaintFontHeight, kMaxPaintFontHeight));
  lf.lfWidth = std::clamp(m_font.lfWidth, -kMaxPaintFontHeight, kMaxPaintFontHeight);
  lf.lfEscapement = m_font.lfEscapement;
  lf.lfOrientation = m_font.lfOrientation;
  lf.lfWeight = std::clamp(m_font.lfWeight, 0, 1000);
  lf.lfItalic = m_font.lfItalic;
  lf.lfUnderline = m_font.lfUnderline;
  lf.lfStrikeOut = m_font.lfStrikeOut;
  lf.lfCharSet = m_font.lfCharSet;
  lf.lfOutPrecision = m_font.lfOutPrecision;
  lf.lfClipPrecision = m_font.lfClipPrecision;
  lf.lfQuality = m_font.lfQuality;
  lf.lfPitchAndFamily = m_font.lfPitchAndFamily;
  // The face name as UTF-8 for the layer's face table; cut at a character boundary if it must be.
  const std::string face = GetFaceName();
  size_t len = std::min(face.size(), sizeof lf.lfFaceName - 1);
  while (len > 0 && len < face.size() && (static_cast<unsigned char>(face[len]) & 0xC0) == 0x80) --len;
  std::memcpy(lf.lfFaceName, face.data(), len);
  lf.lfFaceName[len] = '\0';
  CFont font;
  if (!font.CreateFontIndirect(&lf)) return;
  const std::string text = GetText();  // bytes that do not convert show as '?'
  SavedDcState saved(*dc);
  dc->SelectObject(&font);
  dc->SetTextColor(m_color);
  dc->SetBkMode(TRANSPARENT);
  RECT r{b.left, b.top, b.right, b.bottom};
  dc->DrawText(text.data(), static_cast<int>(text.size()), &r, 0);
}

// ---- icon ----

void CIconObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.empty()) return;
  // Only icons the program registered draw, never the layer's standard ones.
  if (m_iconId > 0x7FFFFFFFu || !IsIconResource(static_cast<int>(m_iconId))) return;
  HICON icon = LoadIcon(nullptr, static_cast<int>(m_iconId));
  if (icon == nullptr) return;
  const CPoint at(ScalePaintCoord(m_points[0].x, numerator, denominator),
                  ScalePaintCoord(m_points[0].y, numerator, denominator));
  if (numerator == denominator) {
    dc->DrawState(at, CSize(kIconBoxSize, 0), icon, DST_ICON | DSS_NORMAL);
    return;
  }
  // Zoomed: the icon fitted into a square of 32 * n / d at the scaled point 0.
  const int64_t side = std::min<int64_t>(int64_t{kIconBoxSize} * numerator / denominator, kMaxPaintIconSide);
  if (side <= 0) return;
  HICON scaled = CopyImage(icon, IMAGE_ICON, static_cast<int>(side), static_cast<int>(side), 0);
  if (scaled == nullptr) return;
  dc->DrawState(at, CSize(static_cast<int>(side), static_cast<int>(side)), scaled, DST_ICON | DSS_NORMAL);
  DestroyIcon(scaled);
}

// ---- polygon, polyline and freehand ----

void CPointListObj::DrawScaled(CDC* dc, int numerator, int denominator) {
  if (!CanPaint(dc, denominator) || m_points.empty()) return;
  const int style = PenStyleFromCode(m_penStyle);
  if (style < 0) return;
  const size_t count = m_points.size();
  const bool polygon = m_type == WBOBJ_POLY;
  // A polygon asks for room for its closing point.
  const size_t room = polygon ? count + 1 : count;
  if (room > static_cast<size_t>(INT32_MAX) / sizeof(POINT)) return;
  // Point 0 again after the last point closes a polygon of more than two points.
  const size_t drawn = polygon && count != 2 ? count + 1 : count;
  auto scaledX = [&](size_t i) { return Scaled(m_points[i % count].x, numerator, denominator); };
  auto scaledY = [&](size_t i) { return Scaled(m_points[i % count].y, numerator, denominator); };
  CPen pen(style, ScaledPenWidth(m_penWidth, numerator, denominator), m_color);
  CLockedBuffer& scratch = CLockedBuffer::Scratch();
  CLockedBufferLock hold(scratch);
  BYTE* block = scratch.Reserve(room * sizeof(POINT));
  if (block == nullptr) return;
  auto* pts = reinterpret_cast<POINT*>(block);
  SavedDcState saved(*dc);
  dc->SelectObject(&pen);
  bool inside = true;
  for (size_t i = 0; i < count && inside; ++i) inside = InPaintSquare(scaledX(i), scaledY(i));
  if (inside) {
    for (size_t i = 0; i < drawn; ++i) pts[i] = {static_cast<LONG>(scaledX(i)), static_cast<LONG>(scaledY(i))};
    dc->Polyline(pts, static_cast<int>(drawn));
    return;
  }
  // A point lies beyond the painted square: each segment is cut to the square, and the runs of
  // segments that stay joined there are drawn as polylines (a run holds at most `drawn` points).
  size_t run = 0;
  bool joined = false;  // the last segment ended inside the square, where the next one starts
  auto flush = [&] {
    if (run >= 2) dc->Polyline(pts, static_cast<int>(run));
    run = 0;
  };
  for (size_t i = 1; i < drawn; ++i) {
    POINT a, b;
    if (!CutToPaintSquare(scaledX(i - 1), scaledY(i - 1), scaledX(i), scaledY(i), a, b)) {
      flush();
      joined = false;
      continue;
    }
    if (!joined) {
      flush();
      pts[run++] = a;
    }
    pts[run++] = b;
    joined = InPaintSquare(scaledX(i), scaledY(i));
  }
  flush();
}
