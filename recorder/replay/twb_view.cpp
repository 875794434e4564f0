/*
 * Shows one whiteboard page fitted to the width of its view, with an embedded picture behind the
 * drawn objects. Init ties the view to a page and takes over its size; without a page nothing but
 * the black background is painted. FitWidth, run by a timer after creation and again on resizing,
 * works out the zoom, stores it in the page set, resets the scroll range and drops the cached
 * picture. OnPaint loads that picture again when needed and composes each update area off screen.
 */
#include "twb_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "replay_files.h"
#include "wb_log.h"
#include "wb_paint.h"
#include "wb_picture.h"

TWBView::TWBView(CWBPageSet* settings, IReplayFiles* files) : m_settings(settings), m_files(files) {}

TWBView::~TWBView() = default;

BOOL TWBView::CreateView(CWnd* parent, UINT id) {
  if (!m_settings || !parent) return FALSE;
  CRect client;
  parent->GetClientRect(&client);
  return Create(nullptr, "", WS_CHILD, client, parent, id);
}

int TWBView::OnCreate(LPCREATESTRUCT cs) {
  if (CScrollView::OnCreate(cs) == -1) return -1;
  SetScrollSizes(MM_TEXT, CSize(600, 800));
  SetTimer(kFitTimer, kFitDelay);
  return 0;
}

BOOL TWBView::Init(WBPage* page) {
  if (!page || !page->doc) return FALSE;
  m_page = page;
  m_pageId = page->id;
  m_width = page->size.cx;
  m_height = page->size.cy;
  const int zoom = m_settings->GetZoomNumerator(), base = std::max(1, m_settings->GetZoomDenominator());
  m_zoom = zoom;
  m_base = base;
  // The products are taken in 64 bits: a side of 30,000,000 at zoom 100 gives 3,000,000,000 before
  // the division, more than a 32-bit int holds.
  SetScrollSizes64(int64_t{m_width} * zoom / base, int64_t{m_height} * zoom / base);
  return page->doc->GetSubPageCount() > 0;
}

void TWBView::OnTimer(UINT_PTR id) {
  if (id == kFitTimer) {
    KillTimer(kFitTimer);
    FitWidth();
  }
  CScrollView::OnTimer(id);
}

void TWBView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  if (m_width > 0 && m_height > 0) FitWidth();
}

// Example with base 100: a 1000 x 800 page in a 500 x 300 view gets zoom 50, which makes it 400
// high and so too tall. With a 17 pixel bar the width left is 483, and the zoom becomes 48,
// rounded down so that the page stays within the width.
void TWBView::FitWidth() {
  if (!m_hWnd || m_width <= 0) return;
  m_base = std::max(1, m_settings->GetZoomDenominator());
  // The width the page is fitted to: the whole client width, or that less the vertical bar when
  // the page would then be taller than the view. Both depend on the whole client area only, so a
  // page just taller than the view does not make the bar come and go.
  const CSize full = GetFullClientSize();
  auto zoomFor = [&](int width) { return std::max(1, static_cast<int>(static_cast<double>(width) / m_width * 100.0)); };
  int zoom = zoomFor(full.cx);
  if (int64_t{m_height} * zoom / m_base > full.cy) {
    const int narrower = full.cx - GetSystemMetrics(SM_CXVSCROLL);
    if (narrower > 0) zoom = zoomFor(narrower);
  }
  m_zoom = zoom;
  m_settings->SetZoom(m_zoom, m_base);
  SetScrollSizes64(int64_t{m_width} * m_zoom / m_base, int64_t{m_height} * m_zoom / m_base);
  DropBackground();
  Invalidate(TRUE);
}

void TWBView::OnSubPageChanged() {
  DropBackground();
  if (m_hWnd) Invalidate();
}

void TWBView::DropBackground() {
  m_bgImage.reset();
  m_bgTried = false;
}

// Scales first, then takes off the scroll position: x = 200 at zoom 48 over base 100 is 96, and
// with a scroll of 20 it lands at 76. Clamping to half the 32-bit range keeps right - left within
// an int.
WBRect TWBView::ToWindow(const WBRect& r) const {
  auto scale = [&](int64_t v) { return v * m_zoom / std::max(1, m_base); };
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  WBRect out;
  out.left = clamp(scale(r.left) - GetScrollX());
  out.top = clamp(scale(r.top) - GetScrollY());
  out.right = clamp(scale(r.right) - GetScrollX());
  out.bottom = clamp(scale(r.bottom) - GetScrollY());
  return out;
}

void TWBView::InvalidateObjects(int subPage, const WBRect& rect, bool erase) {
  // A change on a hidden sub-page needs no repaint, as OnSubPageChanged invalidates the whole view
  // when the sub-page is switched.
  if (!m_hWnd || !m_page || subPage != m_page->curSubPage) return;
  const WBRect w = ToWindow(rect);
  CRect r(w.left, w.top, w.right, w.bottom);
  InvalidateRect(&r, erase ? TRUE : FALSE);
}

void TWBView::OnShowWindow(BOOL show, UINT status) {
  CScrollView::OnShowWindow(show, status);
  if (!show) DropBackground();
}

BOOL TWBView::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  return TRUE;
}

void TWBView::OnDestroy() {
  DropBackground();
  m_page = nullptr;  // the page set owns the sub-pages and their objects
  CScrollView::OnDestroy();
}

