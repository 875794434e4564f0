// Full repaint of a 5000-object whiteboard page (40 % freehand curves of 100 points, the rest
// spread over the other kinds) into a 1200 x 900 offscreen DC, at 75 % and at 1:1, against the
// same primitives drawn straight with one QPainter on a QImage (the peer). Prints ms and the ratio;
// the target is below 40 ms at 75 %.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "draw_obj_kinds.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "wb_paint.h"

namespace {

// The size limits the object coordinates as well as both drawing surfaces, so a page at 3/4 covers
// only 900 x 675 of them.
constexpr int kWidth = 1200, kHeight = 900, kObjects = 5000;

// The fastest round is kept, because other work on the machine can only make a round slower.
// Set-up that should not be timed belongs outside run.
double BestMs(const std::function<void()>& run, int rounds = 5) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// The generator has a fixed seed, so runs of the same build paint the same page. Adding or
// removing a call to rng changes every object after it.
std::vector<std::unique_ptr<CDrawObj>> MakePage() {
  std::mt19937 rng(7);
  // Gives 0 to limit - 1, so limit must be above 0.
  auto coord = [&](int limit) { return static_cast<int32_t>(rng() % limit); };
  std::vector<std::unique_ptr<CDrawObj>> page;
  // The draw below uses rng() % 12, which must match the number of entries here.
  const int others[] = {WBOBJ_LINE, WBOBJ_ARROW, WBOBJ_RECT, WBOBJ_RECTFILL, WBOBJ_ROUNDRECT, WBOBJ_ROUNDRECTFILL,
                        WBOBJ_ELLIPSE, WBOBJ_ELLIPSEFILL, WBOBJ_POLY, WBOBJ_TEXT, WBOBJ_PEN, WBOBJ_ICON};
  for (int i = 0; i < kObjects; ++i) {
    // Remainders 0 and 1 out of 5 become freehand curves, which makes exactly 2000 of the 5000
    // objects.
    const int type = i % 5 < 2 ? WBOBJ_PENCIL : others[rng() % 12];
    auto obj = CreateDrawObj(type, i);
    obj->SetColor(RGB(rng() % 256, rng() % 256, rng() % 256));
    obj->SetWidth(static_cast<BYTE>(1 + rng() % 3));
    obj->SetFillStyle(static_cast<BYTE>(rng() % 7));
    if (type == WBOBJ_PENCIL) {
      std::vector<WBPoint> pts(100);
      WBPoint at{coord(kWidth), coord(kHeight)};
      for (auto& p : pts) {
        // Each step moves by -6 to 6 on both axes and is held inside the page: from x = 2 a step
        // of -6 gives -4, which becomes 0. Neighbouring points stay close, as in a hand-drawn
        // stroke.
        at = {std::clamp(at.x + coord(13) - 6, 0, kWidth), std::clamp(at.y + coord(13) - 6, 0, kHeight)};
        p = at;
      }
      obj->SetPoints(pts.data(), pts.size());
    } else if (type == WBOBJ_LINE || type == WBOBJ_ARROW) {
      const WBPoint pts[] = {{coord(kWidth), coord(kHeight)}, {coord(kWidth), coord(kHeight)}};
      obj->SetPoints(pts, 2);
    } else if (type == WBOBJ_POLY || type == WBOBJ_PEN) {
      const WBPoint pts[] = {{coord(kWidth), coord(kHeight)}, {coord(kWidth), coord(kHeight)},
                             {coord(kWidth), coord(kHeight)}};
      obj->SetPoints(pts, 3);
    } else if (type == WBOBJ_ICON) {
      // The cast relies on CreateDrawObj having made a CIconObj for this type.
      static_cast<CIconObj*>(obj.get())->SetIcon(kStampIconId, {coord(kWidth), coord(kHeight)});
    } else {
      // The margins keep the whole box on the page: x is at most 1119 and the width at most 79, so
      // the right edge reaches 1198 at most, and the bottom edge 898.
      const int x = coord(kWidth - 80), y = coord(kHeight - 60);
      obj->SetRect({x, y, x + 20 + coord(60), y + 15 + coord(45)});
      if (type == WBOBJ_TEXT) {
        obj->SetText("白板 text");
        obj->SetFaceName("宋体");
        WBLogFont f;
        // The font is read first so that only its height changes when it is set again.
        obj->GetLogFont(f);
        f.lfHeight = 16;
        obj->SetLogFont(f);
      }
    }
    page.push_back(std::move(obj));
  }
  return page;
}

// The peer: the same shapes with one QPainter, no GDI state and no per-call set-up.
void PaintStraight(QImage& image, const std::vector<std::unique_ptr<CDrawObj>>& page, int n, int d) {
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::white);
  QFont font("Noto Sans CJK SC");
  // Whole-number division: 14 becomes 10 at 3/4.
  font.setPixelSize(14 * n / d);
  for (const auto& obj : page) {
    const WBPoint* pts = obj->GetPoints();
    const int count = static_cast<int>(obj->GetPointCount());
    const COLORREF c = obj->GetColor();
    // A width of 1 at 3/4 would round down to 0, so it is raised to 1; a width of 3 becomes 2.
    QPen pen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), std::max(1, obj->GetWidth() * n / d));
    p.setPen(pen);
    // Clears the brush that a filled shape may have left from the previous object.
    p.setBrush(Qt::NoBrush);
    QPolygon poly;
    // Multiplies before dividing, since n / d alone would be 0 at 3/4; 101 becomes 75.
    for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x * n / d, pts[i].y * n / d);
    // Points 0 and 4 are taken as opposite corners, and normalized() puts them in order. The count
    // test keeps short shapes such as lines from reading past their points; curves get a box too
    // but do not use it.
    const QRect box = count >= 5 ? QRect(poly[0], poly[4]).normalized() : QRect();
    switch (obj->GetType()) {
      // Rounded rectangles are drawn with square corners here, so the peer does slightly less work
      // for them.
      case WBOBJ_RECT: case WBOBJ_ROUNDRECT: p.drawRect(box); break;
      case WBOBJ_RECTFILL: case WBOBJ_ROUNDRECTFILL: p.setBrush(pen.color()); p.drawRect(box); break;
      case WBOBJ_ELLIPSE: p.drawEllipse(box); break;
      case WBOBJ_ELLIPSEFILL: p.setBrush(pen.color()); p.drawEllipse(box); break;
      case WBOBJ_TEXT: p.setFont(font); p.drawText(box, 0, QString::fromUtf8("白板 text")); break;
      case WBOBJ_ICON: p.drawEllipse(QRect(poly[0], QSize(32 * n / d, 32 * n / d))); break;
      case WBOBJ_POLY: p.drawPolygon(poly); break;
      // Lines, arrows, pen shapes and freehand curves end here; an arrow gets its shaft but no
      // head.
      default: p.drawPolyline(poly); break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, which picks its platform when it is constructed. A value
  // already set is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterWhiteboardIcons();
  const auto page = MakePage();
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight);
  // The previous bitmap is kept so that it can be selected again at the end; bitmap is destroyed
  // before dc and must not still be selected then.
  CBitmap* old = dc.SelectObject(&bitmap);
  QImage peer(kWidth, kHeight, QImage::Format_RGB32);
  std::printf("full repaint of %d objects (40 %% freehand of 100 points), %dx%d\n", kObjects, kWidth, kHeight);
  for (const auto& [n, d] : {std::pair{3, 4}, std::pair{1, 1}}) {
    // Clearing the background is timed here because PaintStraight clears its image inside the
    // timed part too.
    const double ms = BestMs([&] {
      dc.FillSolidRect(0, 0, kWidth, kHeight, RGB(255, 255, 255));
      for (const auto& obj : page) {
        // At 1:1 the plain Draw path is measured, at 3/4 the scaling one.
        if (n == d) obj->Draw(&dc);
        else obj->DrawScaled(&dc, n, d);
      }
    });
    const double peerMs = BestMs([&] { PaintStraight(peer, page, n, d); });
    // A ratio above 1 means the whiteboard drawing is slower than the straight QPainter. Only the
    // 3/4 row is held against the target.
    std::printf("zoom %d/%d: %8.2f ms | QPainter straight %8.2f ms | ratio %.2f%s\n", n, d, ms, peerMs, ms / peerMs,
                n == 3 ? (ms < 40 ? "  (target < 40 ms: met)" : "  (target < 40 ms: missed)") : "");
  }
  dc.SelectObject(old);
  return 0;
}
