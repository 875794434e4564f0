/*
 * Emulates a GDI device context on top of QImage and QPainter. A CDC draws either into the bitmap
 * selected in a memory DC or into a window's surface; GetTarget picks the image and its origin,
 * and the clip is cut to it. Coordinates pass from logical to device units by the window and
 * viewport origins, then to image pixels by the target's base. Shapes and text open a painter,
 * draw and close it, which presents the window, while blits and single pixels write the image
 * directly. Handles are the CDC pointers, checked against a set of live objects.
 */
#include "ui_dc.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "ui_device_rect.h"
#include "ui_icon.h"
#include "ui_internal.h"
#include "ui_text_wrap.h"
#include "ui_wnd.h"

namespace {

// Each constructed CDC is here until its destructor runs, which lets FromHandle reject a stale
// handle without dereferencing it. The set itself is never freed, so a DC destroyed while the
// program exits can still remove itself.
std::unordered_set<CDC*>& LiveDCs() {
  static auto* s = new std::unordered_set<CDC*>;
  return *s;
}

// The 1 x 1 bitmap a memory DC holds until another is selected; drawing before that reaches a
// single pixel. It is made once, shared by the memory DCs and marked as stock.
HGDIOBJ DefaultMemoryBitmap() {
  static HGDIOBJ h = [] {
    HGDIOBJ b = CreateBitmapOfSize(1, 1);
    b->stock = true;
    return b;
  }();
  return h;
}

QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
uint32_t Argb(COLORREF c) { return ColorRefToArgb(c); }

// 8 x 8 hatch patterns: a set cell draws in the brush colour.
bool HatchBit(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 7 || y == 7;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

// R2_BLACK and R2_WHITE have no mode of their own here: they take the default, and the pen and
// brush builders swap the colour for black or white instead. R2_NOP does not get this far, because
// OpenPainter returns no painter for it.
QPainter::CompositionMode Rop2Mode(int rop2) {
  switch (rop2) {
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
    case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
    case R2_NOTCOPYPEN: return QPainter::RasterOp_NotSource;
    case R2_NOTMASKPEN: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKPENNOT: return QPainter::RasterOp_SourceAndNotDestination;
    case R2_MASKNOTPEN: return QPainter::RasterOp_NotSourceAndDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// Samples a brush at an image position, honouring the brush origin (image coordinates).
struct BrushSampler {
  int style = BS_SOLID;
  uint32_t color = 0xFF000000u;
  uint32_t bk = 0xFFFFFFFFu;
  int hatch = 0;
  QImage pattern;
  int64_t originX = 0, originY = 0;  // device pixel where the pattern starts
  uint32_t At(int x, int y) const {
    if (style == BS_SOLID) return color;
    // Left of or above the origin the offsets are negative, and Phase keeps the pattern running:
    // at offset -1 an 8-pixel hatch uses column 7, where plain % would give -1.
    if (style == BS_HATCHED) return HatchBit(hatch, Phase(x - originX, 8), Phase(y - originY, 8)) ? color : bk;
    if (style == BS_PATTERN && !pattern.isNull())
      return pattern.pixel(Phase(x - originX, pattern.width()), Phase(y - originY, pattern.height())) | 0xFF000000u;
    return color;
  }
  // v modulo a positive period, from 0 to period - 1.
  static int Phase(int64_t v, int period) { return static_cast<int>((v % period + period) % period); }
};

// On/off runs of the 1-pixel styled pens, in pixels, starting with a dash.
const std::vector<int>& StyleRuns(int style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  static const std::vector<int> solid;
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

// Tells whether step k of a line falls on a dash. With the runs 18, 6 and the period 24, step 20
// leaves 2 after the first run, lies in the second and is a gap; step 24 starts a new dash. The
// check for an empty list must come first, because the period is then 0 and the modulo would
// divide by it.
bool StyleOn(const std::vector<int>& runs, int period, int64_t k) {
  if (runs.empty()) return true;
  int64_t at = k % period;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (at < runs[i]) return i % 2 == 0;
    at -= runs[i];
  }
  return true;
}


}  // namespace

CDC::CDC() {
  m_hDC = reinterpret_cast<HDC>(this);
  LiveDCs().insert(this);
  Reset();
}

CDC::~CDC() { LiveDCs().erase(this); }

// Replaces the whole drawing state, the selected bitmap included, and forgets the SaveDC stack.
// CreateCompatibleDC therefore selects its bitmap after this call; done before, the selection
// would be lost.
void CDC::Reset() {
  m_state = State();
  m_state.pen = GetStockObject(BLACK_PEN);
  m_state.brush = GetStockObject(WHITE_BRUSH);
  m_state.font = GetStockObject(SYSTEM_FONT);
  m_saved.clear();
}

CDC* CDC::FromHandle(HDC h) {
  auto* dc = reinterpret_cast<CDC*>(h);
  return LiveDCs().count(dc) ? dc : nullptr;
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  DetachWindow();
  Reset();
  m_memory = true;
  m_state.bitmap = DefaultMemoryBitmap();
  return TRUE;
}

BOOL CDC::DeleteDC() {
  m_memory = false;
  m_state.bitmap = nullptr;
  DetachWindow();
  Reset();
  return TRUE;
}

CWnd* CDC::GetWindow() const { return m_hWndTarget ? CWnd::FromHandle(m_hWndTarget) : nullptr; }

// Makes this a DC on a window. With clientOnly, coordinates start at the client area's corner,
// else at the window's. A clip region given here stays apart from the selectable clip in the
// state, so SelectClipRgn(nullptr) cannot widen drawing beyond it.
void CDC::AttachWindow(HWND hwnd, bool clientOnly, const QRegion* clientClip) {
  Reset();
  m_memory = false;
  m_hWndTarget = hwnd;
  m_clientOnly = clientOnly;
  m_hasBaseClip = clientClip != nullptr;
  m_baseClip = clientClip ? *clientClip : QRegion();
}

void CDC::DetachWindow() {
  m_hWndTarget = nullptr;
  m_hasBaseClip = false;
  m_baseClip = QRegion();
}

// Finds the image to draw on, the offset from device coordinates to its pixels and, when asked,
// the drawable region in image pixels. False means there is nothing to draw on: a memory DC
// without a valid bitmap, no window, or a window without a surface. For a client DC the base is
// the client origin, so device (0, 0) with a client origin of (3, 22) is image pixel (3, 22).
bool CDC::GetTarget(QImage** image, QPoint* base, QRegion* clip) const {
  if (m_memory) {
    HGDIOBJ b = m_state.bitmap;
    if (!GdiIsValid(b) || !b->image) return false;
    *image = b->image.get();
    *base = QPoint(0, 0);
    if (clip) *clip = EffectiveClip(**image, *base);
    return true;
  }
  if (!m_hWndTarget) return false;
  ui_internal::WindowSurface s;
  if (!ui_internal::GetWindowSurface(m_hWndTarget, &s) || !s.image) return false;
  *image = s.image.get();
  *base = m_clientOnly ? s.clientOrigin : QPoint(0, 0);
  if (clip) *clip = EffectiveClip(**image, *base);
  return true;
}

// The area the DC may draw on, in device coordinates.
QRegion CDC::BaseDeviceArea() const {
  if (m_memory) {
    HGDIOBJ b = m_state.bitmap;
    if (!GdiIsValid(b) || !b->image) return QRegion();
    return QRegion(0, 0, b->image->width(), b->image->height());
  }
  ui_internal::WindowSurface s;
  if (!m_hWndTarget || !ui_internal::GetWindowSurface(m_hWndTarget, &s)) return QRegion();
  QRegion area = m_clientOnly ? QRegion(QRect(QPoint(0, 0), s.clientSize))
                              : QRegion(QRect(QPoint(0, 0), s.image->size()));
  if (m_hasBaseClip) area &= m_baseClip;
  return area;
}

// The selected clip is kept in device coordinates, so it is combined first and moved by the base
// afterwards. The last intersection with the image keeps direct pixel writes inside its memory.
QRegion CDC::EffectiveClip(const QImage& image, const QPoint& base) const {
  QRegion area = BaseDeviceArea();
  if (m_state.hasClip) area &= m_state.clip;
  area.translate(base);
  return area & QRegion(image.rect());
}

// Logical to device: with the window origin at 10 and the viewport origin at 3, x = 5 gives 5 - 10
// + 3 = -2. Worked in 64 bits, as the sum of three ints can leave the int range.
int64_t CDC::DeviceX(int x) const { return int64_t{x} - m_state.windowOrg.x + m_state.viewportOrg.x; }
int64_t CDC::DeviceY(int y) const { return int64_t{y} - m_state.windowOrg.y + m_state.viewportOrg.y; }

QPoint CDC::ToDevice(int x, int y) const {
  return QPoint(ui_internal::ClampDeviceCoord(DeviceX(x)), ui_internal::ClampDeviceCoord(DeviceY(y)));
}

QRect CDC::ToDeviceRect(int l, int t, int r, int b) const {
  return ui_internal::DeviceRectFromCorners(DeviceX(l), DeviceY(t), DeviceX(r), DeviceY(b));
}

// ---- selection --------------------------------------------------------------------------------

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
  if (!GdiIsValid(object)) return nullptr;
  HGDIOBJ old = nullptr;
  switch (object->kind) {
    case GdiKind::Pen: old = m_state.pen; m_state.pen = object; break;
    case GdiKind::Brush: old = m_state.brush; m_state.brush = object; break;
    case GdiKind::Font: old = m_state.font; m_state.font = object; break;
    case GdiKind::Bitmap:
      if (!m_memory) return nullptr;
      old = m_state.bitmap;
      m_state.bitmap = object;
      break;
    case GdiKind::Region:
      SelectClipRgn(CRgn::FromHandle(object));
      return nullptr;
    case GdiKind::Palette:
      return nullptr;
  }
  return old;
}

CPen* CDC::SelectObject(CPen* pen) { return pen ? CPen::FromHandle(SelectObject(pen->m_hObject)) : nullptr; }
CBrush* CDC::SelectObject(CBrush* brush) {
  return brush ? CBrush::FromHandle(SelectObject(brush->m_hObject)) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) { return font ? CFont::FromHandle(SelectObject(font->m_hObject)) : nullptr; }
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return bitmap ? CBitmap::FromHandle(SelectObject(bitmap->m_hObject)) : nullptr;
}
int CDC::SelectObject(CRgn* region) { return SelectClipRgn(region); }
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return object ? CGdiObject::FromHandle(SelectObject(object->m_hObject)) : nullptr;
}
CGdiObject* CDC::SelectStockObject(int index) { return CGdiObject::FromHandle(SelectObject(GetStockObject(index))); }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(m_state.pen); }
CBrush* CDC::GetCurrentBrush() const { return CBrush::FromHandle(m_state.brush); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(m_state.font); }
CBitmap* CDC::GetCurrentBitmap() const { return CBitmap::FromHandle(m_state.bitmap); }

