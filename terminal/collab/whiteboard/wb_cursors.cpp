// The view's three cursor pictures, drawn here: a cross-hair (drawing tools), the cross-hair with
// an eraser (delete tool) and the cross-hair with a dotted rectangle (select tool). Hot spot: the
// cross-hair's centre.
#include <QImage>
#include <QPainter>

#include "ui.h"
#include "wb_view.h"

namespace {

constexpr int kSide = 32;
constexpr int kHot = 10;

QImage CrossHair() {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // A white outline under black strokes, so the cursor shows on any background.
  for (int pass = 0; pass < 2; ++pass) {
    p.setPen(QPen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3 : 1));
    p.drawLine(kHot, 0, kHot, kHot - 3);
    p.drawLine(kHot, kHot + 3, kHot, 2 * kHot);
    p.drawLine(0, kHot, kHot - 3, kHot);
    p.drawLine(kHot + 3, kHot, 2 * kHot, kHot);
  }
  return image;
}

QImage EraserCursor() {
  QImage image = CrossHair();
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(255, 160, 180));
  p.drawRect(16, 20, 13, 8);
  p.setBrush(Qt::white);
  p.drawRect(16, 20, 5, 8);
  return image;
}

QImage SelectCursor() {
  QImage image = CrossHair();
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(15, 17, 14, 11);
  return image;
}

}  // namespace

void RegisterWhiteboardCursors() {
  RegisterCursorImage(kDrawCursorId, CrossHair(), kHot, kHot);
  RegisterCursorImage(kDeleteCursorId, EraserCursor(), kHot, kHot);
  RegisterCursorImage(kSelectCursorId, SelectCursor(), kHot, kHot);
}
