// CWBView: creation, sub-pages, zoom, painting, the background cache, received view operations,
// the operations the view sends and the scroll report. The gestures are in wb_view_gestures.cpp.
#include "wb_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "wb_history.h"
#include "wb_log.h"
#include "wb_picture.h"
#include "wb_record_policy.h"
#include "wb_records.h"

namespace {

// Multiplying before dividing keeps the fraction of the zoom, and the 64-bit product holds a
// 32-bit coordinate times an int zoom without overflow. 7 at 50/100 gives 350/100 = 3, and -7
// gives -3. Both zoom numbers have to be nonzero, because DeviceToLogical passes them the other
// way round.
int64_t Scale(int64_t v, int numerator, int denominator) { return v * numerator / denominator; }

}  // namespace

CWBView::CWBView() {
  m_bAutoDelete = FALSE;  // the page manager deletes the view after destroying its window
  m_hCursor = LoadCursor(nullptr, IDC_ARROW);
}

// The window is destroyed here, while the object is still a whole CWBView, so that this class's
// OnDestroy runs. By the time the base destructor runs, the override can no longer be reached.
CWBView::~CWBView() {
  if (m_hWnd) DestroyWindow();
  FreeBackground();
}

BOOL CWBView::CreateView(WBToolSettings* settings, const RECT& rect, CWnd* parent) {
  if (!settings || !parent) return FALSE;
  m_settings = settings;
  m_nZoomNum = settings->zoomNumerator;
  m_nZoomDen = settings->zoomDenominator > 0 ? settings->zoomDenominator : 100;
  // A numerator of zero or less asks for a fit to the window's width. Until ApplyZoomSizes can
  // work that out, the ratio is 1:1, which also keeps the divisor in DeviceToLogical from being
  // zero.
  if (m_nZoomNum <= 0) m_nZoomNum = m_nZoomDen;  // fitted once the page and the window are known
  ResetStateForTool();
  const char* cls = AfxRegisterWndClass(CS_DBLCLKS);
  return Create(cls, nullptr, WS_CHILD, rect, parent, 0);
}

BOOL CWBView::PreCreateWindow(CREATESTRUCT& cs) { return CDBScrollView::PreCreateWindow(cs); }

void CWBView::PostNcDestroy() {
  // The page manager owns the object.
}

int CWBView::OnCreate(LPCREATESTRUCT cs) {
  if (CDBScrollView::OnCreate(cs) == -1) return -1;
  SetScrollSizes(MM_TEXT, CSize(600, 800));
  return 0;
}

void CWBView::OnDestroy() {
  DropCreatingObject();
  if (m_edit.m_hWnd) m_edit.DestroyWindow();
  // The selection holds plain pointers to objects the document owns, so it is emptied before
  // RemoveAll.
  m_selection.clear();
  m_doc.RemoveAll();
  CDBScrollView::OnDestroy();
}

BOOL CWBView::InitFromFiles(const char* title, DWORD pageId, int count, const char* const* paths) {
  m_title = title ? title : "";
  m_dwPageId = pageId;
  m_bLocalPage = TRUE;
  // A page travels with its sub-page count and indexes in one byte: a file of more sub-pages
  // could not be shared, and is refused before any of it is made.
  m_doc.SetMaxSubPages(kWBMaxSubPages);
  if (!m_doc.Create(count, paths)) return FALSE;
  m_doc.GetPageSize(&m_pageSize);
  m_nCurSubPage = 0;
  m_selection.clear();
  // This has to follow GetPageSize, since the scroll range, and the zoom of a fitted page, are
  // worked out from m_pageSize.
  ApplyZoomSizes();
  return TRUE;
}

BOOL CWBView::InitForDownload(const char* title, DWORD pageId, const WBSize& pageSize, int subPageCount,
                              int pictureCount) {
  m_title = title ? title : "";
  m_dwPageId = pageId;
  m_pageSize = pageSize;
  m_bLocalPage = FALSE;
  m_nCurSubPage = 0;
  m_selection.clear();
  const BOOL made = m_doc.CreateEmptyPages(subPageCount, pictureCount);
  // The size comes from the announcement, not from a picture, so zoom and scroll range are already
  // right while the pictures are still on their way. This also happens when CreateEmptyPages
  // fails; the caller learns of that from the return value.
  m_doc.SetPageSize(pageSize);
  ApplyZoomSizes();
  return made;
}

void CWBView::GetPageSize(WBSize* size) const {
  if (size) *size = m_pageSize;
}