// The selected handle may have stopped being valid since it was selected; drawing then goes on
// with the stock pen, and likewise for brush and font below. The handle in the state is left
// alone.
HGDIOBJ CDC::EffectivePen() const {
  return GdiIsValid(m_state.pen) ? m_state.pen : GetStockObject(BLACK_PEN);
}
HGDIOBJ CDC::EffectiveBrush() const {
  return GdiIsValid(m_state.brush) ? m_state.brush : GetStockObject(WHITE_BRUSH);
}
HGDIOBJ CDC::EffectiveFont() const {
  return GdiIsValid(m_state.font) ? m_state.font : GetStockObject(SYSTEM_FONT);
}

// ---- attributes -------------------------------------------------------------------------------

COLORREF CDC::SetTextColor(COLORREF c) { COLORREF o = m_state.textColor; m_state.textColor = c & 0xFFFFFF; return o; }
COLORREF CDC::SetBkColor(COLORREF c) { COLORREF o = m_state.bkColor; m_state.bkColor = c & 0xFFFFFF; return o; }
int CDC::SetBkMode(int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  int o = m_state.bkMode;
  m_state.bkMode = mode;
  return o;
}
int CDC::SetROP2(int mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  int o = m_state.rop2;
  m_state.rop2 = mode;
  return o;
}
UINT CDC::SetTextAlign(UINT align) { UINT o = m_state.textAlign; m_state.textAlign = align; return o; }
// Only MM_TEXT exists here, one logical unit to a pixel, which is why the conversions are plain
// additions.
int CDC::SetMapMode(int) { return MM_TEXT; }
int CDC::SetStretchBltMode(int mode) { int o = m_state.stretchMode; m_state.stretchMode = mode; return o; }
CPoint CDC::SetWindowOrg(int x, int y) { CPoint o = m_state.windowOrg; m_state.windowOrg = CPoint(x, y); return o; }
CPoint CDC::OffsetWindowOrg(int dx, int dy) {
  CPoint o = m_state.windowOrg;
  m_state.windowOrg.Offset(dx, dy);
  return o;
}
CPoint CDC::SetViewportOrg(int x, int y) {
  CPoint o = m_state.viewportOrg;
  m_state.viewportOrg = CPoint(x, y);
  return o;
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
  CPoint o = m_state.viewportOrg;
  m_state.viewportOrg.Offset(dx, dy);
  return o;
}
CPoint CDC::SetBrushOrg(int x, int y) { CPoint o = m_state.brushOrg; m_state.brushOrg = CPoint(x, y); return o; }

// Returns the 1-based level that RestoreDC accepts: the first save gives 1. The copy holds the
// whole state, with origins, clip, current position and selected objects.
int CDC::SaveDC() {
  m_saved.push_back(m_state);
  return static_cast<int>(m_saved.size());
}

// A negative argument counts back from the newest save. With three saved states, -1 picks index 2
// and 1 picks index 0. The picked state and those saved after it are removed, so a saved state can
// be restored once; 0 and levels out of range fail without a change.
BOOL CDC::RestoreDC(int saved) {
  int n = static_cast<int>(m_saved.size());
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  m_state = m_saved[static_cast<size_t>(index)];
  m_saved.resize(static_cast<size_t>(index));
  return TRUE;
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    default: return 0;
  }
}

void CDC::LPtoDP(POINT* points, int count) const {
  for (int i = 0; i < count; ++i) {
    points[i].x = SaturateLong(DeviceX(points[i].x));
    points[i].y = SaturateLong(DeviceY(points[i].y));
  }
}
void CDC::LPtoDP(RECT* r) const { LPtoDP(reinterpret_cast<POINT*>(r), 2); }
void CDC::DPtoLP(POINT* points, int count) const {
  for (int i = 0; i < count; ++i) {
    points[i].x = SaturateLong(int64_t{points[i].x} + m_state.windowOrg.x - m_state.viewportOrg.x);
    points[i].y = SaturateLong(int64_t{points[i].y} + m_state.windowOrg.y - m_state.viewportOrg.y);
  }
}
void CDC::DPtoLP(RECT* r) const { DPtoLP(reinterpret_cast<POINT*>(r), 2); }

// ---- clipping ---------------------------------------------------------------------------------

int CDC::ClipComplexity() const {
  QRegion area = BaseDeviceArea();
  if (m_state.hasClip) area &= m_state.clip;
  return RegionComplexity(area);
}

// Without a selected clip the start is the full device area. The result is stored in device
// coordinates, so moving an origin later does not move the clip.
int CDC::IntersectClipRect(int l, int t, int r, int b) {
  QRegion current = m_state.hasClip ? m_state.clip : BaseDeviceArea();
  m_state.clip = current & QRegion(ToDeviceRect(l, t, r, b));
  m_state.hasClip = true;
  return ClipComplexity();
}

int CDC::ExcludeClipRect(int l, int t, int r, int b) {
  QRegion current = m_state.hasClip ? m_state.clip : BaseDeviceArea();
  m_state.clip = current - QRegion(ToDeviceRect(l, t, r, b));
  m_state.hasClip = true;
  return ClipComplexity();
}

// A null region, or one without a handle, removes the selected clip; the base area still applies.
// The region's coordinates are taken as device units: no origin is added.
int CDC::SelectClipRgn(CRgn* region) {
  if (!region || !region->m_hObject) {
    m_state.hasClip = false;
    m_state.clip = QRegion();
  } else {
    m_state.clip = region->Region();
    m_state.hasClip = true;
  }
  return ClipComplexity();
}

int CDC::SelectClipRgn(CRgn* region, int mode) {
  if (mode == RGN_COPY || !region) return SelectClipRgn(mode == RGN_COPY ? region : nullptr);
  QRegion current = m_state.hasClip ? m_state.clip : BaseDeviceArea();
  QRegion r = region->Region();
  switch (mode) {
    case RGN_AND: current &= r; break;
    case RGN_OR: current |= r; break;
    case RGN_XOR: current ^= r; break;
    case RGN_DIFF: current -= r; break;
    default: return ERROR;
  }
  m_state.clip = current;
  m_state.hasClip = true;
  return ClipComplexity();
}

int CDC::GetClipBox(RECT* r) const {
  QRegion area = BaseDeviceArea();
  if (m_state.hasClip) area &= m_state.clip;
  QRect b = area.boundingRect();
  // QRect's right() is one less than left + width, so the exclusive edges are built from the
  // width. An empty box stays at zero and is not shifted into logical units.
  CRect rc = b.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
  if (!b.isEmpty()) DPtoLP(&rc);
  if (r) *r = rc;
  return RegionComplexity(area);
}

