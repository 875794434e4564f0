// The image list's drag picture: a frameless, click-through top-level Qt window showing a copy of
// one image half transparent, moved with the drag.
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "ui_imagelist.h"
#include "ui_wnd.h"

namespace {

// The single drag of the process. A non-null image marks a drag as begun, and the picture is
// visible only while both entered and shown hold, so DragLeave and DragShowNolock(FALSE) hide it
// independently of each other.
struct DragState {
  std::unique_ptr<CImageList> image;  // a copy of the dragged image
  CPoint hotSpot{0, 0};
  HWND lock = nullptr;
  CPoint screen{0, 0};  // where the hot spot stands
  bool entered = false;
  bool shown = true;
  std::unique_ptr<QLabel> window;
};

DragState& State() {
  static DragState* state = new DragState;  // lives until the process ends; its window goes with EndDrag
  return *state;
}

// Brings the window into line with the state after a change. The window is built on the first
// visible placement, and later moves reuse its pixmap.
void Place() {
  DragState& s = State();
  if (!s.image) return;
  if (!s.entered || !s.shown) {
    if (s.window) s.window->hide();
    return;
  }
  if (!s.window) {
    s.window = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                                     Qt::WindowDoesNotAcceptFocus);
    s.window->setAttribute(Qt::WA_TranslucentBackground);
    s.window->setAttribute(Qt::WA_ShowWithoutActivating);
    QImage picture = s.image->Image(0);
    QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image it paints on is turned into a pixmap.
      QPainter p(&faded);
      p.setOpacity(0.5);
      p.drawImage(0, 0, picture);
    }
    s.window->setPixmap(QPixmap::fromImage(faded));
    s.window->resize(picture.size());
  }
  // With the hot spot at (8, 8) of the image and the pointer at (300, 200), the window's corner
  // goes to (292, 192).
  s.window->move(s.screen.x - s.hotSpot.x, s.screen.y - s.hotSpot.y);
  s.window->show();
}

// A point in the lock window's coordinates (its window rectangle) on the screen.
CPoint ToScreen(HWND lock, CPoint point) {
  // Without a lock window, or once it is gone, the point is taken as a screen position already.
  CWnd* w = CWnd::FromHandle(lock);
  if (!w) return point;
  CRect r;
  w->GetWindowRect(&r);
  return CPoint(r.left + point.x, r.top + point.y);
}

}  // namespace

BOOL CImageList::BeginDrag(int image, CPoint hotSpot) {
  if (image < 0 || image >= GetImageCount()) return FALSE;
  // Done after the range check, so a bad index leaves a running drag alone. It also drops the old
  // window, which would otherwise keep showing the previous picture.
  EndDrag();
  DragState& s = State();
  auto copy = std::make_unique<CImageList>();
  copy->m_cx = m_cx;
  copy->m_cy = m_cy;
  copy->m_masked = m_masked;
  copy->m_images.push_back(m_images[static_cast<size_t>(image)]);
  s.image = std::move(copy);
  s.hotSpot = hotSpot;
  s.shown = true;
  return TRUE;
}

BOOL CImageList::DragEnter(CWnd* lock, CPoint point) {
  DragState& s = State();
  if (!s.image) return FALSE;
  s.lock = lock ? lock->GetSafeHwnd() : nullptr;
  s.screen = ToScreen(s.lock, point);
  s.entered = true;
  Place();
  return TRUE;
}

BOOL CImageList::DragMove(CPoint point) {
  DragState& s = State();
  if (!s.image || !s.entered) return FALSE;
  s.screen = ToScreen(s.lock, point);
  Place();
  return TRUE;
}

// Only hides the picture: the image and window stay, so a later DragEnter can show them again.
BOOL CImageList::DragLeave(CWnd* lock) {
  DragState& s = State();
  if (!s.image) return FALSE;
  s.entered = false;
  Place();
  return TRUE;
}

void CImageList::EndDrag() {
  DragState& s = State();
  s.window.reset();
  s.image.reset();
  s.entered = false;
  s.lock = nullptr;
}

BOOL CImageList::DragShowNolock(BOOL show) {
  DragState& s = State();
  if (!s.image) return FALSE;
  s.shown = show != FALSE;
  Place();
  return TRUE;
}

// The list returned still belongs to the drag state; the pointer is good until EndDrag or the next
// successful BeginDrag.
CImageList* CImageList::GetDragImage(POINT* point, POINT* hotSpot) {
  DragState& s = State();
  if (!s.image) return nullptr;
  if (point) *point = s.screen;
  if (hotSpot) *hotSpot = s.hotSpot;
  return s.image.get();
}
