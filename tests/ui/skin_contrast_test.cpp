// The generated skins against the colours the toolkit draws on them: every text a person reads on
// a skin picture stands out from each pixel it may lie on by WCAG's 4.5:1 (relative luminance of
// sRGB), and the outlines of the member list's icons by the 3:1 asked of graphics, on the row
// background each variant is drawn on.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "generated_skins.h"
#include "ui_bmp.h"

namespace {

const std::string& SkinFolder() {
  static const std::string folder = uitest::MakeGeneratedSkinFolder("skin_contrast");
  return folder;
}

QImage Read(const std::string& relative) {
  std::string error;
  QImage image = ReadBmpFile(SkinFolder() + "/" + relative, &error);
  EXPECT_FALSE(image.isNull()) << relative << ": " << error;
  return image;
}

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb c) { return 0.2126 * Linear(qRed(c)) + 0.7152 * Linear(qGreen(c)) + 0.0722 * Linear(qBlue(c)); }

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast of `text` over the pixels of `area` (the frame lines along the edges, which
// no text touches, left out by the caller's area).
double LowestContrast(const QImage& image, const QRect& area, QRgb text, QPoint* where) {
  double lowest = 1e9;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const double c = Contrast(text, image.pixel(x, y));
      if (c < lowest) {
        lowest = c;
        *where = QPoint(x, y);
      }
    }
  return lowest;
}

constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr QRgb kHighlight = 0x00E4FF;  // RGB (0, 228, 255): status labels, unselected left tabs, left buttons

struct TextOnSkin {
  const char* what;
  const char* file;
  int frames;        // a strip of four frames, or one picture
  int framesWithText;  // the first n frames carry the caption (the disabled frame's text is grey)
  std::vector<QRgb> texts;
  QRect area;        // where the text goes; empty: the whole frame but two pixels at each edge
};

TEST(SkinContrast, EveryTextReadsOnTheSkinItIsDrawnOn) {
  const TextOnSkin cases[] = {
      {"menu bar button", "Skins/MenuBarButton.bmp", 1, 1, {kWhite}, {}},
      {"menu bar button under the pointer", "Skins/MenuBarButtonSel.bmp", 1, 1, {kWhite}, {}},
      {"menu bar button pressed", "Skins/MenuBarButtonDown.bmp", 1, 1, {kBlack}, {}},
      {"status bar: label and value", "Skins/DBStatusBarBkgnd.bmp", 1, 1, {kHighlight, kWhite}, {}},
      {"left tab not selected", "Skins/LeftTabCtrlBtn0.bmp", 1, 1, {kHighlight}, {}},
      {"left tab selected (用户)", "Skins/LeftTabCtrlBtn1.bmp", 1, 1, {kWhite}, {}},
      {"common button", "Skins/CommonButton.bmp", 4, 3, {kWhite}, {}},
      {"chat send button", "Skins/DlgChatSendBtn.bmp", 4, 3, {kWhite}, {}},
      {"left panel's buttons", "Skins/DlgLeftBottomBtn0.bmp", 4, 3, {kHighlight, kWhite}, {}},
      {"left panel's chosen buttons", "Skins/DlgLeftBottomBtn1.bmp", 4, 3, {kHighlight, kWhite}, {}},
      {"dialog caption", "Skins/caption.bmp", 1, 1, {kWhite}, {}},
      {"main window caption", "Skins/DBFrameCaption.bmp", 1, 1, {kWhite}, {}},
      {"list header", "Res/HeaderBkgnd.bmp", 1, 1, {kWhite}, {}},
      {"member row: the name", "Skins/UserListBox_User1.bmp", 1, 1, {kBlack}, {}},
      {"member row of an open video: the name", "Skins/UserListBox_User2.bmp", 1, 1, {kBlack}, {}},
      // lobby's panel: the user's name at x = 100 in the band under the caption.
      {"lobby's user name", "Skins/back.bmp", 1, 1, {kWhite}, QRect(90, 40, 150, 70)},
  };
  for (const TextOnSkin& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + c.file + ")");
    const QImage image = Read(c.file);
    ASSERT_FALSE(image.isNull());
    const int frameWidth = image.width() / c.frames;
    for (int f = 0; f < c.framesWithText; ++f) {
      const QRect area = c.area.isEmpty() ? QRect(f * frameWidth + 2, 2, frameWidth - 4, image.height() - 4)
                                          : c.area.intersected(image.rect());
      for (const QRgb text : c.texts) {
        QPoint at;
        const double lowest = LowestContrast(image, area, text, &at);
        EXPECT_GE(lowest, 4.5) << "frame " << f << ", text #" << std::hex << text << " on #"
                               << (image.pixel(at) & 0xFFFFFF) << std::dec << " at " << at.x() << "," << at.y();
      }
    }
  }
}