BOOL CWBView::SetCurSubPage(int index) {
  if (index < 0 || index >= m_doc.GetSubPageCount() || index == m_nCurSubPage) return FALSE;
  // A drag or move on the sub-page being left ends there, so its operation names that sub-page.
  if (m_state == WBVS_HANDLE_DRAG || m_state == WBVS_MOVING) {
    if (m_state == WBVS_HANDLE_DRAG)
      EndHandleDrag(m_ptLast);
    else
      EndMove(m_ptLast);
    // EndHandleDrag and EndMove leave m_state alone, so each caller has to set the state that
    // follows.
    m_state = WBVS_SELECT_IDLE;
  }
  // The cache holds the picture of the shown sub-page alone and the selection points into that
  // sub-page, so neither may outlive the switch. The next paint loads the new picture.
  FreeBackground();
  m_nCurSubPage = index;
  m_selection.clear();
  if (m_hWnd) Invalidate(TRUE);
  return TRUE;
}

// ---- zoom and coordinates ----

CSize CWBView::GetZoomedPageSize() const {
  // Negative sides count as 0, and the upper clamp keeps the cast to int within range. A 600 x 800
  // page at 150/100 becomes 900 x 1200.
  const int64_t cx = std::clamp<int64_t>(Scale(std::max(0, m_pageSize.cx), m_nZoomNum, m_nZoomDen), 0, kMaxZoomedSide);
  const int64_t cy = std::clamp<int64_t>(Scale(std::max(0, m_pageSize.cy), m_nZoomNum, m_nZoomDen), 0, kMaxZoomedSide);
  return CSize(static_cast<int>(cx), static_cast<int>(cy));
}

int CWBView::ComputeFitZoom() const {
  if (m_pageSize.cx < 1 || !m_hWnd) return 100;
  CRect client;
  GetClientRect(&client);
  const double zoom = static_cast<double>(client.Width()) / m_pageSize.cx * 100.0;
  // Cutting off the fraction keeps the fitted page from being wider than the client area: 500
  // pixels for a 600 wide page give 83.3, so 83, and the page is drawn 498 wide. The lower bound
  // of 1 keeps the numerator usable as a divisor.
  const int64_t fitted = static_cast<int64_t>(zoom);
  return static_cast<int>(std::clamp<int64_t>(fitted, 1, 100000));
}

void CWBView::ApplyZoomSizes() {
  if (!m_settings) return;
  m_nZoomDen = m_settings->zoomDenominator > 0 ? m_settings->zoomDenominator : 100;
  m_nZoomNum = m_settings->zoomNumerator;
  if (m_nZoomNum <= 0) {
    m_nZoomNum = ComputeFitZoom();
    m_nZoomDen = 100;
  }
  SetScrollSizes(MM_TEXT, GetZoomedPageSize());
}

void CWBView::OnZoomChanged() {
  // For a fitted page OnSize calls this method, and setting new scroll sizes can itself change the
  // client area. The flag stops such a nested call from starting the work again.
  if (m_bInZoom) return;
  m_bInZoom = true;
  ApplyZoomSizes();
  // The cached picture was rendered for the old zoomed size, so it can't be reused at the new one.
  FreeBackground();
  if (m_hWnd) Invalidate(TRUE);
  m_bInZoom = false;
}

WBPoint CWBView::DeviceToLogical(const CPoint& window) const {
  // The scroll position is in zoomed pixels, so it is added before the zoom is undone. With a
  // scroll of 100 at 150/100, window x 50 is 150 zoomed pixels and page x 100; LogicalToDevice
  // goes back by 100 * 150 / 100 - 100 = 50. Below 1:1 the way back can lose units: page 7 at
  // 50/100 shows at 3, which reads back as 6.
  const CPoint s = GetDeviceScrollPosition();
  return {Sat32(Scale(int64_t{window.x} + s.x, m_nZoomDen, m_nZoomNum)),
          Sat32(Scale(int64_t{window.y} + s.y, m_nZoomDen, m_nZoomNum))};
}

CPoint CWBView::LogicalToDevice(const WBPoint& page) const {
  const CPoint s = GetDeviceScrollPosition();
  return CPoint(Sat32(Scale(page.x, m_nZoomNum, m_nZoomDen) - s.x), Sat32(Scale(page.y, m_nZoomNum, m_nZoomDen) - s.y));
}