BOOL CDC::PtVisible(int x, int y) const {
  QRegion area = BaseDeviceArea();
  if (m_state.hasClip) area &= m_state.clip;
  return area.contains(ToDevice(x, y)) ? TRUE : FALSE;
}

BOOL CDC::RectVisible(const RECT* r) const {
  if (!r) return FALSE;
  QRegion area = BaseDeviceArea();
  if (m_state.hasClip) area &= m_state.clip;
  return area.intersects(ToDeviceRect(r->left, r->top, r->right, r->bottom)) ? TRUE : FALSE;
}

// ---- painting helpers -------------------------------------------------------------------------

std::unique_ptr<QPainter> CDC::OpenPainter(bool forText) {
  // Null means there is nothing to draw: the no-op raster mode, no target or an empty clip. The
  // shape methods take that as done and return TRUE.
  if (m_state.rop2 == R2_NOP) return nullptr;
  QImage* image = nullptr;
  QPoint base;
  QRegion clip;
  if (!GetTarget(&image, &base, &clip) || clip.isEmpty()) return nullptr;
  auto p = std::make_unique<QPainter>(image);
  if (!p->isActive()) return nullptr;
  // Set before the translation, because Qt maps the clip through the transform in force at this
  // moment and the region is already in image pixels.
  p->setClipRegion(clip);
  p->translate(static_cast<double>(base.x()) - m_state.windowOrg.x + m_state.viewportOrg.x,
               static_cast<double>(base.y()) - m_state.windowOrg.y + m_state.viewportOrg.y);
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setRenderHint(QPainter::TextAntialiasing, true);
  if (!forText) p->setCompositionMode(Rop2Mode(m_state.rop2));
  // The painter maps its brush origin through the translation, so that translation is taken out
  // beforehand. With brush origin 2, window origin 10 and viewport origin 3 this sets 9, which
  // lands on 9 - 10 + 3 = 2 plus the base.
  p->setBrushOrigin(QPointF(static_cast<double>(m_state.brushOrg.x) + m_state.windowOrg.x - m_state.viewportOrg.x,
                            static_cast<double>(m_state.brushOrg.y) + m_state.windowOrg.y - m_state.viewportOrg.y));
  return p;
}

void CDC::ClosePainter(std::unique_ptr<QPainter>& painter) {
  if (!painter) return;
  // Read while the painter is still active, as an ended painter has no clip to ask for. The
  // painter has to let go of the image before the window is presented.
  QRect bounds = painter->clipBoundingRect().toAlignedRect();
  painter->end();
  painter.reset();
  if (!m_memory && m_hWndTarget) ui_internal::PresentWindow(m_hWndTarget, bounds);
}

QBrush CDC::MakeQBrush(HGDIOBJ b) const {
  if (!GdiIsValid(b) || b->kind != GdiKind::Brush || b->style == BS_NULL) return QBrush(Qt::NoBrush);
  COLORREF color = b->color;
  if (m_state.rop2 == R2_BLACK) color = 0;
  if (m_state.rop2 == R2_WHITE) color = 0xFFFFFF;
  if (b->style == BS_HATCHED) {
    QImage tex(8, 8, QImage::Format_ARGB32_Premultiplied);
    // In transparent mode the cells between the hatch lines are fully transparent, so what was
    // there stays visible; in opaque mode they take the background colour.
    uint32_t bk = m_state.bkMode == OPAQUE ? Argb(m_state.bkColor) : 0u;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) tex.setPixel(x, y, HatchBit(b->hatch, x, y) ? Argb(color) : bk);
    return QBrush(tex);
  }
  if (b->style == BS_PATTERN && b->image) return QBrush(*b->image);
  return QBrush(Q(color));
}

QBrush CDC::CurrentQBrush() const { return MakeQBrush(EffectiveBrush()); }

bool CDC::BrushIsNull() const {
  HGDIOBJ b = EffectiveBrush();
  return b->style == BS_NULL;
}

bool CDC::PenIsNull() const { return (EffectivePen()->style & PS_STYLE_MASK) == PS_NULL; }

QPen CDC::CurrentQPen() const {
  HGDIOBJ p = EffectivePen();
  int style = p->style & PS_STYLE_MASK;
  if (style == PS_NULL) return QPen(Qt::NoPen);
  COLORREF color = p->color;
  if (m_state.rop2 == R2_BLACK) color = 0;
  if (m_state.rop2 == R2_WHITE) color = 0xFFFFFF;
  QPen pen(Q(color));
  pen.setWidth(p->width <= 1 ? 1 : p->width);
  // As CreatePen makes them: dash and dot styles only at width 1; a wider styled pen draws solid.
  const std::vector<int>& runs = p->width <= 1 ? StyleRuns(style) : StyleRuns(PS_SOLID);
  if (runs.empty()) {
    pen.setStyle(Qt::SolidLine);
  } else {
    QList<qreal> pattern;
    for (int r : runs) pattern << r;
    pen.setDashPattern(pattern);
  }
  pen.setCapStyle(p->width > 1 ? Qt::RoundCap : Qt::SquareCap);
  pen.setJoinStyle(p->width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
  return pen;
}

QFont CDC::CurrentQFont() const { return FontFromLogFont(EffectiveFont()->font); }

void CDC::FillDeviceRect(const QRect& device, const QBrush& brush) {
  if (device.isEmpty() || brush.style() == Qt::NoBrush) return;
  auto p = OpenPainter();
  if (!p) return;
  // The painter is translated to logical units; undo that for a device rectangle.
  p->resetTransform();
  QImage* image = nullptr;
  QPoint base;
  GetTarget(&image, &base, nullptr);
  // With the transform gone, the brush origin is in image pixels too, so OpenPainter's value is
  // replaced; patterns would otherwise shift with the window and viewport origins.
  p->setBrushOrigin(QPointF(static_cast<double>(base.x()) + m_state.brushOrg.x,
                            static_cast<double>(base.y()) + m_state.brushOrg.y));
  p->fillRect(device.translated(base), brush);
  ClosePainter(p);
}

// ---- pixels and blits -------------------------------------------------------------------------

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  QImage* image = nullptr;
  QPoint base;
  QRegion clip;
  if (!GetTarget(&image, &base, &clip)) return CLR_INVALID;
  QPoint p = ToDevice(x, y) + base;
  // setPixel knows no clip, so the test is made by hand. A clipped pixel reports CLR_INVALID and
  // nothing is presented.
  if (!clip.contains(p)) return CLR_INVALID;
  image->setPixel(p, Argb(c));
  if (!m_memory) ui_internal::PresentWindow(m_hWndTarget, QRect(p, QSize(1, 1)));
  return c & 0xFFFFFF;
}

COLORREF CDC::GetPixel(int x, int y) const {
  QImage* image = nullptr;
  QPoint base;
  if (!GetTarget(&image, &base, nullptr)) return CLR_INVALID;
  QPoint p = ToDevice(x, y) + base;
  if (!image->rect().contains(p)) return CLR_INVALID;
  return ArgbToColorRef(image->pixel(p));
}

