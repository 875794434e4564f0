#include "skin_manifest.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "image_menu.h"
#include "lobby_skins.h"
#include "member_icons.h"
#include "paths.h"
#include "skin_colors.h"
#include "skin_path_table.h"
#include "skin_resources.h"
#include "ui_bmp.h"

namespace {

QColor C(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Skin colours and a few of our own; none is pure black, which means transparent in a skin.
const QColor kDialog = C(SKIN_COLOR_DIALOG);
const QColor kFrame = C(SKIN_COLOR_FRAME);
const QColor kReadOnly = C(SKIN_COLOR_READONLY);
const QColor kCaptionTop(58, 110, 180);
const QColor kCaptionBottom(28, 72, 140);
const QColor kGlyph(24, 40, 64);

std::string Name(int index) {
  std::string p = SkinPathTable[index];
  size_t slash = p.find_last_of('\\');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool Contains(int index, const char* part) { return Name(index).find(part) != std::string::npos; }

// The four faces of a strip: normal, pressed, hover, disabled look different.
QColor FaceColor(int frame) {
  switch (frame) {
    case 1: return QColor(120, 160, 205);
    case 2: return QColor(250, 214, 120);
    case 3: return QColor(200, 200, 200);
    default: return kDialog;
  }
}

// Strips whose buttons carry a caption (white on the common button and the chat send button, the
// highlight colour 0, 228, 255 on the left panel's bottom buttons) get dark faces, so that either
// caption reads at a contrast of 4.5:1 or more on every frame a caption is drawn on; the disabled
// frame carries the grey disabled text.
QColor CaptionedFaceColor(int frame) {
  switch (frame) {
    case 1: return QColor(18, 44, 92);
    case 2: return QColor(36, 76, 138);
    case 3: return QColor(150, 160, 175);
    default: return QColor(30, 66, 128);
  }
}

// Bars and tabs whose text the toolkit draws in a fixed colour: white menu-bar captions, white
// status values after highlight-coloured labels, the highlight caption of an unselected left tab
// and the white one of the selected tab lie on dark blue; the pressed menu button's black caption
// on a pale face. Each reads at 4.5:1 or more; the selected tab is the brighter blue of the two.
struct TextFace {
  const char* name;
  QColor top, bottom;
};
const TextFace* FindTextFace(const std::string& name) {
  static const TextFace faces[] = {
      {"DBStatusBarBkgnd.bmp", QColor(34, 70, 128), QColor(22, 50, 100)},
      {"MenuBarBk.bmp", QColor(34, 70, 128), QColor(22, 50, 100)},
      {"MenuBarButton.bmp", QColor(40, 80, 142), QColor(28, 60, 114)},
      {"MenuBarButtonSel.bmp", QColor(56, 104, 178), QColor(44, 90, 160)},
      {"MenuBarButtonDown.bmp", QColor(232, 240, 250), QColor(200, 218, 240)},
      {"LeftTabCtrlBtn0.bmp", QColor(30, 60, 108), QColor(22, 46, 88)},
      {"LeftTabCtrlBtn1.bmp", QColor(52, 106, 190), QColor(40, 90, 168)},
  };
  for (const TextFace& f : faces)
    if (name == f.name) return &f;
  return nullptr;
}

bool CarriesCaption(int index) { return index == 0 || index == 23 || index == 25 || index == 26; }

void Glyph(QPainter& p, int index, const QRect& r, int frame) {
  QColor ink = frame == 3 ? QColor(140, 140, 140) : kGlyph;
  p.setPen(QPen(ink, 2));
  p.setBrush(Qt::NoBrush);
  QRect g = r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
  if (frame == 1) g.translate(1, 1);
  auto tri = [&](QPointF a, QPointF b, QPointF c) {
    p.setBrush(ink);
    p.drawPolygon(QPolygonF() << a << b << c);
    p.setBrush(Qt::NoBrush);
  };
  QPointF m = g.center();
  bool microphone = Contains(index, "Microphone"), sound = Contains(index, "Sound");
  auto arrow = [&](const char* dir) {
    std::string d(dir);
    return !microphone && !sound && (Contains(index, ("Btn" + d).c_str()) || Contains(index, ("_" + d).c_str()));
  };
  if (Contains(index, "MinBtn")) p.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
  else if (Contains(index, "MaxBtn")) p.drawRect(g);
  else if (Contains(index, "RestoreBtn")) {
    p.drawRect(g.adjusted(3, 0, 0, -3));
    p.drawRect(g.adjusted(0, 3, -3, 0));
  } else if (Contains(index, "Close")) {
    p.drawLine(g.topLeft(), g.bottomRight());
    p.drawLine(g.topRight(), g.bottomLeft());
  } else if (arrow("Up")) tri(QPointF(g.left(), g.bottom()), QPointF(g.right(), g.bottom()), QPointF(m.x(), g.top()));
  else if (arrow("Down")) tri(QPointF(g.left(), g.top()), QPointF(g.right(), g.top()), QPointF(m.x(), g.bottom()));
  else if (arrow("Left") || Contains(index, "Prev")) tri(QPointF(g.right(), g.top()), QPointF(g.right(), g.bottom()), QPointF(g.left(), m.y()));
  else if (arrow("Right") || Contains(index, "Next")) tri(QPointF(g.left(), g.top()), QPointF(g.left(), g.bottom()), QPointF(g.right(), m.y()));
  else if (Contains(index, "ZoomIn")) {
    p.drawLine(QPointF(g.left(), m.y()), QPointF(g.right(), m.y()));
    p.drawLine(QPointF(m.x(), g.top()), QPointF(m.x(), g.bottom()));
  } else if (Contains(index, "ZoomOut")) p.drawLine(QPointF(g.left(), m.y()), QPointF(g.right(), m.y()));
  else if (Contains(index, "Microphone")) {
    p.drawRoundedRect(QRectF(m.x() - 3, g.top(), 6, g.height() * 0.6), 3, 3);
    p.drawLine(QPointF(m.x(), g.top() + g.height() * 0.7), QPointF(m.x(), g.bottom()));
  } else if (Contains(index, "Sound")) {
    tri(QPointF(g.left(), m.y()), QPointF(m.x(), g.top()), QPointF(m.x(), g.bottom()));
    p.drawArc(g, -45 * 16, 90 * 16);
  } else if (Contains(index, "Thumb")) {
    p.drawLine(QPointF(m.x(), g.top()), QPointF(m.x(), g.bottom()));
  }
}

void Gradient(QPainter& p, const QRect& r, const QColor& a, const QColor& b, bool vertical) {
  QLinearGradient lg(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
  lg.setColorAt(0, a);
  lg.setColorAt(1, b);
  p.fillRect(r, lg);
}

// The cells of a video-wall layout picture.
void LayoutCells(QPainter& p, const QRect& r, int index) {
  static const struct { const char* name; int cols, rows; } kLayouts[] = {
      {"single", 1, 1}, {"four", 2, 2}, {"six", 3, 2}, {"eight", 4, 2}, {"nine", 3, 3}, {"twelve", 4, 3}, {"sixteen", 4, 4}};
  int cols = 1, rows = 1;
  for (auto& l : kLayouts)
    if (Name(index).rfind(l.name, 0) == 0) { cols = l.cols; rows = l.rows; }
  bool full = Contains(index, "fullscreen");
  p.fillRect(r, full ? QColor(40, 60, 90) : kDialog);
  QRect in = r.adjusted(3, 3, -3, -3);
  p.setPen(QPen(full ? QColor(230, 230, 230) : kFrame, 1));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      p.drawRect(QRect(in.left() + x * in.width() / cols, in.top() + y * in.height() / rows, in.width() / cols - 2,
                       in.height() / rows - 2));
}

}  // namespace

const std::vector<SkinFileSpec>& SkinManifest() {
  static const std::vector<SkinFileSpec> manifest = {
      {0, 160, 24, 4, 'x', 8, 12},   {1, 200, 31, 1, 'x', 60, 70},  {2, 64, 64, 1, 0, 0, 0},
      {3, 100, 25, 4, 0, 0, 0},      {4, 100, 25, 4, 0, 0, 0},      {5, 100, 25, 4, 0, 0, 0},
      {6, 76, 19, 4, 0, 0, 0},       {7, 4, 40, 1, 'y', 10, 20},    {8, 5, 40, 1, 'y', 10, 20},
      {9, 40, 4, 1, 'x', 10, 20},    {10, 176, 144, 1, 0, 0, 0},    {11, 8, 40, 1, 'y', 10, 20},
      {12, 8, 40, 1, 'y', 10, 20},   {13, 200, 28, 1, 'x', 60, 70}, {14, 160, 28, 1, 'x', 50, 100},
      {15, 76, 19, 4, 0, 0, 0},      {16, 76, 19, 4, 0, 0, 0},      {17, 76, 19, 4, 0, 0, 0},
      {18, 76, 19, 4, 0, 0, 0},      {19, 4, 80, 1, 'y', 32, 60},   {20, 4, 80, 1, 'y', 32, 60},
      {21, 80, 4, 1, 'x', 20, 60},   {22, 60, 22, 1, 'x', 5, 25},   {23, 240, 24, 4, 'x', 8, 12},
      {24, 60, 30, 1, 'x', 5, 20},   {25, 240, 24, 4, 'x', 8, 12},  {26, 240, 24, 4, 'x', 8, 12},
      {27, 40, 14, 4, 0, 0, 0},      {28, 55, 14, 1, 'x', 10, 20},  {29, 55, 14, 1, 'x', 10, 20},
      {30, 96, 24, 4, 'x', 8, 12},   {31, 96, 24, 4, 'x', 8, 12},   {32, 80, 26, 1, 'x', 5, 30},
      {33, 80, 26, 1, 'x', 5, 30},   {34, 16, 22, 1, 0, 0, 0},      {35, 60, 22, 1, 0, 0, 0},
      {36, 60, 22, 1, 0, 0, 0},      {37, 60, 22, 1, 0, 0, 0},      {38, 80, 24, 1, 'x', 5, 20},
      {39, 80, 24, 1, 'x', 5, 20},   {40, 80, 24, 1, 'x', 5, 20},   {41, 80, 24, 1, 0, 0, 0},
      {42, 40, 26, 1, 'x', 5, 20},   {43, 16, 32, 1, 0, 0, 0},      {44, 200, 60, 1, 0, 0, 0},
      {45, 8, 8, 1, 0, 0, 0},        {46, 50, 16, 1, 'x', 2, 48},   {47, 50, 16, 1, 'x', 2, 48},
      {48, 16, 16, 1, 0, 0, 0},      {49, 16, 16, 1, 0, 0, 0},      {50, 16, 16, 1, 0, 0, 0},
      {51, 16, 16, 1, 0, 0, 0},      {52, 8, 8, 1, 0, 0, 0},        {53, 16, 50, 1, 'y', 2, 48},
      {54, 16, 50, 1, 'y', 2, 48},   {55, 16, 16, 1, 0, 0, 0},      {56, 16, 16, 1, 0, 0, 0},
      {57, 16, 16, 1, 0, 0, 0},      {58, 16, 16, 1, 0, 0, 0},      {59, 8, 8, 1, 0, 0, 0},
      {60, 200, 100, 1, 0, 0, 0},    {61, 64, 16, 4, 0, 0, 0},      {62, 60, 22, 1, 'x', 5, 15},
      {63, 60, 22, 1, 'x', 5, 15},   {64, 8, 22, 1, 0, 0, 0},       {65, 64, 16, 4, 0, 0, 0},
      {66, 64, 16, 4, 0, 0, 0},      {67, 64, 16, 4, 0, 0, 0},      {68, 525, 239, 1, 0, 0, 0},
      {69, 200, 20, 1, 0, 0, 0},     {70, 200, 20, 1, 0, 0, 0},     {71, 24, 24, 1, 0, 0, 0, true},
      {72, 24, 24, 1, 0, 0, 0, true},   {73, 24, 24, 1, 0, 0, 0, true},   {74, 24, 24, 1, 0, 0, 0, true},
      {75, 24, 24, 1, 0, 0, 0, true},   {76, 24, 24, 1, 0, 0, 0, true},   {77, 24, 24, 1, 0, 0, 0, true},
      {78, 500, 310, 1, 0, 0, 0},    {79, 91, 93, 1, 0, 0, 0, true},      {80, 91, 93, 1, 0, 0, 0, true},
      {81, 91, 93, 1, 0, 0, 0, true},      {82, 91, 93, 1, 0, 0, 0, true},      {83, 91, 93, 1, 0, 0, 0, true},
      {84, 91, 93, 1, 0, 0, 0, true},      {85, 91, 93, 1, 0, 0, 0, true},      {86, 91, 93, 1, 0, 0, 0, true},
      {87, 91, 93, 1, 0, 0, 0, true},      {88, 91, 93, 1, 0, 0, 0, true},      {89, 91, 93, 1, 0, 0, 0, true},
      {90, 91, 93, 1, 0, 0, 0, true},      {91, 91, 93, 1, 0, 0, 0, true},      {92, 91, 93, 1, 0, 0, 0, true},
  };
  return manifest;
}

QImage RenderSkinFile(const SkinFileSpec& s) {
  QImage img(s.width, s.height, QImage::Format_RGB32);
  img.fill(s.blackKey ? QColor(0, 0, 0) : kDialog);
  QPainter p(&img);
  // Keyed pictures get hard edges: a blend with the black around them would show as a dark fringe.
  p.setRenderHint(QPainter::Antialiasing, !s.blackKey);
  QRect all(0, 0, s.width, s.height);
  int i = s.index;
  if (s.blackKey && Contains(i, "VideoControl")) {
    // A glyph alone on black: the camera bar's colour shows around it.
    Glyph(p, i, all.adjusted(-2, -2, 2, 2), 0);
  } else if (s.blackKey) {
    // A layout picture for the chooser's buttons: a panel of cells inside a black margin, where
    // the chooser's background shows.
    QRect panel = all.adjusted(8, 8, -8, -8);
    p.setPen(Qt::NoPen);
    p.setBrush(Contains(i, "fullscreen") ? QColor(40, 60, 90) : QColor(255, 255, 255));
    p.drawRect(panel);
    LayoutCells(p, panel, i);
  } else if (s.frames == 4) {
    int fw = s.width / 4;
    for (int f = 0; f < 4; ++f) {
      QRect r(f * fw, 0, fw, s.height);
      QColor face = CarriesCaption(i) ? CaptionedFaceColor(f) : FaceColor(f);
      Gradient(p, r, face.lighter(110), face.darker(105), true);
      p.setPen(QPen(f == 3 ? QColor(160, 160, 160) : kFrame, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      Glyph(p, i, r, f);
    }
  } else if (Contains(i, "caption") || Contains(i, "Caption") || Contains(i, "TitleBk")) {
    Gradient(p, all, kCaptionTop, kCaptionBottom, true);
    p.fillRect(QRect(0, s.height - 2, s.width, 2), kFrame);
  } else if (Contains(i, "Border") || Contains(i, "SpliterBar")) {
    Gradient(p, all, kCaptionBottom, kFrame, s.axis == 'x');
  } else if (Contains(i, "ScrollBody")) {
    bool sel = Contains(i, "Sel");
    p.setBrush(sel ? QColor(150, 180, 215) : QColor(190, 210, 235));
    p.setPen(kFrame);
    p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  } else if (Contains(i, "ScrollBtn")) {
    p.fillRect(all, Contains(i, "Sel") ? QColor(150, 180, 215) : QColor(205, 220, 240));
    Glyph(p, i, all, Contains(i, "Sel") ? 1 : 0);
  } else if (Contains(i, "Gripper")) {
    p.fillRect(all, QColor(205, 220, 240));
    p.setPen(kFrame);
    for (int k = 2; k < 7; k += 2) p.drawLine(k, 1, k, 6);
  } else if (const TextFace* face = FindTextFace(Name(i))) {
    Gradient(p, all, face->top, face->bottom, true);
    // A frame line in the face's own darker tone; the bar's background tiles without one.
    if (!Contains(i, "MenuBarBk")) {
      p.setPen(face->bottom.darker(140));
      p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  } else if (Contains(i, "ToolBarBkgnd")) {
    // Pattern brushes tile these along the whole bar: no frame, so no seams between the tiles.
    Gradient(p, all, kDialog, kFrame.lighter(130), true);
    p.fillRect(QRect(0, s.height - 1, s.width, 1), kFrame);
  } else if (Contains(i, "Tab") || Contains(i, "StatusBar") || Contains(i, "MenuBar") || Contains(i, "ToolBar") ||
             Contains(i, "ChatBottomBar") || Contains(i, "HeaderBkgnd")) {
    bool active = Contains(i, "Btn1") || Contains(i, "Active") || Contains(i, "Sel") || Contains(i, "Down");
    Gradient(p, all, active ? QColor(255, 255, 255) : kDialog, active ? kDialog : kFrame.lighter(130), true);
    p.setPen(kFrame);
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
  } else if (Contains(i, "Channel")) {
    p.fillRect(all, kDialog);
    p.fillRect(QRect(0, s.height / 2 - 2, s.width, 4), Contains(i, "Left") ? QColor(80, 130, 200) : kReadOnly);
  } else if (Contains(i, "About")) {
    // The white title on the caption's blue, from top to bottom.
    Gradient(p, all, kCaptionTop, kCaptionBottom, true);
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    p.drawText(all.adjusted(0, 0, 0, -60), Qt::AlignCenter, QStringLiteral("视讯终端"));
  } else if (Contains(i, "UserListBox_User2")) {
    // A member's row while his video is open: a mid blue that tells the row apart, on which the
    // black name reads at 4.5:1 and the light outlines of the row's open-video icons at 3:1.
    Gradient(p, all, QColor(108, 142, 196), QColor(92, 126, 182), true);
    p.setPen(kFrame);
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
  } else if (Contains(i, "SmallVideo")) {
    Gradient(p, all, QColor(40, 50, 70), QColor(70, 90, 120), true);
    p.setPen(QPen(QColor(150, 170, 200), 2));
    p.drawEllipse(all.center(), s.width / 8, s.width / 8);
  } else {
    Gradient(p, all, kDialog, kReadOnly, true);
    p.setPen(kFrame);
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  p.end();
  // Pure black means transparent to some users; other files never hold it.
  if (s.blackKey) return img;
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((row[x] & 0xFFFFFF) == 0) row[x] = qRgb(8, 8, 8);
  }
  return img;
}

QImage RenderPrintingPicture() {
  // The waiting picture's dialog is 187 x 49 dialog units: 280 x 74 pixels.
  QImage img(280, 74, QImage::Format_RGB32);
  QPainter p(&img);
  const QRect all = img.rect();
  Gradient(p, all, kCaptionTop, kCaptionBottom, true);
  p.setPen(QPen(QColor(200, 220, 245), 2));
  p.drawRect(QRectF(all).adjusted(1, 1, -1, -1));
  // Three sheets coming out of a printer's slot.
  p.setPen(QPen(kGlyph, 1));
  p.setBrush(QColor(245, 245, 240));
  for (int i = 0; i < 3; ++i) p.drawRect(18 + i * 6, 14 + i * 5, 26, 34);
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(16);
  p.setFont(f);
  p.setPen(QColor(250, 250, 250));
  p.drawText(all.adjusted(64, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("正在打印文档，请稍候..."));
  p.end();
  return img;
}

QImage RenderSkinResource(const SkinResourceFile& r) {
  if (IsMemberIcon(r.id)) return RenderMemberIcon(r.id, r.width, r.height);
  QImage img(r.width, r.height, QImage::Format_RGB32);
  QPainter p(&img);
  QRect all(0, 0, r.width, r.height);
  if (r.id == IDB_MENU_CHECKS) {
    // The menu painter's tick and radio dot, 16 x 16 each, on the key 0xC0C0C0 where the menu's band shows.
    p.fillRect(all, QColor(192, 192, 192));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kGlyph, 2));
    p.drawPolyline(QPolygon() << QPoint(3, 8) << QPoint(6, 11) << QPoint(12, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawEllipse(QRect(16 + 5, 5, 6, 6));
  } else if (r.id == IDB_COMBO_ARROW) {
    // Four drop arrows on black (transparent): flat, hot (a framed button), pressed (darker, moved
    // down by one), and the spare frame.
    p.fillRect(all, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int f = 0; f < 4; ++f) {
      QRect cell(f * 15, 0, 15, 16);
      if (f == 1 || f == 2) {
        p.fillRect(cell.adjusted(0, 0, -1, -1), f == 1 ? QColor(0xD6, 0xE4, 0xF6) : QColor(0xA8, 0xC4, 0xE8));
        p.setPen(QColor(0x7B, 0x9E, 0xBD));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
      }
      int dy = f == 2 ? 1 : 0;
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x16, 0x16, 0x16));
      p.drawPolygon(QPolygon() << QPoint(cell.left() + 4, 6 + dy) << QPoint(cell.left() + 11, 6 + dy)
                               << QPoint(cell.left() + 7, 10 + dy));
    }
  } else if (r.id == 514) {
    // The web frame's six 16 x 15 images on the key 0xC0C0C0: back, forward, stop, refresh, the
    // address box's place (covered, left plain) and go.
    p.fillRect(all, QColor(192, 192, 192));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QColor arrow(0x2A, 0x6E, 0xC8);
    p.setBrush(arrow);
    p.drawPolygon(QPolygon() << QPoint(2, 7) << QPoint(9, 1) << QPoint(9, 13));     // back
    p.drawRect(QRect(9, 5, 5, 5));
    p.drawPolygon(QPolygon() << QPoint(30, 7) << QPoint(23, 1) << QPoint(23, 13));  // forward
    p.drawRect(QRect(18, 5, 5, 5));
    p.setBrush(QColor(0xC8, 0x32, 0x28));
    p.drawEllipse(QRect(34, 1, 12, 12));  // stop
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2E, 0x8B, 0x3A), 2));
    p.drawArc(QRect(51, 2, 11, 11), 30 * 16, 300 * 16);  // refresh
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x3A));
    p.drawPolygon(QPolygon() << QPoint(60, 1) << QPoint(63, 5) << QPoint(58, 6));
    p.setBrush(QColor(0x2E, 0x8B, 0x3A));
    p.drawPolygon(QPolygon() << QPoint(81, 2) << QPoint(93, 7) << QPoint(81, 12));  // go
  } else if (r.id == 528 || r.id == 551) {
    // The whiteboard's 16 x 15 images on the key 0xC0C0C0, one small glyph each.
    p.fillRect(all, QColor(192, 192, 192));
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(0x20, 0x4A, 0x87);
    const int cells = r.width / 16;
    for (int i = 0; i < cells; ++i) {
      const QRect c(i * 16 + 2, 2, 12, 11);
      p.setPen(QPen(ink, 1));
      p.setBrush(Qt::NoBrush);
      const int kind = (r.id == 528 ? 0 : 14) + i;
      switch (kind) {
        case 0: p.fillRect(c, Qt::white); p.drawRect(c); break;                               // new
        case 1: p.drawRect(c.adjusted(0, 3, 0, 0)); p.drawLine(c.left(), c.top() + 3, c.left() + 4, c.top()); break;
        case 2: p.fillRect(c, ink); p.fillRect(c.adjusted(3, 0, -3, -6), Qt::white); break;  // save
        case 3: p.setPen(QPen(QColor(0xC8, 0x32, 0x28), 2)); p.drawLine(c.topLeft(), c.bottomRight());
                p.drawLine(c.topRight(), c.bottomLeft()); break;                                // delete
        case 4: p.setPen(QPen(ink, 1, Qt::DotLine)); p.drawRect(c); break;                     // select
        case 6: p.drawText(c, Qt::AlignCenter, "A"); break;                                    // font
        case 11: p.drawLine(c.right(), c.top(), c.left() + 2, c.center().y());
                 p.drawLine(c.left() + 2, c.center().y(), c.right(), c.bottom()); break;      // previous
        case 13: p.drawLine(c.left(), c.top(), c.right() - 2, c.center().y());
                 p.drawLine(c.right() - 2, c.center().y(), c.left(), c.bottom()); break;      // next
        case 14: p.setBrush(ink); p.drawEllipse(c.adjusted(2, 0, -2, -4)); break;              // stamp
        case 15: p.drawLine(c.bottomLeft(), c.topRight()); break;                              // line
        case 16: p.drawLine(c.bottomLeft(), c.topRight());
                 p.drawLine(c.topRight(), c.topRight() + QPoint(-5, 0));
                 p.drawLine(c.topRight(), c.topRight() + QPoint(0, 5)); break;                 // arrow
        case 17: p.drawRect(c); break;
        case 18: p.fillRect(c, ink); break;
        case 19: p.drawEllipse(c); break;
        case 20: p.setBrush(ink); p.drawEllipse(c); break;
        case 21: p.drawRoundedRect(c, 3, 3); break;
        case 22: p.setBrush(ink); p.drawRoundedRect(c, 3, 3); break;
        case 23: p.drawPolygon(QPolygon() << c.bottomLeft() << QPoint(c.center().x(), c.top()) << c.bottomRight()); break;
        case 24: p.drawArc(c, 0, 180 * 16); break;                                             // curve
        case 25: p.drawPolyline(QPolygon() << c.bottomLeft() << QPoint(c.left() + 4, c.top())
                                           << QPoint(c.right() - 4, c.bottom()) << c.topRight()); break;
        case 26: p.drawText(c, Qt::AlignCenter, "T"); break;                                   // text
        default: break;  // places the controls cover
      }
    }
  } else {
    // The list header's band: a blue gradient white captions read on.
    Gradient(p, all, kCaptionTop, kCaptionBottom, true);
  }
  p.end();
  return img;
}

bool WriteSkinSet(const std::string& folder, std::string* error) {
  // The waiting picture shown while a document is printed into the whiteboard; not a table entry.
  if (!CreateFolderTree((folder + "/Skins").c_str()) ||
      !WriteBmpFile(folder + "/Skins/Show_Printing.bmp", RenderPrintingPicture(), 24)) {
    if (error) *error = "cannot write " + folder + "/Skins/Show_Printing.bmp";
    return false;
  }
  for (const SkinResourceFile& r : SkinResourceFiles()) {
    std::string rel = r.path;
    for (char& c : rel) if (c == '\\') c = '/';
    std::string path = folder + "/" + rel;
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (!CreateFolderTree(dir.c_str()) || !WriteBmpFile(path, RenderSkinResource(r), 24)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  for (const SkinFileSpec& s : SkinManifest()) {
    std::string rel = SkinPathTable[s.index];
    for (char& c : rel) if (c == '\\') c = '/';
    std::string path = folder + "/" + rel;
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (!CreateFolderTree(dir.c_str())) {
      if (error) *error = "cannot create " + dir;
      return false;
    }
    if (!WriteBmpFile(path, RenderSkinFile(s), 24)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return WriteLobbySkins(folder, error);
}