bool TWBView::LoadBackground() {
  // Set before the first test, so that a missing or unreadable picture is not tried again at each
  // paint, but only after DropBackground.
  m_bgTried = true;
  if (!m_files || !m_page) return false;
  const uint32_t key2 = static_cast<uint32_t>(m_page->curSubPage);
  const std::optional<uint32_t> length = m_files->EmbeddedLength(m_pageId, key2);
  if (!length || *length == 0) return false;
  if (*length > kMaxPictureBytes) {
    g_WBLog.Log(1, "background of page 0x%08x sub-page %u: %u bytes, not read", m_pageId, key2, *length);
    return false;
  }
  std::vector<uint8_t> bytes(*length);
  if (!m_files->ReadEmbedded(m_pageId, key2, bytes.data(), *length)) {
    g_WBLog.Log(1, "background of page 0x%08x sub-page %u cannot be read", m_pageId, key2);
    return false;
  }
  // At the scroll size while that fits the cache; a larger page gets a picture of at most the
  // cache's size, stretched into each update area when painted.
  int64_t w = std::max<int64_t>(1, GetTotalWidth()), h = std::max<int64_t>(1, GetTotalHeight());
  const int64_t pixels = kMaxBackgroundBytes / 4;
  if (w * h > pixels || w > kMaxPictureSide || h > kMaxPictureSide) {
    // If the cache held 1,000,000 pixels, a 2000 x 2000 page would get f = sqrt(1/4) = 0.5 and a
    // 1000 x 1000 picture, side limit permitting. One factor for both sides keeps the proportions.
    const double f = std::min({std::sqrt(static_cast<double>(pixels) / (static_cast<double>(w) * h)),
                               static_cast<double>(kMaxPictureSide) / w, static_cast<double>(kMaxPictureSide) / h});
    w = std::clamp<int64_t>(static_cast<int64_t>(w * f), 1, kMaxPictureSide);
    h = std::clamp<int64_t>(static_cast<int64_t>(h * f), 1, kMaxPictureSide);
  }
  auto image = std::make_shared<QImage>();
  std::string reason;
  if (!RenderPicture(bytes.data(), bytes.size(), static_cast<int>(w), static_cast<int>(h), *image, reason)) {
    g_WBLog.Log(1, "cannot load picture page 0x%08x sub-page %u: %s", m_pageId, key2, reason.c_str());
    return false;
  }
  m_bgImage = std::move(image);
  return true;
}

// Empty because OnPaint does all the drawing and does not call it.
void TWBView::OnDraw(CDC*) {}

void TWBView::OnPaint() {
  // Made before the early returns, because beginning the paint is what validates the update area;
  // without it WM_PAINT would keep coming.
  CPaintDC dc(this);
  if (!m_page) return;
  CWBDocument& doc = *m_page->doc;
  WBSubPage* sub = doc.GetSubPage(m_page->curSubPage);
  if (!sub) return;
  // The update area in view coordinates, within the scaled page.
  const int64_t sx = GetScrollX(), sy = GetScrollY();
  // Scrolled down by 300, an update area from 10 to 60 covers page rows 310 to 360, so the bitmap
  // is 50 high. The origin of -310 puts an object at 330 on bitmap row 20, and the copy goes back
  // to window row 310 - 300 = 10.
  const int64_t left = std::max<int64_t>(0, dc.m_ps.rcPaint.left + sx);
  const int64_t top = std::max<int64_t>(0, dc.m_ps.rcPaint.top + sy);
  const int64_t right = std::min<int64_t>(GetTotalWidth(), dc.m_ps.rcPaint.right + sx);
  const int64_t bottom = std::min<int64_t>(GetTotalHeight(), dc.m_ps.rcPaint.bottom + sy);
  if (right <= left || bottom <= top) return;
  const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);

  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, w, h);
  CBitmap* old = mem.SelectObject(&bitmap);
  if (!m_bgImage && !m_bgTried) LoadBackground();
  if (std::shared_ptr<QImage> target = bitmap.Image()) {
    QPainter p(target.get());
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    if (m_bgImage) {
      // Picture pixels per pixel of the scaled page: a 1000 wide picture for a 2000 wide page
      // gives 0.5, so an area at 400 of width 200 is filled from picture columns 200 to 300.
      const double fx = static_cast<double>(m_bgImage->width()) / std::max<int64_t>(1, GetTotalWidth());
      const double fy = static_cast<double>(m_bgImage->height()) / std::max<int64_t>(1, GetTotalHeight());
      p.drawImage(QRectF(0, 0, w, h), *m_bgImage, QRectF(left * fx, top * fy, w * fx, h * fy));
    }
  }
  // Object coordinates are clamped to +-2^24 by the painting; the origin keeps them relative.
  mem.SetViewportOrg(static_cast<int>(-left), static_cast<int>(-top));
  {
    // Held over the whole loop so that the object list cannot change under it by code that takes
    // the same lock. Later objects cover earlier ones.
    EnterCriticalSection(doc.GetLock());
    for (const auto& obj : sub->objects) {
      if (m_zoom == m_base) obj->Draw(&mem);
      else obj->DrawScaled(&mem, m_zoom, m_base);
    }
    LeaveCriticalSection(doc.GetLock());
  }
  // The copy's source position is subject to the origin too, so it must be back at zero for 0, 0
  // to mean the bitmap's corner.
  mem.SetViewportOrg(0, 0);
  dc.BitBlt(static_cast<int>(left - sx), static_cast<int>(top - sy), w, h, &mem, 0, 0, SRCCOPY);
  // The bitmap is destroyed before the device context, so it must not still be selected then.
  mem.SelectObject(old);
}