CRect CWBView::LogicalToDevice(const WBRect& page) const {
  const CPoint a = LogicalToDevice(WBPoint{page.left, page.top});
  const CPoint b = LogicalToDevice(WBPoint{page.right, page.bottom});
  return CRect(a.x, a.y, b.x, b.y);
}

void CWBView::InvalidatePageRect(const WBRect& page, BOOL erase) {
  if (!m_hWnd || IsRectEmpty(page)) return;
  CRect r = LogicalToDevice(page);
  r.NormalizeRect();
  InvalidateRect(&r, erase);
}

// ---- window messages ----

LRESULT CWBView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The text editor reports the Enter key with this message. It is taken here, ahead of the base
  // class, and leads to the finished line being added and a new editor being opened below it.
  if (message == CWBTextEdit::kEnterMessage) return OnTextEnter();
  return CDBScrollView::WindowProc(message, wParam, lParam);
}

BOOL CWBView::OnEraseBkgnd(CDC* dc) {
  if (!dc) return FALSE;
  CRect client;
  GetClientRect(&client);
  // This grey is what shows around a page smaller than the window, as OnDraw paints only inside
  // the zoomed page.
  dc->FillSolidRect(&client, 0x808080);
  return TRUE;
}

void CWBView::OnSize(UINT type, int cx, int cy) {
  CDBScrollView::OnSize(type, cx, cy);
  // Only a fitted page depends on the window's width. With a fixed zoom a resize leaves the scroll
  // sizes and the cache as they are.
  if (m_settings && m_settings->zoomNumerator == 0 && m_pageSize.cx >= 1 && m_pageSize.cy >= 1) OnZoomChanged();
}

void CWBView::OnShowWindow(BOOL show, UINT status) {
  CDBScrollView::OnShowWindow(show, status);
  // A hidden view gives back its cache, which can take up to kMaxBackgroundCacheBytes. The first
  // paint after it is shown again reads the picture anew.
  if (!show) FreeBackground();
}

void CWBView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  CDBScrollView::OnHScroll(code, pos, bar);
  // The report reads the current position, so it has to come after the base class has scrolled.
  ReportScroll();
}

void CWBView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  CDBScrollView::OnVScroll(code, pos, bar);
  ReportScroll();
}

BOOL CWBView::OnMouseWheel(UINT flags, short delta, CPoint screenPoint) {
  CDBScrollView::OnMouseWheel(flags, delta, screenPoint);
  ReportScroll();
  return TRUE;
}

void CWBView::ReportScroll() {
  // Only the member who steers the meeting's pages tells the others where it is.
  if (g_LoginInfo.meetingMode != 2) return;
  BYTE state = 0;
  if (!g_MemberTable.GetDataControlState(g_LoginInfo.ownUserId, &state) || state != 2) return;
  SendScroll();
}

// ---- painting ----

