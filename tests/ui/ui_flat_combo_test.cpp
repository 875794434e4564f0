// The flat combo box: attach-time styles, the face for every look (hot tracking on the manual
// clock), Alt+letter, completion and a derived DrawItem.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "flat_combo_box.h"
#include "skin_manifest.h"
#include "skin_resources.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

constexpr UINT kId = 701;

const std::string& SkinFolder() {
  static std::string folder = [] {
    char tmpl[] = "/tmp/ui_flat_combo_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string error;
    EXPECT_TRUE(WriteSkinSet(dir, &error)) << error;
    SetProgramFolderForTest(dir + "/");
    static std::string removeAtExit;
    removeAtExit = dir;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return dir;
  }();
  return folder;
}

QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }
QRgb Q(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

// The colour frame n of the arrow strip shows at (x, y) over the arrow area's 0xEFEBEF.
QRgb ArrowPixel(int frame, int x, int y) {
  QImage strip(QString::fromStdString(SkinFolder() + "/Res/ComboArrow.bmp"));
  QRgb p = Rgb(strip.pixel(frame * 15 + x, y));
  return p == 0 ? Q(0xEFEBEF) : p;
}

// Draws its items in one colour per index, so a grab tells who drew what.
class CPenStyleCombo : public CCJFlatComboBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    CDC* dc = CDC::FromHandle(dis->hDC);
    ++drawn;
    if (dc) dc->FillSolidRect(&dis->rcItem, RGB(0x20 * (dis->itemID + 1), 0x40, 0x60));
  }
  int drawn = 0;
};

class FlatComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    SetCursorPos(5000, 5000);
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
    Pump();
  }
  void TearDown() override { SetCursorPos(5000, 5000); }
  void Make(CCJFlatComboBox& c, DWORD type = CBS_DROPDOWN) {
    ASSERT_TRUE(c.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | type, CRect(20, 20, 170, 120), &parent, kId));
    for (const char* s : {"10.0.0.7", "192.168.0.1", "192.168.0.20"}) c.AddString(s);
    Pump();
  }
  // The arrow area's probe point in the client area: (2, 2) into the area.
  QRgb ArrowProbe(CCJFlatComboBox& c) {
    QImage img = RenderToImage(&c);
    CRect r;
    c.GetClientRect(&r);
    return Rgb(img.pixel(r.right - 1 - 16 + 2, 2 + 2));
  }
  QRgb Expected(int frame) { return ArrowPixel(frame, 2, 2); }

  CSpyWnd parent;
};

TEST_F(FlatComboTest, AttachingSetsOwnerDrawAndHeights) {
  CCJFlatComboBox c;
  Make(c);
  EXPECT_EQ(c.GetStyle() & (CBS_OWNERDRAWFIXED | CBS_HASSTRINGS), static_cast<DWORD>(CBS_OWNERDRAWFIXED | CBS_HASSTRINGS));
  EXPECT_EQ(c.GetStyle() & WS_BORDER, 0u);
  EXPECT_EQ(c.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(c.SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(-1)), 14);
  EXPECT_EQ(c.SendMessage(CB_GETITEMHEIGHT, 0), 14);
  MEASUREITEMSTRUCT mis;
  c.MeasureItem(&mis);
  EXPECT_EQ(mis.itemHeight, 14u);
}

TEST_F(FlatComboTest, AltLetterIsSwallowedWhileFocused) {
  CCJFlatComboBox c;
  Make(c);
  MSG sys{c.m_hWnd, WM_SYSCHAR, 'a', 1 | (1 << 29), 0, {}};
  EXPECT_TRUE(c.PreTranslateMessage(&sys));
  c.SetFocus();
  Pump();
  parent.Clear();
  int before = 0;
  parent.onPreTranslate = [&](MSG* m) {
    if (m->message == WM_SYSCHAR) ++before;
    return FALSE;
  };
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_A, Qt::AltModifier);
  Pump();
  EXPECT_EQ(before, 0);  // the dialog never sees it
}