// The one routine behind BitBlt, StretchBlt, TransparentBlt and PatBlt. It turns both rectangles
// into image pixels, makes negative extents positive while noting the mirroring, then walks the
// clipped destination and picks one source pixel for each, without blending. Destination pixels
// whose source lies outside the source image are left as they are.
void CDC::Blit(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop, bool keyed,
               COLORREF key) {
  QImage* dst = nullptr;
  QPoint dbase;
  QRegion clip;
  if (!GetTarget(&dst, &dbase, &clip)) return;
  // These five modes work without a source, so PatBlt may pass none. With another mode and no
  // source DC the blit returns without drawing.
  bool needsSource = rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS;
  // Positions and extents in 64 bits: a blit from the callers' coordinates never overflows, and the
  // pixels it reaches are those inside the clip.
  QImage srcCopy;
  int64_t srcX0 = 0, srcY0 = 0;  // source's (sx, sy) in srcCopy
  if (needsSource) {
    QImage* s = nullptr;
    QPoint sbase;
    if (!src || !src->GetTarget(&s, &sbase, nullptr)) return;
    srcX0 = src->DeviceX(sx) + sbase.x();
    srcY0 = src->DeviceY(sy) + sbase.y();
    // Copy the source first, so that blits within one image read the pixels from before the blit.
    srcCopy = s->copy();
  }
  int64_t d0x = DeviceX(x) + dbase.x(), d0y = DeviceY(y) + dbase.y();
  int64_t dw = w, dh = h, sw64 = sw, sh64 = sh;
  bool flipX = false, flipY = false;
  // x = 10 with a width of -4 becomes 6 with a width of 4, mirrored. Mirroring both source and
  // destination cancels out, since each negative extent toggles the flag.
  if (dw < 0) { d0x += dw; dw = -dw; flipX = !flipX; }
  if (dh < 0) { d0y += dh; dh = -dh; flipY = !flipY; }
  if (sw64 < 0) { srcX0 += sw64; sw64 = -sw64; flipX = !flipX; }
  if (sh64 < 0) { srcY0 += sh64; sh64 = -sh64; flipY = !flipY; }
  if (dw == 0 || dh == 0 || (needsSource && (sw64 == 0 || sh64 == 0))) return;
  QRegion area = clip & QRegion(ui_internal::DeviceRectFromCorners(d0x, d0y, d0x + dw, d0y + dh));
  if (area.isEmpty()) return;
  // Source offset of the destination pixel at distance i from the edge, over extents of up to 2^33.
  auto sourceOffset = [](int64_t i, int64_t source, int64_t dest, bool flip) {
    // From 5 source to 10 destination pixels, i = 7 gives 7 * 5 / 10 = 3, and mirrored 5 - 1 - 3 =
    // 1. The product can pass 64 bits, hence the wider type.
    const int64_t off = static_cast<int64_t>(static_cast<__int128>(i) * source / dest);
    return flip ? source - 1 - off : off;
  };

  BrushSampler brush;
  HGDIOBJ b = EffectiveBrush();
  brush.style = b->style;
  brush.color = Argb(b->color);
  brush.bk = Argb(m_state.bkColor);
  brush.hatch = b->hatch;
  if (b->image) brush.pattern = *b->image;
  // At() is asked for image pixels, so the origin includes the base; the pattern then sits still
  // relative to the DC's own origin and not to the surface.
  brush.originX = int64_t{dbase.x()} + m_state.brushOrg.x;
  brush.originY = int64_t{dbase.y()} + m_state.brushOrg.y;
  if (b->style == BS_NULL) brush.color = 0xFF000000u;

  for (const QRect& r : area) {
    for (int py = r.top(); py <= r.bottom(); ++py) {
      // Rows are read and written as 32-bit words, which needs 32-bit images on both sides. A row
      // whose source row is missing is skipped whole.
      auto* row = reinterpret_cast<uint32_t*>(dst->scanLine(py));
      int64_t srcY = 0;
      if (needsSource) {
        srcY = srcY0 + sourceOffset(py - d0y, sh64, dh, flipY);
        if (srcY < 0 || srcY >= srcCopy.height()) continue;
      }
      const auto* srow = needsSource ? reinterpret_cast<const uint32_t*>(srcCopy.constScanLine(static_cast<int>(srcY))) : nullptr;
      for (int px = r.left(); px <= r.right(); ++px) {
        uint32_t d = row[px];
        uint32_t s = 0;
        if (needsSource) {
          const int64_t srcX = srcX0 + sourceOffset(px - d0x, sw64, dw, flipX);
          if (srcX < 0 || srcX >= srcCopy.width()) continue;
          s = srow[srcX];
          // The key is a COLORREF, with red in the low byte, and is converted to the image's order
          // before comparing; the top byte plays no part.
          if (keyed && (s & 0xFFFFFF) == (Argb(key) & 0xFFFFFF)) continue;
        }
        uint32_t out;
        switch (rop) {
          case SRCCOPY: out = s; break;
          case SRCPAINT: out = d | s; break;
          case SRCAND: out = d & s; break;
          case SRCINVERT: out = d ^ s; break;
          case SRCERASE: out = s & ~d; break;
          case NOTSRCCOPY: out = ~s; break;
          case NOTSRCERASE: out = ~(d | s); break;
          case MERGEPAINT: out = ~s | d; break;
          case MERGECOPY: out = s & brush.At(px, py); break;
          case PATCOPY: out = brush.At(px, py); break;
          case PATINVERT: out = d ^ brush.At(px, py); break;
          case PATPAINT: out = d | brush.At(px, py) | ~s; break;
          case DSTINVERT: out = ~d; break;
          case BLACKNESS: out = 0; break;
          case WHITENESS: out = 0xFFFFFF; break;
          default: out = s; break;
        }
        // Operations such as NOT, XOR and BLACKNESS clear or flip the alpha bits; forcing them on
        // keeps the picture opaque.
        row[px] = out | 0xFF000000u;
      }
    }
  }
  if (!m_memory) ui_internal::PresentWindow(m_hWndTarget, area.boundingRect());
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
  Blit(x, y, w, h, src, sx, sy, w, h, rop, false, 0);
  return TRUE;
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
  Blit(x, y, w, h, src, sx, sy, sw, sh, rop, false, 0);
  return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT transparent) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
  Blit(x, y, w, h, src, sx, sy, sw, sh, SRCCOPY, true, transparent);
  return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
  Blit(x, y, w, h, nullptr, 0, 0, w, h, rop, false, 0);
  return TRUE;
}

// ---- fills and frames -------------------------------------------------------------------------

void CDC::FillSolidRect(const RECT* r, COLORREF c) {
  if (!r) return;
  // As the framework does it: the background colour becomes the fill colour and stays so.
  SetBkColor(c);
  const QRect device = ToDeviceRect(r->left, r->top, r->right, r->bottom);
  int rop = m_state.rop2;
  m_state.rop2 = R2_COPYPEN;
  FillDeviceRect(device, QBrush(Q(c)));
  m_state.rop2 = rop;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
  CRect r(CPoint(x, y), CSize(cx, cy));
  FillSolidRect(&r, c);
}

void CDC::FillRect(const RECT* r, CBrush* brush) {
  if (!r || !brush) return;
  CRect rc(*r);
  if (rc.IsRectEmpty()) return;
  int rop = m_state.rop2;
  m_state.rop2 = R2_COPYPEN;
  FillDeviceRect(ToDeviceRect(rc.left, rc.top, rc.right, rc.bottom), MakeQBrush(brush->m_hObject));
  m_state.rop2 = rop;
}

void CDC::FrameRect(const RECT* r, CBrush* brush) {
  if (!r || !brush) return;
  CRect rc(*r);
  if (rc.IsRectEmpty()) return;
  // The side strips leave out the rows of the top and bottom strips. For (0, 0, 10, 5) those are
  // rows 0 and 4, and the sides cover rows 1 to 3.
  CRect sides[4] = {CRect(rc.left, rc.top, rc.right, rc.top + 1), CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom),
                    CRect(rc.left, rc.top + 1, rc.left + 1, rc.bottom - 1),
                    CRect(rc.right - 1, rc.top + 1, rc.right, rc.bottom - 1)};
  for (auto& s : sides) FillRect(&s, brush);
}

