/*
 * Keeps process-wide tables from integer ids to pictures and pointer shapes, and hands out handles
 * that are plain pointers to objects built on demand. The Register functions fill the tables;
 * LoadIcon and LoadCursor look there and answer the same pointer for the same id on later calls.
 * Loaded icons stay in their table and refuse destruction, while icons made from an image or
 * copied belong to the caller until DestroyIcon. SetCursor remembers the current cursor and passes
 * it on to the window core.
 */
#include "ui_icon.h"

#include <QPainter>
#include <map>

namespace {

std::map<int, HICON>& StockIcons() {
  // Stock icons live as long as the program; the map is never destroyed, so they stay reachable.
  static auto& m = *new std::map<int, HICON>;
  return m;
}
std::map<int, int>& CursorResources() {
  static std::map<int, int> m;
  return m;
}
std::map<int, QImage>& IconResources() {
  static std::map<int, QImage> m;
  return m;
}

// A round badge with a sign, in the colours of the classic message-box icons.
QImage DrawStandardIcon(int id) {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // These defaults are the look of IDI_ASTERISK, the one id LoadIcon sends here that has no branch
  // below.
  QColor fill = QColor(0, 90, 200);
  QString sign = QStringLiteral("i");
  if (id == IDI_HAND) { fill = QColor(200, 30, 30); sign = QStringLiteral("x"); }
  else if (id == IDI_QUESTION) { fill = QColor(0, 90, 200); sign = QStringLiteral("?"); }
  else if (id == IDI_EXCLAMATION) { fill = QColor(230, 190, 0); sign = QStringLiteral("!"); }
  else if (id == IDI_APPLICATION) { fill = QColor(90, 130, 180); sign = QString(); }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  if (id == IDI_APPLICATION) p.drawRect(3, 5, 25, 21);
  else p.drawEllipse(2, 2, 27, 27);
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, sign);
  return img;
}

HCURSOR g_currentCursor = nullptr;

}  // namespace

HICON LoadIcon(HINSTANCE, int id) {
  auto res = IconResources().find(id);
  auto& stock = StockIcons();
  auto it = stock.find(id);
  // A handle made earlier wins, so a picture registered after the first load of its id does not
  // change what later loads answer.
  if (it != stock.end()) return it->second;
  QImage img;
  // On the first load a registered picture goes before the drawn standard icon of the same id.
  if (res != IconResources().end()) img = res->second;
  else if (id == IDI_APPLICATION || id == IDI_HAND || id == IDI_QUESTION || id == IDI_EXCLAMATION || id == IDI_ASTERISK)
    img = DrawStandardIcon(id);
  else return nullptr;
  auto* icon = new HICON__;
  icon->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The mark makes DestroyIcon refuse this icon; deleting it would leave a dangling pointer in the
  // table.
  icon->stock = true;
  stock[id] = icon;
  return icon;
}

// The caller owns the result and ends it with DestroyIcon, since stock stays false.
HICON CreateIconFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  auto* icon = new HICON__;
  icon->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  if (!icon || icon->stock) return FALSE;
  delete icon;
  return TRUE;
}

HICON CopyImage(HICON icon, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_ICON || !icon || icon->image.isNull() || cx < 0 || cy < 0) return nullptr;
  // A zero stands for the icon's own size on that axis alone: a 32 x 32 icon with cx 16 and cy 0
  // becomes 16 x 32.
  QSize size(cx ? cx : icon->image.width(), cy ? cy : icon->image.height());
  QImage image = size == icon->image.size()
                     ? icon->image.copy()
                     : icon->image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  HICON copy = CreateIconFromImage(image);
  // The original goes only once the copy exists, so after a failed copy the caller still holds a
  // valid icon.
  if (copy && (flags & LR_COPYDELETEORG)) DestroyIcon(icon);
  return copy;
}

void RegisterIconResource(int id, const QImage& image) { IconResources()[id] = image; }

bool IsIconResource(int id) { return IconResources().count(id) != 0; }

void RegisterCursorResource(int id, int shape) { CursorResources()[id] = shape; }

namespace {
struct CursorImage {
  QImage image;
  int hotX = 0;
  int hotY = 0;
};
std::map<int, CursorImage>& CursorImages() {
  static std::map<int, CursorImage> m;
  return m;
}
}  // namespace

void RegisterCursorImage(int id, const QImage& image, int hotX, int hotY) {
  CursorImages()[id] = CursorImage{image, hotX, hotY};
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }

HCURSOR LoadCursor(HINSTANCE, int id) {
  // Entries of a std::map do not move when others are added, so the pointers handed out stay
  // valid.
  static std::map<int, HCURSOR__> cursors;
  Qt::CursorShape shape;
  switch (id) {
    case IDC_ARROW: shape = Qt::ArrowCursor; break;
    case IDC_IBEAM: shape = Qt::IBeamCursor; break;
    case IDC_WAIT: shape = Qt::WaitCursor; break;
    case IDC_CROSS: shape = Qt::CrossCursor; break;
    case IDC_UPARROW: shape = Qt::UpArrowCursor; break;
    case IDC_SIZENWSE: shape = Qt::SizeFDiagCursor; break;
    case IDC_SIZENESW: shape = Qt::SizeBDiagCursor; break;
    case IDC_SIZEWE: shape = Qt::SizeHorCursor; break;
    case IDC_SIZENS: shape = Qt::SizeVerCursor; break;
    case IDC_SIZEALL: shape = Qt::SizeAllCursor; break;
    case IDC_NO: shape = Qt::ForbiddenCursor; break;
    case IDC_HAND: shape = Qt::PointingHandCursor; break;
    case IDC_APPSTARTING: shape = Qt::BusyCursor; break;
    default: {
      auto img = CursorImages().find(id);
      if (img != CursorImages().end()) {
        // The entry is filled again on each load, so a picture registered anew also reaches
        // handles given out earlier for this id. Pictures are looked up before shapes, and the
        // standard ids in the cases above go before both.
        HCURSOR__& c = cursors[id];
        c.shape = Qt::BitmapCursor;
        c.image = img->second.image;
        c.hotX = img->second.hotX;
        c.hotY = img->second.hotY;
        c.id = id;
        return &c;
      }
      auto it = CursorResources().find(id);
      if (it == CursorResources().end()) return nullptr;
      shape = static_cast<Qt::CursorShape>(it->second);
      break;
    }
  }
  HCURSOR__& c = cursors[id];
  c.shape = shape;
  return &c;
}

// Defined by the window core: applies the shape to the window under the pointer.
void ApplyCursorShape(HCURSOR cursor);

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_currentCursor;
  // Stored before the shape is applied, so GetCursor already answers the new cursor during that
  // call.
  g_currentCursor = cursor;
  ApplyCursorShape(cursor);
  return old;
}

HCURSOR GetCursor() { return g_currentCursor; }