TEST_F(FlatComboTest, FaceRingsAndArrowLooks) {
  CCJFlatComboBox c;
  Make(c, CBS_DROPDOWNLIST);
  QImage img = RenderToImage(&c);
  EXPECT_EQ(Rgb(img.pixel(0, 10)), Q(0xBD9E7B));
  EXPECT_EQ(Rgb(img.pixel(1, 10)), Q(0xFFFFFF));
  EXPECT_EQ(Rgb(img.pixel(2, 10)), Q(0xFFFFFF));
  EXPECT_EQ(ArrowProbe(c), Expected(0));
  ASSERT_NE(Expected(0), Expected(1));
  // The pointer enters: frame 1 within one 10-ms tick, timer 1 running.
  CRect wr;
  c.GetWindowRect(&wr);
  SetCursorPos(wr.left + 5, wr.top + 5);
  c.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  Advance(10);
  EXPECT_TRUE(c.m_bHotDrawn);
  EXPECT_EQ(ArrowProbe(c), Expected(1));
  // Button down: frame 2.
  c.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(ArrowProbe(c), Expected(2));
  c.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  c.ShowDropDown(FALSE);
  Pump();
  // Leaving unfocused: frame 0 and the timer stops.
  ::SetFocus(parent.m_hWnd);
  Pump();
  SetCursorPos(5000, 5000);
  c.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(500, 500));
  Advance(10);
  EXPECT_FALSE(c.m_bHotDrawn);
  EXPECT_EQ(ArrowProbe(c), Expected(0));
  EXPECT_FALSE(c.KillTimer(CCJFlatComboBox::kHotTimer));  // already stopped
}

TEST_F(FlatComboTest, FocusKeepsTheHotLookAfterLeaving) {
  CCJFlatComboBox c;
  Make(c);
  c.SetFocus();
  Pump();
  EXPECT_TRUE(c.m_bFocus);
  SetCursorPos(5000, 5000);
  c.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(500, 500));
  Advance(30);
  EXPECT_EQ(ArrowProbe(c), Expected(1));
}

TEST_F(FlatComboTest, DisabledFace) {
  CCJFlatComboBox c;
  Make(c, CBS_DROPDOWNLIST);
  c.SetCurSel(1);
  c.EnableWindow(FALSE);
  Pump();
  QImage img = RenderToImage(&c);
  EXPECT_EQ(Rgb(img.pixel(0, 10)), Q(0xBD9E7B));
  EXPECT_EQ(Rgb(img.pixel(2, 10)), Q(0xEFEBEF));
  // The selection field: text in the window-text colour on 0xEFEBEF.
  bool text = false, face = false;
  for (int x = 4; x < 100; ++x)
    for (int y = 4; y < 16; ++y) {
      text |= Rgb(img.pixel(x, y)) == Q(GetSysColor(COLOR_WINDOWTEXT));
      face |= Rgb(img.pixel(x, y)) == Q(0xEFEBEF);
    }
  EXPECT_TRUE(text);
  EXPECT_TRUE(face);
}

TEST_F(FlatComboTest, DerivedDrawItemDrawsTheSelectionField) {
  CPenStyleCombo c;
  Make(c, CBS_DROPDOWNLIST);
  c.SetCurSel(2);
  Pump();
  QImage img = RenderToImage(&c);
  EXPECT_EQ(Rgb(img.pixel(10, 10)), Q(RGB(0x60, 0x40, 0x60)));
  EXPECT_GT(c.drawn, 0);
}

TEST_F(FlatComboTest, CompletionTable) {
  CCJFlatComboBox c;
  Make(c);
  c.SetFocus();
  Pump();
  auto* edit = c.GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  c.SetCurSel(-1);
  edit->clear();
  // Typing "19" completes to the first entry it begins, the rest selected.
  QTest::keyClicks(edit, "19");
  Pump();
  EXPECT_EQ(edit->text(), "192.168.0.1");
  EXPECT_EQ(edit->selectedText(), "2.168.0.1");
  EXPECT_EQ(c.GetCurSel(), 1);
  // The next key replaces the completed part.
  QTest::keyClicks(edit, "2.168.0.2");
  Pump();
  EXPECT_EQ(edit->text(), "192.168.0.20");
  // Backspace and Delete do not complete again.
  QTest::keyClick(edit, Qt::Key_Backspace);
  Pump();
  EXPECT_EQ(edit->text(), "192.168.0.2");
  QTest::keyClick(edit, Qt::Key_Backspace);
  Pump();
  EXPECT_EQ(edit->text(), "192.168.0.");
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Delete);
  Pump();
  EXPECT_EQ(edit->text(), "92.168.0.");
  // A text no entry begins with keeps text and caret.
  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  Pump();
  EXPECT_EQ(edit->text(), "abc");
  EXPECT_EQ(edit->cursorPosition(), 3);
  EXPECT_FALSE(edit->hasSelectedText());
  // An empty field stays empty.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  Pump();
  EXPECT_EQ(edit->text(), "");
  // The parent still hears CBN_EDITUPDATE.
  int updates = 0;
  for (const Logged& e : parent.log)
    if (e.message == WM_COMMAND && e.wParam == MAKEWPARAM(kId, CBN_EDITUPDATE)) ++updates;
  EXPECT_GT(updates, 0);
}

}  // namespace