void CDC::InvertRect(const RECT* r) {
  if (r) PatBlt(r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

void CDC::Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight) {
  if (r) Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

// The bottom-right colour wins the two shared corners. In a 10 x 10 box the top strip covers x 0
// to 8 and the left strip y 0 to 8, while the right and bottom strips run the full 10 pixels. The
// background colour is left at bottomRight by FillSolidRect.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

// Draws up to two one-pixel rings, outer then inner, on the sides named in flags. FillSolidRect
// changes the background colour on the way, so it is saved and put back. With EDGE_RAISED, BF_RECT
// and BF_ADJUST a rectangle of (0, 0, 20, 20) comes back as (2, 2, 18, 18).
BOOL CDC::DrawEdge(RECT* r, UINT edge, UINT flags) {
  if (!r) return FALSE;
  CRect rc(*r);
  COLORREF save = m_state.bkColor;
  auto side = [&](const CRect& box, COLORREF tl, COLORREF br) {
    if (flags & BF_TOP) FillSolidRect(box.left, box.top, box.Width() - ((flags & BF_RIGHT) ? 1 : 0), 1, tl);
    if (flags & BF_LEFT) FillSolidRect(box.left, box.top, 1, box.Height() - ((flags & BF_BOTTOM) ? 1 : 0), tl);
    if (flags & BF_RIGHT) FillSolidRect(box.right - 1, box.top, 1, box.Height(), br);
    if (flags & BF_BOTTOM) FillSolidRect(box.left, box.bottom - 1, box.Width(), 1, br);
  };
  COLORREF light = GetSysColor(COLOR_3DLIGHT), hilight = GetSysColor(COLOR_3DHILIGHT);
  COLORREF shadow = GetSysColor(COLOR_3DSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
  bool soft = (flags & BF_SOFT) != 0;
  if (flags & BF_MONO) {
    side(rc, RGB(0, 0, 0), RGB(0, 0, 0));
  } else if (flags & BF_FLAT) {
    side(rc, shadow, shadow);
  } else {
    if (edge & BDR_RAISEDOUTER) side(rc, soft ? hilight : light, dark);
    else if (edge & BDR_SUNKENOUTER) side(rc, soft ? dark : shadow, hilight);
  }
  CRect inner = rc;
  if (edge & BDR_OUTER) {
    if (flags & BF_LEFT) inner.left++;
    if (flags & BF_TOP) inner.top++;
    if (flags & BF_RIGHT) inner.right--;
    if (flags & BF_BOTTOM) inner.bottom--;
  }
  if (!(flags & (BF_MONO | BF_FLAT))) {
    if (edge & BDR_RAISEDINNER) side(inner, soft ? light : hilight, shadow);
    else if (edge & BDR_SUNKENINNER) side(inner, soft ? shadow : dark, light);
  }
  if (edge & BDR_INNER) {
    if (flags & BF_LEFT) inner.left++;
    if (flags & BF_TOP) inner.top++;
    if (flags & BF_RIGHT) inner.right--;
    if (flags & BF_BOTTOM) inner.bottom--;
  }
  if (flags & BF_MIDDLE) FillSolidRect(&inner, GetSysColor(COLOR_3DFACE));
  if (flags & BF_ADJUST) *r = inner;
  m_state.bkColor = save;
  return TRUE;
}

void CDC::DrawFocusRect(const RECT* r) {
  if (!r) return;
  CRect rc(*r);
  QImage* image = nullptr;
  QPoint base;
  QRegion clip;
  if (!GetTarget(&image, &base, &clip)) return;
  // Every other pixel of the outline inverted: drawing it twice removes it.
  auto flip = [&](int x, int y) {
    QPoint p = ToDevice(x, y) + base;
    if (clip.contains(p)) image->setPixel(p, ~image->pixel(p) | 0xFF000000u);
  };
  // The dots start at the rectangle's own corner, so a second call removes them only with the same
  // rectangle. The tests on the far edges keep a rectangle one pixel high or wide from flipping a
  // pixel twice.
  for (int x = rc.left; x < rc.right; x += 2) { flip(x, rc.top); if (rc.bottom - 1 > rc.top) flip(x, rc.bottom - 1); }
  for (int y = rc.top + 2; y < rc.bottom - 1; y += 2) { flip(rc.left, y); if (rc.right - 1 > rc.left) flip(rc.right - 1, y); }
  if (!m_memory) ui_internal::PresentWindow(m_hWndTarget, clip.boundingRect());
}

BOOL CDC::DrawFrameControl(RECT* r, UINT type, UINT state) {
  if (!r) return FALSE;
  CRect rc(*r);
  if (type == DFC_BUTTON && (state & DFCS_BUTTONPUSH)) {
    FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    DrawEdge(&rc, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    return TRUE;
  }
  if (type == DFC_BUTTON) {
    FillSolidRect(&rc, GetSysColor((state & DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW));
    DrawEdge(&rc, EDGE_SUNKEN, BF_RECT);
    if (state & DFCS_CHECKED) {
      CRect in = rc;
      in.DeflateRect(4, 4);
      FillSolidRect(&in, GetSysColor(COLOR_WINDOWTEXT));
    }
    return TRUE;
  }
  if (type == DFC_SCROLL) {
    FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    DrawEdge(&rc, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    auto p = OpenPainter();
    if (!p) return TRUE;
    p->setPen(Qt::NoPen);
    p->setBrush(Q(GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT)));
    QPointF c(rc.left + rc.Width() / 2.0, rc.top + rc.Height() / 2.0);
    // A quarter of the shorter side: in a 16 x 16 button at the origin s is 4, so the upward arrow
    // runs from (4, 10) and (12, 10) to its tip at (8, 6).
    double s = std::min(rc.Width(), rc.Height()) / 4.0;
    QPolygonF tri;
    switch (state & 0xF) {
      case DFCS_SCROLLUP: tri << QPointF(c.x() - s, c.y() + s / 2) << QPointF(c.x() + s, c.y() + s / 2) << QPointF(c.x(), c.y() - s / 2); break;
      case DFCS_SCROLLDOWN: tri << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x() + s, c.y() - s / 2) << QPointF(c.x(), c.y() + s / 2); break;
      case DFCS_SCROLLLEFT: tri << QPointF(c.x() + s / 2, c.y() - s) << QPointF(c.x() + s / 2, c.y() + s) << QPointF(c.x() - s / 2, c.y()); break;
      default: tri << QPointF(c.x() - s / 2, c.y() - s) << QPointF(c.x() - s / 2, c.y() + s) << QPointF(c.x() + s / 2, c.y()); break;
    }
    p->drawPolygon(tri);
    ClosePainter(p);
    return TRUE;
  }
  return FALSE;
}

// ---- shapes -----------------------------------------------------------------------------------

namespace {

// The bounding box of a shape between two corners, normalised. Corners beyond any window are
// clamped (ui_device_rect.h), so the shape's sizes stay within int.
CRect ShapeBounds(int l, int t, int r, int b) {
  CRect rc = ui_internal::ClampedRect(CRect(l, t, r, b));
  rc.NormalizeRect();
  return rc;
}

}  // namespace

// With a pen, the brush fills only what lies inside the frame, so an XOR pen does not mix with the
// interior. Right and bottom are exclusive, as in GDI: (0, 0, 10, 6) with a 1-pixel pen frames
// columns 0 to 9 and rows 0 to 5.
BOOL CDC::Rectangle(int l, int t, int r, int b) {
  const CRect rc = ShapeBounds(l, t, r, b);
  if (rc.IsRectEmpty()) return TRUE;
  auto p = OpenPainter();
  if (!p) return TRUE;
  QBrush brush = CurrentQBrush();
  if (PenIsNull()) {
    // Without a pen the filled area is one pixel smaller on the right and bottom.
    if (rc.Width() > 1 && rc.Height() > 1) p->fillRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), brush);
  } else {
    const int pw = static_cast<int>(std::clamp<int64_t>(EffectivePen()->width, 1, ui_internal::kMaxDeviceCoord));
    QRect inner(rc.left + pw, rc.top + pw, rc.Width() - 2 * pw, rc.Height() - 2 * pw);
    if (!inner.isEmpty()) p->fillRect(inner, brush);
    QBrush penBrush(CurrentQPen().color());
    if ((EffectivePen()->style & PS_STYLE_MASK) == PS_SOLID || (EffectivePen()->style & PS_STYLE_MASK) == PS_INSIDEFRAME ||
        pw > 1) {
      // The frame as four bands, each pixel once, so that an XOR frame drawn twice vanishes.
      int bw = std::min(pw, (rc.Height() + 1) / 2);
      // bw is the height of the top and bottom bands, bh the width of the side bands. Both are
      // capped near half the box, so a pen thicker than the rectangle fills it and goes no
      // further.
      int bh = std::min(pw, (rc.Width() + 1) / 2);
      p->fillRect(QRect(rc.left, rc.top, rc.Width(), bw), penBrush);
      if (rc.Height() - bw > 0) p->fillRect(QRect(rc.left, rc.bottom - bw, rc.Width(), bw), penBrush);
      int midH = rc.Height() - 2 * bw;
      if (midH > 0) {
        p->fillRect(QRect(rc.left, rc.top + bw, bh, midH), penBrush);
        if (rc.Width() - bh > 0) p->fillRect(QRect(rc.right - bh, rc.top + bw, bh, midH), penBrush);
      }
    } else {
      p->setBrush(Qt::NoBrush);
      StrokeStyledBackground(*p, [&] { p->drawRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1)); });
    }
  }
  ClosePainter(p);
  return TRUE;
}

BOOL CDC::RoundRect(int l, int t, int r, int b, int w, int h) {
  const CRect rc = ShapeBounds(l, t, r, b);
  if (rc.IsRectEmpty()) return TRUE;
  auto p = OpenPainter();
  if (!p) return TRUE;
  // drawRoundedRect takes radii while w and h are the full axes of the corner ellipse, hence the
  // halves below. The brush set here is used by the first pass of StrokeStyledBackground.
  p->setBrush(CurrentQBrush());
  StrokeStyledBackground(*p, [&] {
    p->drawRoundedRect(QRectF(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), w / 2.0, h / 2.0);
  });
  ClosePainter(p);
  return TRUE;
}

BOOL CDC::Ellipse(int l, int t, int r, int b) {
  const CRect rc = ShapeBounds(l, t, r, b);
  if (rc.IsRectEmpty()) return TRUE;
  auto p = OpenPainter();
  if (!p) return TRUE;
  p->setBrush(CurrentQBrush());
  StrokeStyledBackground(*p, [&] { p->drawEllipse(QRectF(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1)); });
  ClosePainter(p);
  return TRUE;
}

