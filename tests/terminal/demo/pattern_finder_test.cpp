// The finder the demo's test reads its pictures with: the test pattern drawn at the camera's size
// and stretched into cells of a screenshot (with a name label over the barcode's corner, as the
// video wall draws it) is found at its columns with its frame number.
#include "pattern_finder.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "test_pattern.h"

namespace {

QImage Pattern(uint32_t frame, int width = 320, int height = 240) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const PatternRgb c = TestPatternPixel(frame, x, y, width, height);
      img.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  return img;
}

struct Cell {
  QRect rect;
  uint32_t frame;
};

QImage Screen(const std::vector<Cell>& cells) {
  QImage screen(640, 1080, QImage::Format_RGB32);
  screen.fill(qRgb(52, 64, 84));
  QPainter painter(&screen);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const Cell& c : cells) {
    painter.drawImage(c.rect, Pattern(c.frame));
    painter.fillRect(c.rect.left(), c.rect.top(), 32, 13, qRgb(30, 80, 170));
    for (int letter = 0; letter < 3; ++letter) painter.fillRect(c.rect.left() + 3 + 9 * letter, c.rect.top() + 3, 6, 8, Qt::white);
  }
  return screen;
}

TEST(PatternFinder, FindsEveryStretchedPictureWithItsFrameNumber) {
  const std::vector<std::vector<Cell>> cases = {
      {{QRect(206, 50, 286, 670), 147}, {QRect(494, 50, 143, 334), 0x00012345}, {QRect(4, 846, 201, 160), 9}},
      {{QRect(0, 0, 320, 240), 1}},
      {{QRect(100, 300, 160, 120), 0x80000001}},
  };
  for (const auto& cells : cases) {
    const std::vector<PatternPicture> found = FindPatternPictures(Screen(cells));
    ASSERT_EQ(found.size(), cells.size());
    for (const Cell& c : cells) {
      const auto it = std::find_if(found.begin(), found.end(), [&](const PatternPicture& p) {
        return std::abs(p.left - c.rect.left()) <= 2 && std::abs(p.right - (c.rect.right() + 1)) <= 2;
      });
      ASSERT_NE(it, found.end()) << "cell at " << c.rect.left() << "," << c.rect.top();
      EXPECT_EQ(it->frame, c.frame) << "cell at " << c.rect.left() << "," << c.rect.top();
    }
  }
}

TEST(PatternFinder, IgnoresBarsWithoutABarcodeAndOtherPictures) {
  QImage screen = Screen({});
  QPainter painter(&screen);
  // The colour bars alone, their barcode band painted over grey: not a readable picture.
  painter.drawImage(QRect(10, 10, 320, 240), Pattern(5));
  painter.fillRect(10, 10, 320, 30, qRgb(128, 128, 128));
  // Bars out of order.
  painter.drawImage(QRect(10, 400, 160, 240), Pattern(5).mirrored(true, false));
  EXPECT_TRUE(FindPatternPictures(screen).empty());
}

}  // namespace
