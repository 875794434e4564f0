/*
 * Measures the primary screen and the joined width of the screens through Qt.
 */
#include <QGuiApplication>
#include <QScreen>

#include "layout_frame.h"

ScreenGeometry QtScreenGeometry() {
  ScreenGeometry g;
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    g.primaryWidth = primary->geometry().width();
    g.primaryHeight = primary->geometry().height();
  }
  QRect all;
  // Two 1920-pixel screens side by side unite to 3840.
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  g.virtualWidth = all.isEmpty() ? g.primaryWidth : all.width();
  return g;
}
