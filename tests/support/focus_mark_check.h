// What a control's keyboard focus adds to its picture, for the tests of the focus marks (drawn
// offscreen or grabbed from a virtual X server): a dotted rectangle, that is, changed pixels that
// all lie on the outline of their box and cover at least a third of it, the box `inset` pixels or
// more inside the picture.
#pragma once
#include <gtest/gtest.h>

#include <QImage>

namespace testkit {

// `plain` is the control without the focus, `focused` with it, both of one size.
inline ::testing::AssertionResult AddsAFocusMark(const QImage& plain, const QImage& focused, int inset) {
  if (plain.size() != focused.size() || plain.isNull()) return ::testing::AssertionFailure() << "no two pictures of one size";
  auto changed = [&](int x, int y) { return (plain.pixel(x, y) & 0xFFFFFF) != (focused.pixel(x, y) & 0xFFFFFF); };
  QRect box;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (changed(x, y)) box |= QRect(x, y, 1, 1);
  if (box.isEmpty()) return ::testing::AssertionFailure() << "nothing shows the focus";
  int onOutline = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      if (!changed(x, y)) continue;
      if (x != box.left() && x != box.right() && y != box.top() && y != box.bottom())
        return ::testing::AssertionFailure() << "a change at " << x << "," << y << " inside the mark's box";
      ++onOutline;
    }
  const int outline = 2 * (box.width() + box.height()) - 4;
  if (3 * onOutline < outline) return ::testing::AssertionFailure() << onOutline << " of " << outline << " outline pixels";
  if (!plain.rect().adjusted(inset, inset, -inset, -inset).contains(box))
    return ::testing::AssertionFailure() << "the mark's box " << box.x() << "," << box.y() << " " << box.width() << "x"
                                         << box.height() << " is not " << inset << " pixels inside";
  return ::testing::AssertionSuccess();
}

}  // namespace testkit
