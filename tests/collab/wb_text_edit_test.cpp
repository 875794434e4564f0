// The text editor's sizing and what it accepts, and the items of the three style combo boxes.
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "wb_style_combos.h"
#include "wbview_fixture.h"

using namespace wbtest;

namespace {

// An editor whose character box is 8 x 15 whatever the installed fonts measure.
class CFixedBoxEdit : public CWBTextEdit {
 protected:
  // With a fixed box the expected widths can be worked out by hand: n typed characters give (n +
  // 1) * 8 + 4 pixels, so 12 when empty and 92 for ten.
  CSize MeasureCharBox() override { return CSize(8, 15); }
};

class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareOnce();
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 600, 400)));
    ASSERT_TRUE(edit.Create(CPoint(40, 30), &parent, CWBView::kTextEditId));
  }
  void TearDown() override {
    // The editor is a child of the parent window, so it goes first, while its parent still exists.
    edit.DestroyWindow();
    parent.DestroyWindow();
  }
  CSize Size() {
    CRect r;
    edit.GetWindowRect(&r);
    return r.Size();
  }
  // SendMessage returns only after the editor has handled the character, so a test can check text
  // and size at once without pumping events.
  void Char(UINT c) { edit.SendMessage(WM_CHAR, c, 1); }

  uitest::CSpyWnd parent;
  CFixedBoxEdit edit;
};

TEST_F(TextEditTest, GrowsOneBoxPerCharacterAndKeepsItsPlace) {
  EXPECT_EQ(Size(), CSize(12, 15));  // empty: one and a half boxes
  for (int i = 0; i < 10; ++i) Char('a' + i);
  EXPECT_EQ(Size(), CSize(92, 15));
  EXPECT_EQ(edit.GetTextBytes(), "abcdefghij");
  EXPECT_EQ(uitest::ChildRect(parent, edit).TopLeft(), CPoint(40, 30));
}

TEST_F(TextEditTest, BackspaceFitsTheTextAsItWasBeforeAndNeverBelowOneAndAHalfBoxes) {
  for (int i = 0; i < 4; ++i) Char('x');
  EXPECT_EQ(Size().cx, 5 * 8 + 4);  // widened before the fourth went in
  Char(8);
  EXPECT_EQ(edit.GetTextBytes(), "xxx");
  EXPECT_EQ(Size().cx, 5 * 8 + 4);  // the fit of the four characters
  // Three characters are left but five Backspaces follow: each fits the text as it was before the
  // key, so the third still leaves room for one character (20 pixels) and the fourth, on empty
  // text, brings the width to 12.
  for (int i = 0; i < 5; ++i) Char(8);
  EXPECT_EQ(edit.GetTextBytes(), "");
  EXPECT_EQ(Size().cx, 12);
}

TEST_F(TextEditTest, TakesOnlyWhatCodePage936HoldsUpTo177Bytes) {
  Char(0x4E2D);   // 中: two bytes
  Char(0x1F600);  // an emoji has no code page 936 form
  EXPECT_EQ(edit.GetTextBytes(), "\xD6\xD0");
  // A conversion to a code page commonly puts '?' for a character it lacks; the emoji must be
  // dropped, not replaced.
  EXPECT_EQ(edit.GetTextBytes().find('?'), std::string::npos);
  edit.SetWindowText("");
  for (int i = 0; i < 200; ++i) Char('q');
  EXPECT_EQ(edit.GetTextBytes().size(), CWBTextEdit::kMaxTextBytes);
  Char(0x4E2D);  // would need two more bytes
  EXPECT_EQ(edit.GetTextBytes().size(), CWBTextEdit::kMaxTextBytes);
}

TEST_F(TextEditTest, EnterIsPostedToTheParent) {
  Char('a');
  Char(13);
  // The message is posted, not sent, so the parent sees nothing until the queue is pumped, after
  // the editor has finished with the key.
  EXPECT_EQ(parent.Count(CWBTextEdit::kEnterMessage), 0);
  uitest::Pump();
  EXPECT_EQ(parent.Count(CWBTextEdit::kEnterMessage), 1);
  EXPECT_EQ(edit.GetTextBytes(), "a");
}

TEST_F(TextEditTest, TypedKeysTakeTheSameWay) {
  QLineEdit* line = edit.GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  QTest::keyClicks(line, "abc");
  EXPECT_EQ(edit.GetTextBytes(), "abc");
  EXPECT_EQ(Size().cx, 4 * 8 + 4);
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(edit.GetTextBytes(), "ab");
  // Left puts the cursor between a and b, so Delete removes the b behind it.
  QTest::keyClick(line, Qt::Key_Left);
  QTest::keyClick(line, Qt::Key_Delete);  // the line edit's own handling
  EXPECT_EQ(edit.GetTextBytes(), "a");
  QTest::keyClick(line, Qt::Key_Return);
  uitest::Pump();
  EXPECT_EQ(parent.Count(CWBTextEdit::kEnterMessage), 1);
  EXPECT_EQ(edit.GetTextBytes(), "a");
}

TEST_F(TextEditTest, ColoursAreReflected) {
  // A COLORREF keeps red in its lowest byte, so this is red text on a yellow background
  // (0x00FFFF).
  edit.SetTextColor(0x0000FF);
  edit.SetBkColor(0x00FFFF);
  CClientDC dc(&edit);
  // The edit control's colour request goes to the parent, which has to hand it back to the editor;
  // the editor's colours then show up in the DC, and the result is the background brush.
  const LRESULT brush = parent.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                           reinterpret_cast<LPARAM>(edit.m_hWnd));
  EXPECT_NE(brush, 0);
  EXPECT_EQ(dc.GetTextColor(), 0x0000FFu);
  EXPECT_EQ(dc.GetBkColor(), 0x00FFFFu);
}