// The end points only give directions from the centre; they need not lie on the curve. y is
// negated because it grows downwards while angles grow counter-clockwise. In (0, 0, 100, 100),
// from (100, 50) to (50, 0) the angles are 0 and 90 and the span is 90 degrees.
BOOL CDC::Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  const CRect rc = ShapeBounds(l, t, r, b);
  if (rc.IsRectEmpty()) return TRUE;
  double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
  // Counter-clockwise from the radial through (x1, y1) to the radial through (x2, y2).
  double a1 = std::atan2(-(y1 - cy), x1 - cx) * 180.0 / M_PI;
  double a2 = std::atan2(-(y2 - cy), x2 - cx) * 180.0 / M_PI;
  double span = a2 - a1;
  // A span of 0 becomes the whole ellipse, and one from 90 to 0 degrees becomes 270.
  if (span <= 0) span += 360.0;
  auto p = OpenPainter();
  if (!p) return TRUE;
  p->setBrush(Qt::NoBrush);
  StrokeStyledBackground(*p, [&] {
    p->drawArc(QRectF(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), static_cast<int>(a1 * 16),
               static_cast<int>(span * 16));
  });
  ClosePainter(p);
  return TRUE;
}

CPoint CDC::MoveTo(int x, int y) {
  CPoint o = m_state.curPos;
  m_state.curPos = CPoint(x, y);
  return o;
}

// The current position moves before any early return, so a chain of calls stays right with a null
// pen or nothing to draw on. The end pixel is not drawn by a thin pen, which lets the next segment
// start on it without painting it twice.
BOOL CDC::LineTo(int x, int y) {
  CPoint from = m_state.curPos;
  m_state.curPos = CPoint(x, y);
  if (PenIsNull()) return TRUE;
  auto p = OpenPainter();
  if (!p) return TRUE;
  StrokeSegment(*p, QPoint(from.x, from.y), QPoint(x, y));
  ClosePainter(p);
  return TRUE;
}

namespace {

// Liang-Barsky: the part of the segment a -> b inside box, as parameters t0 <= t1 of a + t (b - a);
// false when none of it is inside.
bool ClipSegment(const QPointF& a, const QPointF& b, const QRectF& box, double& t0, double& t1) {
  t0 = 0.0;
  t1 = 1.0;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  // One entry per side, left, right, top, bottom: p is the direction across the side and q the
  // distance to it. From (0, 0) to (100, 0) with a box from x 20 to 60, the left side gives t =
  // -20 / -100 = 0.2 and the right 60 / 100 = 0.6.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: the segment is either wholly outside it or not limited by it, and
    // there is no crossing to divide for.
    if (p[i] == 0.0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the segment enters across this side and raises the start; a positive one
    // lowers the end. A start past the end means it misses the box.
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  return t0 <= t1;
}

}  // namespace

QRect CDC::StrokeBox(QPainter& p) const {
  // The clip box in the painter's (logical) coordinates: only the part of a segment inside it is
  // drawn, however long the segment is.
  return p.clipBoundingRect().toAlignedRect();
}

void CDC::StrokeSegment(QPainter& p, const QPoint& from, const QPoint& to) {
  const QRect box = StrokeBox(p);
  if (box.isEmpty()) return;
  if (EffectivePen()->width > 1) {
    p.setPen(CurrentQPen());
    StrokeWide(p, from, to, box);
    return;
  }
  QVector<QPoint> ink, gaps;
  WalkThin(from, to, box, ink, gaps);
  DrawThin(p, ink, gaps);
}

void CDC::StrokeWide(QPainter& p, const QPoint& from, const QPoint& to, const QRect& box) {
  // A geometric pen (solid whatever its style, round ends), selected on the painter by the caller.
  const QPointF a(from), b(to);
  // The cut ends lie the pen width plus 2 outside the clip box, so their round caps, half a pen
  // width in radius, stay out of sight. A pen 5 wide gives a margin of 7.
  const int margin = EffectivePen()->width + 2;
  const QRectF grown = QRectF(box).adjusted(-margin, -margin, margin, margin);
  if (grown.contains(a) && grown.contains(b)) {
    p.drawLine(from, to);
    return;
  }
  double t0, t1;
  if (!ClipSegment(a, b, grown, t0, t1)) return;
  p.drawLine(a + (b - a) * t0, a + (b - a) * t1);
}

// Collects the pixels of one segment, dashes in ink and, for an opaque background, the rest in
// gaps; it appends, so Polyline gathers several segments before drawing. From (0, 0) to (5, 2) the
// steps 0 to 4 give minor offsets 0, 0, 1, 1, 2, and (5, 2) is left to the next segment. A segment
// of length zero adds nothing.
void CDC::WalkThin(const QPoint& from, const QPoint& to, const QRect& box, QVector<QPoint>& ink,
                   QVector<QPoint>& gaps) const {
  // The 1-pixel line, pixel for pixel as GDI draws it (the last point left out): along the major
  // axis, pixel k lies at minor offset floor((2 k minor + major) / (2 major)).
  const int64_t adx = std::abs(int64_t{to.x()} - from.x()), ady = std::abs(int64_t{to.y()} - from.y());
  const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
  const bool xMajor = adx >= ady;
  const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  if (major == 0) return;
  // The steps k whose major coordinate lies in the clip box.
  const int64_t start = xMajor ? from.x() : from.y();
  const int64_t step = xMajor ? sx : sy;
  const int64_t lo = xMajor ? box.left() : box.top(), hi = xMajor ? box.right() : box.bottom();
  // Steps are counted from the segment's start. With the box from 20 to 60, a line starting at 10
  // and rising may use steps 10 to 50, one starting at 100 and falling steps 40 to 80. Skipping
  // the others keeps very long lines cheap.
  int64_t kFirst = step > 0 ? lo - start : start - hi;
  int64_t kLast = step > 0 ? hi - start : start - lo;
  kFirst = std::max<int64_t>(kFirst, 0);
  kLast = std::min<int64_t>(kLast, major - 1);
  if (kFirst > kLast) return;
  const std::vector<int>& runs = StyleRuns(EffectivePen()->style & PS_STYLE_MASK);
  int period = 0;
  for (int r : runs) period += r;
  const bool opaqueGaps = !runs.empty() && m_state.bkMode == OPAQUE;
  const int64_t minorStart = xMajor ? from.y() : from.x();
  const int minorStep = xMajor ? sy : sx;
  // Below 2^30 the term 2 * k * minor stays under 2^61 and fits in 64 bits; longer lines take the
  // 128-bit path.
  const bool small = major < (int64_t{1} << 30) && minor < (int64_t{1} << 30);
  for (int64_t k = kFirst; k <= kLast; ++k) {
    int64_t m;
    if (small) m = (2 * k * minor + major) / (2 * major);
    else m = static_cast<int64_t>((static_cast<__int128>(2) * k * minor + major) / (2 * static_cast<__int128>(major)));
    const int64_t ma = start + step * k, mi = minorStart + minorStep * m;
    const QPoint pt = xMajor ? QPoint(static_cast<int>(ma), static_cast<int>(mi))
                             : QPoint(static_cast<int>(mi), static_cast<int>(ma));
    // k counts from the segment's start even when the clip hides it, so a partial repaint finds
    // the dashes at the same places.
    if (runs.empty() || StyleOn(runs, period, k)) ink.append(pt);
    else if (opaqueGaps) gaps.append(pt);
  }
}

void CDC::DrawThin(QPainter& p, const QVector<QPoint>& ink, const QVector<QPoint>& gaps) {
  if (!gaps.isEmpty()) {
    p.setPen(QPen(Q(m_state.bkColor), 1));
    p.drawPoints(gaps.constData(), static_cast<int>(gaps.size()));
  }
  if (!ink.isEmpty()) {
    QPen dot(CurrentQPen().color(), 1);
    // Cosmetic keeps the dot at one pixel whatever the transform. The pen is a new solid one,
    // because the dash pattern has already been worked out pixel by pixel.
    dot.setCosmetic(true);
    p.setPen(dot);
    p.drawPoints(ink.constData(), static_cast<int>(ink.size()));
  }
}

BOOL CDC::Polygon(const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
  auto p = OpenPainter();
  if (!p) return TRUE;
  p->setBrush(CurrentQBrush());
  StrokeStyledBackground(*p, [&] { p->drawPolygon(poly); });
  ClosePainter(p);
  return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  if (PenIsNull()) return TRUE;
  // One painter for the whole list, each segment as LineTo draws it; a wide pen strokes the list
  // as one path (round joins), as GDI strokes a polyline.
  auto p = OpenPainter();
  if (!p) return TRUE;
  const QRect box = StrokeBox(*p);
  if (box.isEmpty()) {
    ClosePainter(p);
    return TRUE;
  }
  if (EffectivePen()->width > 1) {
    p->setPen(CurrentQPen());
    const int margin = EffectivePen()->width + 2;
    const QRect grown = box.adjusted(-margin, -margin, margin, margin);
    QPolygon poly;
    bool inside = true;
    for (int i = 0; i < count && inside; ++i) {
      const QPoint pt(points[i].x, points[i].y);
      // Stops at the first point outside, leaving poly incomplete; it is drawn only when each
      // point was inside. The fallback strokes segment by segment, where round caps cover the
      // joints.
      inside = grown.contains(pt);
      poly << pt;
    }
    if (inside) {
      p->drawPolyline(poly);
    } else {
      for (int i = 1; i < count; ++i)
        StrokeWide(*p, QPoint(points[i - 1].x, points[i - 1].y), QPoint(points[i].x, points[i].y), box);
    }
  } else {
    QVector<QPoint> ink, gaps;
    for (int i = 1; i < count; ++i)
      WalkThin(QPoint(points[i - 1].x, points[i - 1].y), QPoint(points[i].x, points[i].y), box, ink, gaps);
    DrawThin(*p, ink, gaps);
  }
  ClosePainter(p);
  return TRUE;
}

// Runs the shape twice for a dashed pen in opaque mode: first with a solid pen in the background
// colour and the brush, then with the real pen. The brush is taken away in between, or the second
// pass would fill over the inner part of the first outline. Other pens get a single pass with the
// brush still set.
void CDC::StrokeStyledBackground(QPainter& p, const std::function<void()>& draw) {
  QPen pen = CurrentQPen();
  if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen && m_state.bkMode == OPAQUE) {
    // The gaps of a styled pen take the background colour in opaque mode, as hatch gaps do.
    QPen back(Q(m_state.bkColor), pen.widthF());
    back.setCapStyle(pen.capStyle());
    back.setJoinStyle(pen.joinStyle());
    p.setPen(back);
    draw();
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(pen);
  draw();
}

// ---- text -------------------------------------------------------------------------------------

CSize CDC::GetTextExtent(const char* text, int length) const {
  QFontMetrics fm(CurrentQFont());
  QString s = QString::fromUtf8(text ? text : "", length < 0 ? -1 : length);
  return CSize(fm.horizontalAdvance(s), fm.height());
}

CSize CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }

CSize CDC::GetTabbedTextExtent(const CString& text, int tabCount, const int* tabStops) const {
  QFontMetrics fm(CurrentQFont());
  // A single tab stop is the distance between stops; several are positions. Past the last
  // position, or with none given, stops fall at multiples of every: with every = 48, a tab at x =
  // 50 moves to (50 / 48 + 1) * 48 = 96.
  int every = tabCount == 1 && tabStops && tabStops[0] > 0 ? tabStops[0] : 8 * std::max(1, fm.averageCharWidth());
  QStringList parts = QString::fromUtf8(text.GetString(), text.GetLength()).split(QLatin1Char('\t'));
  int x = 0;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    x += fm.horizontalAdvance(parts[i]);
    if (i + 1 == parts.size()) break;
    int next = -1;
    if (tabCount > 1 && tabStops)
      for (int k = 0; k < tabCount; ++k)
        if (tabStops[k] > x) { next = tabStops[k]; break; }
    x = next >= 0 ? next : (x / every + 1) * every;
  }
  return CSize(x, fm.height());
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  if (!tm) return FALSE;
  QFontMetrics fm(CurrentQFont());
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  tm->tmInternalLeading = std::max(0, fm.height() - CurrentQFont().pixelSize());
  tm->tmExternalLeading = fm.leading();
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  tm->tmWeight = EffectiveFont()->font.lfWeight;
  return TRUE;
}

BOOL CDC::TextOut(int x, int y, const char* text, int length) {
  QString s = QString::fromUtf8(text ? text : "", length);
  QFont font = CurrentQFont();
  QFontMetrics fm(font);
  int w = fm.horizontalAdvance(s);
  UINT align = m_state.textAlign;
  // With TA_UPDATECP the arguments are ignored and the text starts at the current position, which
  // is then moved by the text's width even when there is nothing to draw on.
  if (align & TA_UPDATECP) { x = m_state.curPos.x; y = m_state.curPos.y; }
  int left = x;
  // TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the wider value
  // is compared in full and first.
  if ((align & TA_CENTER) == TA_CENTER) left = x - w / 2;
  else if (align & TA_RIGHT) left = x - w;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE) top = y - fm.ascent();
  else if (align & TA_BOTTOM) top = y - fm.height();
  if (align & TA_UPDATECP) m_state.curPos.x = ((align & TA_RIGHT) && !((align & TA_CENTER) == TA_CENTER)) ? x - w : x + w;
  auto p = OpenPainter(true);
  if (!p) return TRUE;
  if (m_state.bkMode == OPAQUE) p->fillRect(QRect(left, top, w, fm.height()), Q(m_state.bkColor));
  p->setFont(font);
  p->setPen(Q(m_state.textColor));
  p->drawText(QPoint(left, top + fm.ascent()), s);
  ClosePainter(p);
  return TRUE;
}

BOOL CDC::TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }

// The fill comes before the check for empty text, so an empty string with ETO_OPAQUE still clears
// the rectangle. The spacing array is not used: characters take the font's own advances.
BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* r, const CString& text, const int*) {
  if (r && (options & ETO_OPAQUE)) {
    const QRect device = ToDeviceRect(r->left, r->top, r->right, r->bottom);
    int rop = m_state.rop2;
    m_state.rop2 = R2_COPYPEN;
    if (!CRect(*r).IsRectEmpty()) FillDeviceRect(device, QBrush(Q(m_state.bkColor)));
    m_state.rop2 = rop;
  }
  if (text.IsEmpty()) return TRUE;
  if (r && (options & ETO_CLIPPED)) {
    SaveDC();
    IntersectClipRect(r);
    int mode = SetBkMode(TRANSPARENT);
    TextOut(x, y, text);
    SetBkMode(mode);
    RestoreDC(-1);
    return TRUE;
  }
  return TextOut(x, y, text);
}

namespace {

QString PrepareText(QString s, UINT format) {
  if (format & DT_EXPANDTABS) {
    QString out;
    for (QChar c : s) {
      if (c == QLatin1Char('\t')) {
        // The column is counted from the last line break; lastIndexOf gives -1 when there is none,
        // so the + 1 makes it 0. At column 3 a tab becomes 5 spaces.
        int col = static_cast<int>(out.size() - (out.lastIndexOf(QLatin1Char('\n')) + 1));
        out += QString(8 - col % 8, QLatin1Char(' '));
      } else {
        out += c;
      }
    }
    s = out;
  }
  if (!(format & DT_NOPREFIX)) {
    QString out;
    for (int i = 0; i < s.size(); ++i) {
      if (s[i] == QLatin1Char('&')) {
        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&')) { out += QLatin1Char('&'); ++i; }
        continue;
      }
      out += s[i];
    }
    s = out;
  }
  return s;
}

// Cuts characters from the end until the rest and the dots fit. If not even the dots fit, they are
// returned anyway and may be wider than width.
QString EndEllipsis(const QString& s, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(s) <= width) return s;
  const QString dots = QStringLiteral("...");
  for (int n = static_cast<int>(s.size()) - 1; n >= 0; --n) {
    QString t = s.left(n) + dots;
    if (fm.horizontalAdvance(t) <= width) return t;
  }
  return dots;
}

// The lines DrawText draws: one per paragraph, each broken to the width with DT_WORDBREAK, each
// cut with an ellipsis where the format asks.
QStringList LayOutLines(const QString& s, const QFontMetrics& fm, int width, UINT format) {
  QStringList lines;
  if (format & DT_SINGLELINE) {
    QString one = s;
    one.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    lines << one;
  } else {
    const auto advance = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    for (QString para : s.split(QLatin1Char('\n'))) {
      if (para.endsWith(QLatin1Char('\r'))) para.chop(1);
      // At least 1 pixel goes to the wrapping, as the rectangle may be empty or turned inside out.
      if (format & DT_WORDBREAK) lines << WrapTextParagraph(para, advance, std::max(1, width));
      else lines << para;
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (QString& l : lines) l = EndEllipsis(l, fm, width);
  }
  return lines;
}

}  // namespace

std::vector<std::string> CDC::TextLines(const char* text, int width, UINT format) {
  const QString s = PrepareText(QString::fromUtf8(text ? text : ""), format);
  std::vector<std::string> out;
  for (const QString& line : LayOutLines(s, QFontMetrics(CurrentQFont()), width, format))
    out.push_back(line.toStdString());
  return out;
}