void CWBView::OnDraw(CDC* dc) {
  if (!dc || !GetCurSubPageData()) return;
  CRect clip;
  dc->GetClipBox(&clip);
  const CSize zoomed = GetZoomedPageSize();
  CRect area;
  // Everything from here on is in zoomed page coordinates, and only the part of the page that
  // needs repainting is drawn.
  if (!area.IntersectRect(clip, CRect(0, 0, zoomed.cx, zoomed.cy))) return;

  CDC memory;
  CBitmap bitmap;
  CDC* target = dc;
  CBitmap* oldBitmap = nullptr;
  // The picture is put together in memory and copied in one step, which avoids flicker. When
  // printing, or when the memory DC or its bitmap can't be made, target stays the given DC and the
  // same code draws straight onto it.
  if (!dc->IsPrinting() && memory.CreateCompatibleDC(dc) &&
      bitmap.CreateCompatibleBitmap(dc, area.Width(), area.Height())) {
    oldBitmap = memory.SelectObject(&bitmap);
    // Page (zoomed) coordinates map onto the bitmap, whose origin is the area's top-left corner.
    memory.SetViewportOrg(-area.left, -area.top);
    memory.IntersectClipRect(&area);
    target = &memory;
  }

  DrawBackground(target, area);
  WBSubPage* sub = GetCurSubPageData();
  const bool scaled = m_nZoomNum != m_nZoomDen;
  // Objects are painted in list order, so a later one covers an earlier one. SelectInRect and
  // ToggleInRect walk the list backwards to meet the topmost object first.
  for (auto& obj : sub->objects) {
    if (scaled)
      obj->DrawScaled(target, m_nZoomNum, m_nZoomDen);
    else
      obj->Draw(target);
  }
  // An object under creation is not in the document yet and would otherwise not be seen. During a
  // handle drag m_pCurObj is an object of the document, which is then painted a second time, on
  // top of the others.
  if (m_pCurObj) {
    if (scaled)
      m_pCurObj->DrawScaled(target, m_nZoomNum, m_nZoomDen);
    else
      m_pCurObj->Draw(target);
  }
  for (CDrawObj* obj : m_selection) {
    if (scaled)
      obj->DrawHandlesScaled(target, m_nZoomNum, m_nZoomDen);
    else
      obj->DrawHandles(target);
  }
  // The band is part of the picture, so a repaint in the middle of a drag never leaves half of it.
  if (m_state == WBVS_SELECT_BAND || m_state == WBVS_DELETE_BAND) DrawRubberBand(target, m_ptPress, m_ptLast);

  if (target == &memory) {
    // With the origin back at zero, source point 0,0 of the copy is the bitmap's own corner again.
    memory.SetViewportOrg(0, 0);
    dc->BitBlt(area.left, area.top, area.Width(), area.Height(), &memory, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, and bitmap is destroyed
    // before memory, so the old one goes back in first.
    memory.SelectObject(oldBitmap);
  }
}

void CWBView::DrawRubberBand(CDC* dc, const WBPoint& a, const WBPoint& b) {
  const CPoint p(static_cast<int>(std::clamp<int64_t>(Scale(a.x, m_nZoomNum, m_nZoomDen), -kMaxZoomedSide, kMaxZoomedSide)),
                 static_cast<int>(std::clamp<int64_t>(Scale(a.y, m_nZoomNum, m_nZoomDen), -kMaxZoomedSide, kMaxZoomedSide)));
  const CPoint q(static_cast<int>(std::clamp<int64_t>(Scale(b.x, m_nZoomNum, m_nZoomDen), -kMaxZoomedSide, kMaxZoomedSide)),
                 static_cast<int>(std::clamp<int64_t>(Scale(b.y, m_nZoomNum, m_nZoomDen), -kMaxZoomedSide, kMaxZoomedSide)));
  CPen pen(PS_DOT, 1, 0x0000FF);
  CPen* oldPen = dc->SelectObject(&pen);
  // XOR inverts the red part of whatever lies below, so the band shows on a white page too:
  // 0xFFFFFF becomes 0xFFFF00.
  const int oldRop = dc->SetROP2(R2_XORPEN);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  dc->MoveTo(p.x, p.y);
  dc->LineTo(q.x, p.y);
  dc->LineTo(q.x, q.y);
  dc->LineTo(p.x, q.y);
  dc->LineTo(p.x, p.y);
  dc->SetBkMode(oldMode);
  dc->SetROP2(oldRop);
  dc->SelectObject(oldPen);
}

void CWBView::ReloadBackground() {
  FreeBackground();
  // Forgetting the failed path lets a new failure of the same file be logged again.
  m_bgFailedPath.clear();
  if (m_hWnd) Invalidate(FALSE);
}

void CWBView::FreeBackground() {
  m_bgCache.DeleteObject();
  m_bgScaled = false;
}

bool CWBView::LoadBackground() {
  WBSubPage* sub = GetCurSubPageData();
  if (!sub || sub->picturePath.empty()) return false;
  const std::string& path = sub->picturePath;
  std::vector<uint8_t> bytes;
  std::string reason;
  // A download makes a picture's file when the picture arrives (renamed into place whole): a
  // missing or empty file is a picture that has not arrived yet, tried again at the next paint.
  if (!ReadPictureFile(path.c_str(), bytes, reason) || bytes.empty()) return false;

  const CSize zoomed = GetZoomedPageSize();
  if (zoomed.cx <= 0 || zoomed.cy <= 0) return false;
  int64_t width = zoomed.cx, height = zoomed.cy;
  bool scaled = false;
  // At 4 bytes a pixel the limit is 16,777,216 pixels. A zoomed page of 8192 x 8192 has four times
  // as many, so the factor is the square root of 1/4, and the picture is kept at 4096 x 4096.
  const int64_t pixelLimit = kMaxBackgroundCacheBytes / 4;
  if (width * height > pixelLimit) {
    // Too large to keep whole: keep it at the largest size within the limit, same proportions.
    const double factor = std::sqrt(static_cast<double>(pixelLimit) / (static_cast<double>(width) * height));
    width = std::max<int64_t>(1, static_cast<int64_t>(width * factor));
    height = std::max<int64_t>(1, static_cast<int64_t>(height * factor));
    scaled = true;
  }
  QImage image;
  if (!RenderPicture(bytes.data(), bytes.size(), static_cast<int>(width), static_cast<int>(height), image, reason)) {
    // A picture that can't be rendered is tried again at each paint, so without this check each
    // repaint would add a line to the log.
    if (m_bgFailedPath != path) {
      WBLog().Log(1, "cannot load picture %s: %s", path.c_str(), reason.c_str());
      m_bgFailedPath = path;
    }
    return false;
  }
  m_bgFailedPath.clear();
  FreeBackground();
  // CreateBitmap is told 32 bits a pixel and reads the image's memory directly, so the image must
  // have exactly that layout.
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  if (!m_bgCache.CreateBitmap(image.width(), image.height(), 1, 32, image.constBits())) return false;
  m_bgScaled = scaled;
  // The recorder embeds the shown background (through the history's recorder calls, like the
  // records themselves).
  if (g_bRecording.load() && WBRecorder().WriteFile)
    WBRecorder().WriteFile(path.c_str(), m_dwPageId, static_cast<uint32_t>(m_nCurSubPage));
  return true;
}

void CWBView::DrawBackground(CDC* dc, const CRect& area) {
  // Without a cache each paint tries to load the picture. Until that works the page is plain
  // white, and the objects are drawn on it as usual.
  if (!HasBackgroundCache() && !LoadBackground()) {
    dc->FillSolidRect(&area, 0xFFFFFF);
    return;
  }
  CDC cacheDc;
  if (!cacheDc.CreateCompatibleDC(dc)) {
    dc->FillSolidRect(&area, 0xFFFFFF);
    return;
  }
  CBitmap* old = cacheDc.SelectObject(&m_bgCache);
  if (!m_bgScaled) {
    dc->BitBlt(area.left, area.top, area.Width(), area.Height(), &cacheDc, area.left, area.top, SRCCOPY);
  } else {
    // Only the visible area is stretched from the smaller picture.
    const CSize zoomed = GetZoomedPageSize();
    const CSize source = m_bgCache.GetBitmapDimension();
    // These map zoomed page coordinates to the smaller cached picture. With a page 8192 wide and a
    // cache 4096 wide, the area from 1000 to 1200 is taken from 500 to 600. An area from 1000 to
    // 1001 would give a source width of 0, which the minimum of 1 below prevents.
    auto sx = [&](int64_t v) { return static_cast<int>(v * source.cx / std::max(1, zoomed.cx)); };
    auto sy = [&](int64_t v) { return static_cast<int>(v * source.cy / std::max(1, zoomed.cy)); };
    const int left = sx(area.left), top = sy(area.top);
    dc->StretchBlt(area.left, area.top, area.Width(), area.Height(), &cacheDc, left, top,
                   std::max(1, sx(area.right) - left), std::max(1, sy(area.bottom) - top), SRCCOPY);
  }
  cacheDc.SelectObject(old);
}

// ---- sending ----

void CWBView::SendOp(const std::string& op) {
  if (!m_settings || !m_settings->opCallback || op.empty()) return;
  CLockedBuffer& buffer = m_settings->opBuffer;
  // The callback gets a pointer into the shared buffer, so the lock is held until it returns.
  // SendPageObjects already holds this lock when it calls here, so the same thread must be able to
  // take it twice.
  CLockedBufferLock lock(buffer);
  BYTE* block = buffer.Reserve(op.size());
  if (!block) return;  // the local change stays; the record is not built
  std::memcpy(block, op.data(), op.size());
  m_settings->opCallback(m_settings->opContext, this, block, static_cast<int>(op.size()));
}

void CWBView::SendAddObject(const CDrawObj& obj) { SendOp(BuildAddObjectOp(m_nCurSubPage, obj)); }

void CWBView::SendDeleteObjects() {
  std::vector<DWORD> ids;
  // The ids are read from the objects themselves, so this must run before the objects leave the
  // document; DeleteSelection keeps to that order.
  for (CDrawObj* obj : m_selection) ids.push_back(obj->GetId());
  for (const std::string& op : BuildDeleteObjectsOps(m_nCurSubPage, ids)) SendOp(op);
}

void CWBView::SendMoveObjects(const WBPoint& offset) {
  std::vector<DWORD> ids;
  for (CDrawObj* obj : m_selection) ids.push_back(obj->GetId());
  for (const std::string& op : BuildMoveObjectsOps(m_nCurSubPage, offset, ids)) SendOp(op);
}

void CWBView::SendMoveHandle(DWORD id, int handle, const WBPoint& offset) {
  SendOp(BuildMoveHandleOp(m_nCurSubPage, id, handle, offset));
}

void CWBView::SendScroll() {
  int mode = 0;
  SIZE total{}, page{}, line{};
  GetDeviceScrollSizes(mode, total, page, line);
  const CPoint pos = GetDeviceScrollPosition();
  SendOp(BuildScrollOp(WBPoint{pos.x, pos.y}, WBSize{page.cx, page.cy}, WBSize{total.cx, total.cy}));
}

void CWBView::SendPageObjects() {
  if (!m_settings || !m_settings->opCallback) return;
  // Lock order: the op buffer, then the document (taken by the split).
  CLockedBufferLock lock(m_settings->opBuffer);
  if (!SplitPageObjects(m_doc, [this](const std::string& op) { SendOp(op); }))
    WBLog().Log(1, "page %u: too many sub-pages to share", static_cast<unsigned>(m_dwPageId));
}

// ---- received operations ----

void CWBView::OnRemoteOp(const BYTE* data, int length) {
  WBViewOp op;
  if (!data || length <= 0 || !ParseViewOp(data, static_cast<size_t>(length), op)) return;
  // An operation changes the document whichever sub-page it names, but only a change on the shown
  // one leads to a repaint.
  const int shown = m_nCurSubPage;
  switch (op.op) {
    case WBOP_ADD_OBJECTS: {
      WBRect area;
      for (const WBViewOpItem& item : op.items) {
        // An item with an unknown type or a sub-page this page doesn't have is skipped by itself;
        // the other items of the operation are still added.
        if (item.type < kFirstObjType || item.type > kLastObjType || item.subPage >= m_doc.GetSubPageCount()) continue;
        std::unique_ptr<CDrawObj> obj = CreateDrawObj(item.type, item.id);
        if (!obj) continue;
        obj->SetData(reinterpret_cast<const BYTE*>(item.blob.data()), static_cast<uint32_t>(item.blob.size()));
        // The rectangle is read before the object is moved into the document, since obj is empty
        // afterwards.
        if (item.subPage == shown) area = UnionRect(area, obj->GetInvalidRect());
        m_doc.AddObject(item.subPage, std::move(obj));
      }
      InvalidatePageRect(area, FALSE);
      break;
    }
    case WBOP_DELETE_OBJECTS: {
      WBRect area;
      for (DWORD id : op.ids) {
        // The removed object now belongs to this variable and lives until the end of the pass.
        // That leaves time to take it out of the selection and out of a running drag, and to read
        // its rectangle, before it is deleted.
        std::unique_ptr<CDrawObj> obj = m_doc.RemoveObject(op.subPage, id);
        if (!obj) continue;
        RemoveFromSelection(obj.get());
        if (obj.get() == m_pCurObj && m_state == WBVS_HANDLE_DRAG) {
          // The object being reshaped is gone: the drag ends here and sends nothing.
          if (GetCapture() == this) ReleaseCapture();
          m_pCurObj = nullptr;
          m_nGrabHandle = -1;
          m_state = WBVS_SELECT_IDLE;
        }
        area = UnionRect(area, obj->GetInvalidRect());
      }
      if (op.subPage == shown) InvalidatePageRect(area, FALSE);
      break;
    }
    case WBOP_MOVE_OBJECTS: {
      WBRect area;
      for (DWORD id : op.ids) {
        if (CDrawObj* obj = m_doc.FindObject(op.subPage, id)) {
          // The rectangles before and after the shift are both collected, so the old place is
          // repainted as well as the new one.
          area = UnionRect(area, obj->GetInvalidRect());
          obj->Offset(op.offset);
          area = UnionRect(area, obj->GetInvalidRect());
        }
      }
      if (op.subPage == shown) InvalidatePageRect(area, TRUE);
      break;
    }
    case WBOP_MOVE_HANDLE: {
      if (CDrawObj* obj = m_doc.FindObject(op.subPage, op.ids[0])) {
        obj->MoveHandle(op.handle, op.offset);
        if (op.subPage == shown) InvalidatePageRect(obj->GetInvalidRect(), FALSE);
      }
      break;
    }
    case WBOP_SCROLL:
      // Applied without a report: only the user's own scrolling is told to the others.
      ScrollToPosition(op.scrollPosition.x, op.scrollPosition.y);
      break;
    default:
      break;
  }
}