// The selected tab stands apart from the others, not only by its caption's colour.
TEST(SkinContrast, TheSelectedLeftTabLooksSelected) {
  const QImage normal = Read("Skins/LeftTabCtrlBtn0.bmp"), selected = Read("Skins/LeftTabCtrlBtn1.bmp");
  ASSERT_FALSE(normal.isNull() || selected.isNull());
  const QPoint middle(normal.width() / 2, normal.height() / 2);
  EXPECT_GE(Contrast(normal.pixel(middle), selected.pixel(selected.width() / 2, selected.height() / 2)), 1.3);
}

// Each icon of the member list keeps its whole outline visible on its row: the normal variants on
// the normal row, the open-video variants on the row of an open video. An outline pixel is an
// opaque pixel (black is clear) beside a clear one or at the picture's edge.
TEST(SkinContrast, MemberIconOutlinesStandOutOnTheirRows) {
  struct Icon {
    const char* file;
    bool open;
  };
  const Icon icons[] = {
      {"MemberChair", false},    {"MemberChairOpen", true},    {"MemberMember", false},
      {"MemberMemberOpen", true}, {"MemberPhone", false},       {"MemberPhoneOpen", true},
      {"MemberListener", false}, {"MemberListenerOpen", true}, {"MemberControlApplying", false},
      {"MemberControlApplyingOpen", true}, {"MemberControl", false}, {"MemberControlOpen", true},
      {"MemberFloorApplying", false}, {"MemberFloorApplyingOpen", true}, {"MemberFloor", false},
      {"MemberFloorOpen", true}, {"MemberVideoBroadcast", false}, {"MemberVideoBroadcastOpen", true},
      {"MemberVideo", false},    {"MemberVideoOpen", true},
  };
  const QImage normalRow = Read("Skins/UserListBox_User1.bmp"), openRow = Read("Skins/UserListBox_User2.bmp");
  ASSERT_FALSE(normalRow.isNull() || openRow.isNull());
  for (const Icon& icon : icons) {
    SCOPED_TRACE(icon.file);
    const QImage image = Read(std::string("Res/") + icon.file + ".bmp");
    ASSERT_FALSE(image.isNull());
    const QImage& row = icon.open ? openRow : normalRow;
    // The row's colours where the icons go: its interior, top to bottom.
    const QRect rowArea(2, 2, std::min(row.width(), 40) - 4, row.height() - 4);
    const auto clear = [&](int x, int y) {
      return x < 0 || y < 0 || x >= image.width() || y >= image.height() || (image.pixel(x, y) & 0xFFFFFF) == 0;
    };
    int outline = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (clear(x, y) || !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1))) continue;
        ++outline;
        QPoint at;
        const double lowest = LowestContrast(row, rowArea, image.pixel(x, y), &at);
        EXPECT_GE(lowest, 3.0) << "outline pixel " << x << "," << y << " #" << std::hex << (image.pixel(x, y) & 0xFFFFFF)
                               << " on #" << (row.pixel(at) & 0xFFFFFF);
      }
    EXPECT_GT(outline, 10);  // the icon is there at all
  }
}

}  // namespace
