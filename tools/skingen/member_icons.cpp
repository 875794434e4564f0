/*
 * Draws the member list's small icons in code, one picture per resource id. Most ids come in pairs
 * that differ only in outline colour, the higher id being the open-video one. RenderMemberIcon
 * prepares a black image, picks a drawing helper by id and passes it the whole image as its
 * rectangle. The helpers place their shapes at pixel offsets from the top left corner, and their
 * colours avoid pure black, which would turn transparent.
 */
#include "member_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The open-video variants sit on the darker row background: their outlines are lighter.
QColor Outline(bool open) { return open ? QColor(250, 250, 250) : QColor(40, 40, 48); }

// Stretches with the image: at 16 x 16 the body's outline runs from x = 1 to 14 and from y = 8 to
// 15, the last row.
void Figure(QPainter& p, const QRect& r, const QColor& body, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(body);
  const int cx = r.center().x();
  p.drawEllipse(QRect(cx - 3, r.top() + 1, 6, 6));                // head
  p.drawRoundedRect(QRect(r.left() + 1, r.top() + 8, r.width() - 3, r.height() - 9), 3, 3);  // body
}

void Fist(QPainter& p, const QRect& r, const QColor& colour, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(colour);
  p.drawRoundedRect(QRect(r.left() + 1, r.top() + 3, r.width() - 3, 8), 2, 2);  // knuckles
  // Finger gaps at x = 4, 7 and 10, drawn after the filled block so that they stay visible.
  for (int i = 0; i < 3; ++i) p.drawLine(r.left() + 4 + i * 3, r.top() + 3, r.left() + 4 + i * 3, r.top() + 7);
  p.drawRect(QRect(r.left() + 4, r.top() + 11, 6, 4));                            // wrist
}

void Hand(QPainter& p, const QRect& r, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(QColor(246, 206, 160));
  // Fingers start at x = 2, 5, 8 and 11, the outer two 2 pixels lower; the palm is drawn
  // afterwards to cover their lower ends.
  for (int i = 0; i < 4; ++i) p.drawRect(QRect(r.left() + 2 + i * 3, r.top() + 1 + (i == 0 || i == 3 ? 2 : 0), 2, 7));
  p.drawRoundedRect(QRect(r.left() + 2, r.top() + 7, 11, 8), 2, 2);               // palm
}

void Microphone(QPainter& p, const QRect& r, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(QColor(40, 110, 220));
  p.drawRoundedRect(QRect(r.left() + 4, r.top() + 1, 6, 9), 3, 3);
  p.setBrush(Qt::NoBrush);
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock: starting at
  // 180 and sweeping 180 gives the lower half, a cup that meets the stand at y = 12.
  p.drawArc(QRect(r.left() + 2, r.top() + 4, 10, 8), 180 * 16, 180 * 16);
  p.drawLine(r.left() + 7, r.top() + 12, r.left() + 7, r.top() + 14);
  p.drawLine(r.left() + 4, r.top() + 14, r.left() + 10, r.top() + 14);
}

void Camera(QPainter& p, const QRect& r, const QColor& colour, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(colour);
  p.drawRect(QRect(r.left() + 1, r.top() + 5, 8, 7));
  p.drawPolygon(QPolygon() << QPoint(r.left() + 9, r.top() + 8) << QPoint(r.left() + 13, r.top() + 5)
                           << QPoint(r.left() + 13, r.top() + 12));
}

// One closed outline with fixed offsets reaching x = 13 and y = 16, so an image under 14 x 17
// pixels clips it.
void Handset(QPainter& p, const QRect& r, bool open) {
  p.setPen(QPen(Outline(open), 1));
  p.setBrush(QColor(70, 70, 80));
  QPainterPath path;
  path.moveTo(r.left() + 3, r.top() + 2);
  path.lineTo(r.left() + 6, r.top() + 2);
  path.lineTo(r.left() + 6, r.top() + 6);
  path.lineTo(r.left() + 4, r.top() + 7);
  path.quadTo(r.left() + 5, r.top() + 11, r.left() + 9, r.top() + 13);
  path.lineTo(r.left() + 10, r.top() + 11);
  path.lineTo(r.left() + 13, r.top() + 12);
  path.lineTo(r.left() + 13, r.top() + 16);
  path.quadTo(r.left() + 1, r.top() + 16, r.left() + 1, r.top() + 4);
  path.closeSubpath();
  p.drawPath(path);
}

}  // namespace

// 162 is left out because RenderMemberIcon has no picture of its own for it and would draw the
// blue camera; callers test the id here first.
bool IsMemberIcon(unsigned id) { return id >= 151 && id <= 171 && id != 162; }

QImage RenderMemberIcon(unsigned id, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(Qt::black);  // transparent where the list draws the icon
  QPainter p(&img);
  // Smoothed edges would blend with the black into dark pixels that are no longer pure black and
  // so would show as a fringe.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect r(0, 0, width, height);
  switch (id) {
    case 170: case 171: Figure(p, r, QColor(250, 140, 20), id == 171); break;   // chairman: orange
    case 151: case 152: Figure(p, r, QColor(40, 170, 60), id == 152); break;    // member: green
    case 157: case 158: Figure(p, r, QColor(150, 90, 40), id == 158); break;    // listener: brown
    case 153: case 154: Handset(p, r, id == 154); break;                         // phone user
    case 166: case 167: Fist(p, r, QColor(230, 210, 160), id == 167); break;    // applying for control
    case 168: case 169: Fist(p, r, QColor(40, 110, 220), id == 169); break;     // data control
    case 164: case 165: Hand(p, r, id == 165); break;                            // applying for the floor
    case 155: case 156: Microphone(p, r, id == 156); break;                      // floor
    case 159: case 160: Camera(p, r, QColor(250, 140, 20), id == 160); break;   // broadcast video
    // Catches every id not listed above, not just 161 and 163; only 163 gets the light outline.
    default: Camera(p, r, QColor(40, 110, 220), id == 163); break;              // video (161, 163)
  }
  p.end();
  return img;
}