// ---- combo items ----

QImage DrawComboItem(CStyleComboBase& combo, int value, bool selected) {
  CDC dc;
  CBitmap bitmap;
  EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
  EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 60, 18));
  CBitmap* old = dc.SelectObject(&bitmap);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_COMBOBOX;
  dis.itemID = 0;
  dis.itemState = selected ? ODS_SELECTED : 0;
  dis.hDC = dc.m_hDC;
  dis.rcItem = CRect(0, 0, 60, 18);
  // The value to draw travels in itemData while itemID stays 0, so the combo needs neither a
  // window nor a filled list.
  dis.itemData = static_cast<UINT_PTR>(value);
  combo.DrawItem(&dis);
  dc.SelectObject(old);
  // A deep copy, because the bitmap is destroyed when this function returns.
  return bitmap.Image()->copy();
}

// COLORREF and QRgb hold red and blue in opposite places, so the channels are moved one by one.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEST(StyleComboTest, WidthTenSelectedIsATenPixelBarInTheHighlightTextColour) {
  PrepareOnce();
  CLineWidthCombo combo;
  const QImage item = DrawComboItem(combo, 10, true);
  const QRgb text = Rgb(GetSysColor(COLOR_HIGHLIGHTTEXT)), back = Rgb(GetSysColor(COLOR_HIGHLIGHT));
  ASSERT_NE(text, back);
  int barRows = 0;
  for (int y = 0; y < 18; ++y) {
    // Setting the alpha byte on both sides limits the comparison to red, green and blue.
    const bool bar = (item.pixel(30, y) | 0xFF000000) == (text | 0xFF000000);
    if (bar) ++barRows;
    EXPECT_EQ((item.pixel(1, y) | 0xFF000000), (back | 0xFF000000)) << "row " << y;
  }
  EXPECT_EQ(barRows, 10);
  // A bar ten rows high starts at 9 - 5 = 4 and ends at 4 + 10 - 1 = 13, the two rows checked
  // here.
  EXPECT_EQ((item.pixel(30, 4) | 0xFF000000), (text | 0xFF000000));  // mid 9 - 10 / 2
  EXPECT_EQ((item.pixel(30, 13) | 0xFF000000), (text | 0xFF000000));
  // Not selected: window text on window.
  const QImage plain = DrawComboItem(combo, 10, false);
  EXPECT_EQ((plain.pixel(30, 9) | 0xFF000000), (Rgb(GetSysColor(COLOR_WINDOWTEXT)) | 0xFF000000));
  MEASUREITEMSTRUCT mis{};
  combo.MeasureItem(&mis);
  EXPECT_EQ(mis.itemHeight, 18u);
}

// Lengths of the ink runs along the item's middle row.
std::vector<int> InkRuns(const QImage& item, QRgb ink) {
  std::vector<int> runs;
  int run = 0;
  for (int x = 0; x < item.width(); ++x) {
    if ((item.pixel(x, 9) | 0xFF000000) == (ink | 0xFF000000)) {
      ++run;
    } else if (run) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A run that reaches the right edge has no background pixel after it to close it, so it is added
  // here.
  if (run) runs.push_back(run);
  return runs;
}

TEST(StyleComboTest, StyleZeroIsSolidAndStyleFourIsDashDotDot) {
  PrepareOnce();
  CLineStyleCombo combo;
  const QRgb ink = Rgb(GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(InkRuns(DrawComboItem(combo, 0, false), ink), std::vector<int>{56});
  const std::vector<int> runs = InkRuns(DrawComboItem(combo, 4, false), ink);
  ASSERT_GE(runs.size(), 3u);
  // A long dash, then two dots, repeating.
  EXPECT_GT(runs[0], runs[1]);
  EXPECT_EQ(runs[1], runs[2]);
  // The fourth run starts the next repeat of the pattern, so it must match the first dash; an item
  // that ends sooner has nothing to compare.
  if (runs.size() >= 4) {
    EXPECT_EQ(runs[3], runs[0]);
  }
}

TEST(StyleComboTest, FillItemsAreFramedAndFilled) {
  PrepareOnce();
  CFillStyleCombo combo;
  const QRgb ink = Rgb(GetSysColor(COLOR_WINDOWTEXT)) | 0xFF000000;
  const QImage solid = DrawComboItem(combo, 0, false);
  EXPECT_EQ(solid.pixel(30, 9) | 0xFF000000, ink);
  EXPECT_NE(solid.pixel(1, 9) | 0xFF000000, ink);
  const QImage hatched = DrawComboItem(combo, 1, false);
  int inked = 0, inside = 0;
  // The area inside the frame is 52 x 10 = 520 pixels; a hatch has to ink some of them but not
  // all, which tells it from both an empty and a solid fill.
  for (int y = 4; y < 14; ++y)
    for (int x = 4; x < 56; ++x, ++inside) inked += (hatched.pixel(x, y) | 0xFF000000) == ink;
  EXPECT_GT(inked, 0);
  EXPECT_LT(inked, inside);
  EXPECT_EQ(hatched.pixel(2, 9) | 0xFF000000, ink);  // the frame
}

}  // namespace