// Lays the text out, then either measures or paints it. With DT_CALCRECT only the rectangle
// changes and no painter is opened, so it works on a DC without a target. Otherwise the lines are
// painted from the top down.
int CDC::DrawText(const char* text, int length, RECT* r, UINT format) {
  if (!r) return 0;
  QString s = PrepareText(QString::fromUtf8(text ? text : "", length), format);
  QFont font = CurrentQFont();
  QFontMetrics fm(font);
  int lineH = fm.height() + ((format & DT_EXTERNALLEADING) ? fm.leading() : 0);
  const QStringList lines = LayOutLines(s, fm, CRect(*r).Width(), format);
  const int total = SaturateLong(int64_t{lineH} * lines.size());
  if (format & DT_CALCRECT) {
    int maxW = 0;
    for (const QString& l : lines) maxW = std::max(maxW, fm.horizontalAdvance(l));
    // The width given by the caller is kept only when word breaking produced several lines; then
    // it was the limit they were broken to.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || lines.size() <= 1)
      r->right = SaturateLong(int64_t{r->left} + maxW);
    r->bottom = SaturateLong(int64_t{r->top} + total);
    return total;
  }
  // Drawn in the rectangle with its corners clamped: the lines that can show stay where they are.
  const CRect rc = ui_internal::ClampedRect(*r);
  int64_t y = rc.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rc.top + (rc.Height() - lineH) / 2;
    else if (format & DT_BOTTOM) y = rc.bottom - lineH;
  }
  auto p = OpenPainter(true);
  if (!p) return total;
  // Intersecting keeps the DC's own clip in force; replacing it would let text leave the update
  // region.
  if (!(format & DT_NOCLIP)) p->setClipRect(QRect(rc.left, rc.top, rc.Width(), rc.Height()), Qt::IntersectClip);
  // Lines below the clip are not drawn (a text box far taller than the window).
  const int64_t lastY = p->clipBoundingRect().bottom() + 1;
  p->setFont(font);
  p->setPen(Q(m_state.textColor));
  for (const QString& l : lines) {
    if (y >= lastY) break;
    int w = fm.horizontalAdvance(l);
    int x = rc.left;
    if (format & DT_CENTER) x = rc.left + (rc.Width() - w) / 2;
    else if (format & DT_RIGHT) x = rc.right - w;
    const int top = static_cast<int>(y);
    if (m_state.bkMode == OPAQUE) p->fillRect(QRect(x, top, w, lineH), Q(m_state.bkColor));
    p->drawText(QPoint(x, top + fm.ascent()), l);
    y += lineH;
  }
  ClosePainter(p);
  if (format & DT_SINGLELINE) return (format & (DT_VCENTER | DT_BOTTOM)) ? static_cast<int>(y - rc.top) : lineH;
  return total;
}

int CDC::DrawText(const CString& text, RECT* r, UINT format) { return DrawText(text.GetString(), text.GetLength(), r, format); }

// ---- bitmaps and icons ------------------------------------------------------------------------

void CDC::DrawImageMasked(const QImage& image, const QImage* mask, int x, int y, int w, int h, bool disabled) {
  if (image.isNull() || w <= 0 || h <= 0) return;
  // w and h can only crop the picture, not stretch it: the part is never larger than the image.
  QImage part = image.copy(0, 0, std::min(w, image.width()), std::min(h, image.height()));
  auto p = OpenPainter();
  if (!p) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!disabled) {
    p->drawImage(QPoint(x, y), part);
  } else {
    // The disabled look: the dark parts of the picture, embossed in highlight and shadow.
    QImage shape(part.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QImage hi = shape, sh = shape;
    for (int py = 0; py < part.height(); ++py) {
      for (int px = 0; px < part.width(); ++px) {
        QRgb c = part.pixel(px, py);
        // Mostly transparent pixels and those the mask marks non-black do not take part in the
        // embossing; a mask smaller than the picture leaves the rest unmasked.
        if (qAlpha(c) < 128) continue;
        if (mask && !mask->isNull() && px < mask->width() && py < mask->height() && (mask->pixel(px, py) & 0xFFFFFF))
          continue;
        if (qGray(c) < 192) {
          hi.setPixel(px, py, Argb(GetSysColor(COLOR_3DHILIGHT)));
          sh.setPixel(px, py, Argb(GetSysColor(COLOR_3DSHADOW)));
        }
      }
    }
    // The highlight goes down first, one pixel to the right and below, so the shadow copy lies on
    // top of it and only its rim shows.
    p->drawImage(QPoint(x + 1, y + 1), hi);
    p->drawImage(QPoint(x, y), sh);
  }
  ClosePainter(p);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH) {
  if (!GdiIsValid(bitmap) || bitmap->kind != GdiKind::Bitmap || !bitmap->image) return FALSE;
  int w = size.cx > 0 ? size.cx : bitmap->image->width();
  int h = size.cy > 0 ? size.cy : bitmap->image->height();
  DrawImageMasked(*bitmap->image, nullptr, pt.x, pt.y, w, h, (flags & DSS_DISABLED) != 0);
  return TRUE;
}

BOOL CDC::DrawState(CPoint pt, CSize size, CBitmap* bitmap, UINT flags, CBrush* brush) {
  return bitmap ? DrawState(pt, size, bitmap->m_hObject, flags, brush ? brush->m_hObject : nullptr) : FALSE;
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH) {
  if (!icon) return FALSE;
  int w = size.cx > 0 ? size.cx : icon->image.width();
  int h = size.cy > 0 ? size.cy : icon->image.height();
  DrawImageMasked(icon->image, nullptr, pt.x, pt.y, w, h, (flags & DSS_DISABLED) != 0);
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (!icon) return FALSE;
  DrawImageMasked(icon->image, nullptr, x, y, icon->image.width(), icon->image.height(), false);
  return TRUE;
}

// ---- window DCs -------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) {
  m_hWnd = wnd ? wnd->GetSafeHwnd() : nullptr;
  m_ps.hdc = m_hDC;
  if (!m_hWnd) return;
  bool erase = false;
  QRegion update = ui_internal::TakeUpdateRegion(m_hWnd, &erase);
  // Attached with the update region as base clip before WM_ERASEBKGND goes out, because the
  // handler is given this DC's handle and must stay within the region.
  AttachWindow(m_hWnd, true, &update);
  m_ps.fErase = erase ? TRUE : FALSE;
  QRect b = update.boundingRect();
  m_ps.rcPaint = b.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
  if (erase) wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(m_hDC));
  // The erase request has been sent by now, so a caller of BeginPaint sees FALSE and is not asked
  // to repeat it.
  m_ps.fErase = FALSE;
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) {
  m_hWnd = wnd ? wnd->GetSafeHwnd() : nullptr;
  // Client coordinates and no base clip; CWindowDC below differs by passing false, which puts the
  // origin at the window's corner and opens its frame to drawing. A null window leaves the DC
  // without a target.
  if (m_hWnd) AttachWindow(m_hWnd, true, nullptr);
}

CWindowDC::CWindowDC(CWnd* wnd) {
  m_hWnd = wnd ? wnd->GetSafeHwnd() : nullptr;
  if (m_hWnd) AttachWindow(m_hWnd, false, nullptr);
}

// The DC is allocated here and belongs to the caller until ReleaseDC deletes it; GetWindowDC works
// the same way.
HDC GetDC(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  auto* dc = new CDC;
  dc->AttachWindow(hwnd, true, nullptr);
  return dc->GetSafeHdc();
}

HDC GetWindowDC(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  auto* dc = new CDC;
  dc->AttachWindow(hwnd, false, nullptr);
  return dc->GetSafeHdc();
}

int ReleaseDC(HWND, HDC h) {
  CDC* dc = CDC::FromHandle(h);
  if (!dc) return 0;
  delete dc;
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return nullptr;
  // Kept alive beyond this call; EndPaint finds it again through the hdc copied into ps and
  // deletes it.
  auto* dc = new CPaintDC(wnd);
  if (ps) *ps = dc->m_ps;
  return dc->GetSafeHdc();
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  delete CDC::FromHandle(ps->hdc);
  return TRUE;
}

int FillRect(HDC h, const RECT* r, HBRUSH brush) {
  CDC* dc = CDC::FromHandle(h);
  if (!dc || !GdiIsValid(brush)) return 0;
  dc->FillRect(r, CBrush::FromHandle(brush));
  return 1;
}

BOOL DrawIconEx(HDC h, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  CDC* dc = CDC::FromHandle(h);
  if (!dc || !icon || (flags & DI_NORMAL) == 0) return FALSE;
  return dc->DrawState(CPoint(x, y), CSize(cx, cy), icon, DST_ICON);
}
