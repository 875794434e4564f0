#include "lobby_skins.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <cstring>

#include "paths.h"
#include "ui_bmp.h"

namespace {

const QColor kBack(0xA5, 0xC4, 0xEC);  // lobby's window colour
const QColor kInk(24, 40, 64);

void Gradient(QPainter& p, const QRect& r, const QColor& a, const QColor& b) {
  QLinearGradient lg(r.topLeft(), r.bottomLeft());
  lg.setColorAt(0, a);
  lg.setColorAt(1, b);
  p.fillRect(r, lg);
}

// A round caption button on black (transparent): the face colour tells the state apart.
void CaptionButton(QPainter& p, const QRect& r, const char* name) {
  const bool down = std::strstr(name, "_Down"), hover = std::strstr(name, "_Sel");
  const QColor face = down ? QColor(28, 62, 120) : hover ? QColor(110, 160, 225) : QColor(58, 110, 180);
  p.setPen(QPen(QColor(220, 232, 248), 1));
  p.setBrush(face);
  p.drawEllipse(r.adjusted(1, 1, -2, -2));
  p.setPen(QPen(QColor(250, 250, 250), 2));
  QRect g = r.adjusted(5, 5, -6, -6);
  if (down) g.translate(1, 1);
  if (std::strncmp(name, "Min", 3) == 0) {
    p.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
  } else {
    p.drawLine(g.topLeft(), g.bottomRight());
    p.drawLine(g.topRight(), g.bottomLeft());
  }
}

void Person(QPainter& p, const QRect& r, const QColor& colour) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(colour);
  const int cx = r.center().x();
  p.drawEllipse(QRect(cx - r.width() / 6, r.top() + r.height() / 8, r.width() / 3, r.width() / 3));
  p.drawRoundedRect(QRect(r.left() + r.width() / 5, r.top() + r.height() / 2, r.width() * 3 / 5, r.height() * 2 / 5), 3, 3);
}

}  // namespace

const std::vector<LobbySkinFile>& LobbySkinFiles() {
  static const std::vector<LobbySkinFile> files = {
      {"Min_Normal.bmp", 18, 18, true},  {"Min_Down.bmp", 18, 18, true},    {"Min_Sel.bmp", 18, 18, true},
      {"Close_Normal.bmp", 18, 18, true}, {"Close_Down.bmp", 18, 18, true}, {"Close_Sel.bmp", 18, 18, true},
      {"User.bmp", 80, 80, false},        {"back.bmp", 247, 611, false},    {"folder_left.bmp", 21, 26, false},
      {"folder_down.bmp", 21, 26, false}, {"Role1.bmp", 21, 26, false},     {"Role2.bmp", 21, 26, false},
      {"Role3.bmp", 21, 26, false},
  };
  return files;
}

QImage RenderLobbySkinFile(const LobbySkinFile& f) {
  QImage img(f.width, f.height, QImage::Format_RGB32);
  img.fill(f.blackKey ? QColor(0, 0, 0) : kBack);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, !f.blackKey);
  const QRect all(0, 0, f.width, f.height);
  const std::string name = f.name;
  if (f.blackKey) {
    CaptionButton(p, all, f.name);
  } else if (name == "back.bmp") {
    // The main window: a caption band, the user's panel (picture at the left, name at x = 100),
    // and the tree's area from y = 122 in the window colour.
    Gradient(p, QRect(0, 0, f.width, 31), QColor(58, 110, 180), QColor(28, 72, 140));
    // The user's panel carries the name in white: a blue it reads on at 4.5:1 or more.
    Gradient(p, QRect(0, 31, f.width, 91), QColor(46, 92, 160), QColor(34, 76, 140));
    p.setPen(QPen(QColor(220, 232, 248), 1));
    p.drawRect(QRect(0, 0, f.width - 1, f.height - 1));
    p.fillRect(QRect(2, 122, f.width - 4, f.height - 124), kBack);
  } else if (name == "User.bmp") {
    Gradient(p, all, QColor(235, 242, 250), QColor(190, 210, 235));
    Person(p, all.adjusted(10, 8, -10, -4), QColor(250, 214, 120));
  } else if (name.rfind("folder", 0) == 0) {
    const bool open = name == "folder_down.bmp";
    p.setPen(QPen(kInk, 1));
    p.setBrush(open ? QColor(250, 214, 120) : QColor(230, 190, 90));
    p.drawRect(QRect(2, 8, 16, 12));
    p.drawRect(QRect(2, 6, 7, 3));
    p.setBrush(kInk);
    if (open) p.drawPolygon(QPolygon() << QPoint(6, 12) << QPoint(14, 12) << QPoint(10, 17));
    else p.drawPolygon(QPolygon() << QPoint(8, 10) << QPoint(8, 18) << QPoint(13, 14));
  } else {
    // The statuses' pictures, a figure in a colour each: Role1 on line (green), Role2 in a meeting
    // (orange), Role3 off line (grey).
    const QColor colours[] = {QColor(60, 170, 80), QColor(220, 120, 40), QColor(160, 160, 160)};
    int k = name[4] - '1';
    Person(p, all.adjusted(1, 2, -1, -2), colours[k >= 0 && k < 3 ? k : 0]);
  }
  p.end();
  if (f.blackKey) return img;
  // Pure black means transparent to some users; these files never hold it.
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((row[x] & 0xFFFFFF) == 0) row[x] = qRgb(8, 8, 8);
  }
  return img;
}

bool WriteLobbySkins(const std::string& folder, std::string* error) {
  const std::string dir = folder + "/Skins";
  if (!CreateFolderTree(dir.c_str())) {
    if (error) *error = "cannot create " + dir;
    return false;
  }
  for (const LobbySkinFile& f : LobbySkinFiles()) {
    const std::string path = dir + "/" + f.name;
    if (!WriteBmpFile(path, RenderLobbySkinFile(f), 24)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}
