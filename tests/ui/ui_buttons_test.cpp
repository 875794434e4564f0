// Skinned push buttons, the flat colour button, the bitmap buttons and the toolkit's shared
// pieces (resources, UI font, work area).
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "bitmap_buttons.h"
#include "flat_icon_button.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_manifest.h"
#include "skin_resources.h"
#include "terminal_config.h"
#include "ui_test_env.h"
#include "scratch_folder.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// Frame n of a coded strip carries its tag in red; the coded strip carries the frame's column in
// green, the flat strip one colour per frame.
constexpr int kTag[4] = {0x20, 0x60, 0xA0, 0xE0};
constexpr QRgb kUnused = 0xFFFF00FF;  // columns past the last whole frame
// The 403 columns give four frames of 100 and three columns over; the 240 of the flat strip give
// four of 60 with none over. Both names are relative and use backslashes, so loading them also
// goes through the search for the program folder.
const char* const kCodedStrip = "Skins\\Test\\Coded.bmp";
const char* const kFlatStrip = "Skins\\Test\\Flat.bmp";

QRgb FlatColour(int frame) { return qRgb(kTag[frame], 0x10, 0x80); }

// One skin folder for the program: the generated set plus the coded fixtures, found through the
// program-folder rule.
const std::string& SkinFolder() {
  // Runs once, on the first call from whichever test needs it. The generated set is written first,
  // then the fixtures are added to it, and only then does the folder become the program folder, so
  // no loader sees it half filled.
  static std::string folder = [] {
    static CScratchFolder scratch{"ui_buttons"};  // removed when the program ends
    std::string dir = scratch.Dir();
    std::string error;
    EXPECT_TRUE(WriteSkinSet(dir, &error)) << error;
    fs::create_directories(dir + "/Skins/Test");
    // Column 257, for example, gets red kTag[2] and green 57, so a drawn pixel tells which frame
    // and which column of it was copied.
    QImage coded(403, 20, QImage::Format_RGB32);
    for (int x = 0; x < 403; ++x)
      for (int y = 0; y < 20; ++y) coded.setPixel(x, y, x >= 400 ? kUnused : qRgb(kTag[x / 100], x % 100, 0x40));
    EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/Coded.bmp", coded));
    QImage flat(240, 24, QImage::Format_RGB32);
    for (int x = 0; x < 240; ++x)
      for (int y = 0; y < 24; ++y) flat.setPixel(x, y, FlatColour(x / 60));
    EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/Flat.bmp", flat));
    SetProgramFolderForTest(dir + "/");
    return dir;
  }();
  return folder;
}

std::string Fixture(const char* name) { return SkinFolder() + "/Skins/Test/" + name; }

// Drops the alpha byte, which can differ between image formats and would make equal colours
// compare unequal.
QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
// The box of the pixels that are not the background colour (empty when there are none).
QRect InkBox(const QImage& img, QRgb background) {
  // The null rectangle adds nothing to a union, so the first differing pixel becomes the whole
  // box.
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Rgb(img.pixel(x, y)) != Rgb(background)) box |= QRect(x, y, 1, 1);
  return box;
}
int CountNear(const QImage& img, QRgb color, int tolerance = 12) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += Near(img.pixel(x, y), color, tolerance);
  return n;
}
// A COLORREF keeps red in its low byte and a QRgb keeps blue there, so the two cannot be compared
// directly: 0xFCEAD2 is red 0xD2, green 0xEA, blue 0xFC.
QRgb FromColorref(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Buttons test the cursor's position when they paint, so a cursor left over one by an earlier step
// would give it the hover face.
void CursorAway() { SetCursorPos(5000, 5000); }

// Qt drops a move to the point it last saw the pointer at; step beside it first.
void MoveTo(CWnd& top, QPoint p) {
  QTest::mouseMove(top.GetWidget(), p + QPoint(1, 1));
  QTest::mouseMove(top.GetWidget(), p);
  Pump();
}

// Compares the whole wParam, id and notification code together, so that other notifications from
// the same button are not counted.
int Clicks(const CSpyWnd& parent, UINT id) {
  int n = 0;
  for (const Logged& e : parent.log)
    if (e.message == WM_COMMAND && e.wParam == MAKEWPARAM(id, BN_CLICKED)) ++n;
  return n;
}

// A big bold caption font so that caption colours show as whole pixels.
void BigFont(CFont& font) {
  // Lets go of a font the object may already hold before it takes a new one; the negative height
  // asks for a character height of 16 pixels.
  font.DeleteObject();
  font.CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
}

// ---- CSkinButton ------------------------------------------------------------------------------

class SkinButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed for its side effect: strips are found through the program folder it sets.
    SkinFolder();
    CursorAway();
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 160)));
    Pump();
  }
  void TearDown() override {
    // Capture and cursor belong to the whole program, so a test that ends in a hover has to give
    // both back before the next one starts.
    ReleaseCapture();
    CursorAway();
  }
  // A button at (20, 20) of the given size.
  void Make(CSkinButton& b, const char* strip, BOOL keepWidth, const char* text, DWORD type = BS_PUSHBUTTON,
            int width = 100, int height = 50) {
    // The strip is loaded before the window exists because creation sizes the button from it:
    // whatever height is asked for, the flat strip makes it 24 and the coded strip 20.
    b.LoadStrip(strip, keepWidth);
    ASSERT_TRUE(b.Create(text, WS_CHILD | WS_VISIBLE | type, CRect(CPoint(20, 20), CSize(width, height)), &parent, 501));
    Pump();
  }
  // Draws the button and identifies the frame by the red value at (2, 2), a corner the caption
  // does not reach; both strips tag their frames in red. The result is -1 when no tag matches, so
  // a wrong picture fails against every expected face.
  int FaceOf(CSkinButton& b) {
    QImage img = RenderToImage(&b);
    int red = qRed(img.pixel(2, 2));
    for (int n = 0; n < 4; ++n)
      if (red == kTag[n]) return n;
    return -1;
  }
  CSpyWnd parent;
};

TEST_F(SkinButtonTest, StripOf403PixelsGivesHundredPixelFramesDrawnByTheEightTwelveRule) {
  CSkinButton b;
  Make(b, kCodedStrip, TRUE, "");
  // Keep-width: the window keeps its width and takes the strip's height.
  EXPECT_EQ(ChildRect(parent, b), CRect(20, 20, 120, 40));
  // The first 8 and the last 88 columns of a frame keep their places and the gap is filled by
  // columns 8 to 11. At width 250 target columns 8 to 161 repeat those four and 162 shows column
  // 12. At 100 the frame is copied unchanged. At 40 there is no gap: from target column 8 on the
  // right end is shown, starting with column 68.
  for (int width : {40, 100, 250}) {
    SCOPED_TRACE(width);
    b.SetWindowPos(nullptr, 0, 0, width, 20, SWP_NOMOVE | SWP_NOZORDER);
    QImage img = RenderToImage(&b);
    ASSERT_EQ(img.width(), width);
    for (int x = 0; x < width; ++x) {
      // First 8 columns kept, columns from 12 on kept at the right end, 8..11 repeated between.
      int expected = x < 8 ? x : x >= width - 88 ? x - (width - 100) : 8 + (x - 8) % 4;
      QRgb p = img.pixel(x, 10);
      ASSERT_EQ(qRed(p), kTag[0]) << x;
      ASSERT_EQ(qGreen(p), expected) << x;
    }
  }
  for (int n = 0; n < 4; ++n) EXPECT_EQ(b.m_frame[n].GetWidth(), 100);

  CSkinButton one;
  one.LoadStrip(kCodedStrip, FALSE);
  ASSERT_TRUE(one.Create("", WS_CHILD | WS_VISIBLE, CRect(200, 10, 380, 80), &parent, 502));
  EXPECT_EQ(ChildRect(parent, one), CRect(200, 10, 300, 30));  // one frame's size
  // The three columns past the last whole frame never show, in any state.
  for (int state = 0; state < 3; ++state) {
    // The press is not undone before the next pass, so the third state is disabled on top of
    // pressed.
    if (state == 1) one.SendMessage(BM_SETSTATE, TRUE);
    if (state == 2) one.EnableWindow(FALSE);
    QImage img = RenderToImage(&one);
    for (int x = 0; x < img.width(); ++x) ASSERT_NE(img.pixel(x, 5), kUnused);
  }

  // With no strip there is nothing to size from, so the button keeps the 80 x 30 it was created
  // with.
  CSkinButton missing;
  missing.LoadStrip("Skins\\Test\\Missing.bmp", FALSE);
  ASSERT_TRUE(missing.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 100, 90, 130), &parent, 503));
  EXPECT_EQ(ChildRect(parent, missing), CRect(10, 100, 90, 130));
}

TEST_F(SkinButtonTest, FacesFollowTheStatesOfPushAndToggleButtons) {
  // The faces are 0 normal, 1 pressed or checked, 2 hover and 3 disabled. Disabled wins over
  // checked, focus alone leaves the normal face, and the unchecked toggle is given the hover flag
  // on purpose, because a toggle shows its check state and not the hover.
  struct Case {
    const char* name;
    DWORD type;
    std::function<void(CSkinButton&)> set;
    int face;
  } cases[] = {
      {"push normal", BS_PUSHBUTTON, [](CSkinButton&) {}, 0},
      {"push pressed", BS_PUSHBUTTON, [](CSkinButton& b) { b.SendMessage(BM_SETSTATE, TRUE); }, 1},
      {"push hover flag", BS_PUSHBUTTON, [](CSkinButton& b) { b.m_bHover = TRUE; }, 2},
      {"push cursor inside", BS_PUSHBUTTON,
       [](CSkinButton& b) {
         // Only the cursor is moved and no messages are pumped, so the hover face has to come from
         // the cursor test made while painting.
         CPoint p(5, 5);
         b.ClientToScreen(&p);
         SetCursorPos(p.x, p.y);
       },
       2},
      {"push disabled", BS_PUSHBUTTON, [](CSkinButton& b) { b.EnableWindow(FALSE); }, 3},
      {"push focused", BS_PUSHBUTTON, [](CSkinButton& b) { b.SetFocus(); }, 0},
      {"toggle unchecked", BS_AUTOCHECKBOX, [](CSkinButton& b) { b.m_bHover = TRUE; }, 0},
      {"toggle checked", BS_CHECKBOX, [](CSkinButton& b) { b.SetCheck(1); }, 1},
      {"toggle checked disabled", BS_AUTO3STATE,
       [](CSkinButton& b) {
         b.SetCheck(1);
         b.EnableWindow(FALSE);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorAway();
    CSkinButton b;
    Make(b, kFlatStrip, TRUE, "", c.type);
    c.set(b);
    b.Invalidate(FALSE);
    EXPECT_EQ(FaceOf(b), c.face);
  }
}

TEST_F(SkinButtonTest, PressedCaptionMovesAndDisabledCaptionIsDrawnTwiceInGrey) {
  CSkinButton b;
  BigFont(b.m_font);
  Make(b, kFlatStrip, TRUE, "HH", BS_PUSHBUTTON, 160);
  EXPECT_EQ(b.SetTextColor(RGB(0, 0, 255)), 0xFFFFFFu);
  b.Invalidate(FALSE);
  QImage normal = RenderToImage(&b);
  QRect at = InkBox(normal, FlatColour(0));
  ASSERT_FALSE(at.isEmpty());
  EXPECT_GT(CountNear(normal, qRgb(0, 0, 255)), 10);
  b.SendMessage(BM_SETSTATE, TRUE);
  QImage pressed = RenderToImage(&b);
  EXPECT_EQ(InkBox(pressed, FlatColour(1)), at.translated(1, 1));
  b.SendMessage(BM_SETSTATE, FALSE);
  b.EnableWindow(FALSE);
  QImage disabled = RenderToImage(&b);
  // Two copies one pixel apart cover the first box plus one more column on the right and one more
  // row below.
  EXPECT_EQ(InkBox(disabled, FlatColour(3)), at.adjusted(0, 0, 1, 1));
  EXPECT_GT(CountNear(disabled, FromColorref(GetSysColor(COLOR_GRAYTEXT)), 4), 3);
  EXPECT_GT(CountNear(disabled, qRgb(0xC0, 0xC0, 0xC0), 4), 10);
  EXPECT_EQ(CountNear(disabled, qRgb(0, 0, 255)), 0);
}

TEST_F(SkinButtonTest, IconButtonCentresIconAndCaptionTogether) {
  QImage square(32, 32, QImage::Format_ARGB32_Premultiplied);
  square.fill(qRgb(0, 200, 0));
  HICON icon = CreateIconFromImage(square);
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, "", BS_PUSHBUTTON | BS_ICON, 100, 50);
  // The type bits are replaced by BS_OWNERDRAW while BS_ICON, which lies outside the type mask,
  // survives.
  EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_TRUE(b.GetStyle() & BS_ICON);
  b.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  EXPECT_EQ(reinterpret_cast<HICON>(b.SendMessage(BM_GETIMAGE, IMAGE_ICON)), icon);
  // The left edge comes from (100 - 32) / 2 = 34. Vertically (24 - 32) / 2 = -4, so four rows are
  // lost at each end.
  QImage img = RenderToImage(&b);
  // No caption: the 32-pixel icon is centred in the 100 x 24 face, clipped at top and bottom.
  EXPECT_EQ(InkBox(img, FlatColour(0)), QRect(34, 0, 32, 24));
  DestroyIcon(icon);
}

TEST_F(SkinButtonTest, MouseHoverCapturesAndAClickInsideSendsOneNotification) {
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, "OK");
  MoveTo(parent, QPoint(60, 30));
  EXPECT_TRUE(b.m_bHover);
  // The capture taken on entry is what lets the button hear of moves outside it and end the hover.
  EXPECT_EQ(CWnd::GetCapture(), &b);
  EXPECT_EQ(FaceOf(b), 2);
  MoveTo(parent, QPoint(300, 100));
  EXPECT_FALSE(b.m_bHover);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(FaceOf(b), 0);

  // Press, drag out: hover face; release outside: normal, no click.
  MoveTo(parent, QPoint(60, 30));
  QTest::mousePress(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
  Pump();
  EXPECT_EQ(FaceOf(b), 1);
  QTest::mouseMove(parent.GetWidget(), QPoint(300, 100));
  Pump();
  EXPECT_EQ(FaceOf(b), 2);
  QTest::mouseRelease(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
  Pump();
  EXPECT_EQ(FaceOf(b), 0);
  EXPECT_FALSE(b.m_bHover);
  EXPECT_EQ(Clicks(parent, 501), 0);

  // Press and release inside: one click; the button keeps the capture for its hover look.
  MoveTo(parent, QPoint(60, 30));
  QTest::mouseClick(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
  Pump();
  EXPECT_EQ(Clicks(parent, 501), 1);
  EXPECT_EQ(CWnd::GetCapture(), &b);
  EXPECT_FALSE(b.m_bMouseDown);
  EXPECT_EQ(FaceOf(b), 2);
}

TEST_F(SkinButtonTest, LosingTheCaptureOrBeingHiddenEndsTheHover) {
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, "OK");
  MoveTo(parent, QPoint(60, 30));
  ASSERT_TRUE(b.m_bHover);
  // Giving the capture to another window must end the hover at once, since the button would no
  // longer hear the mouse leave.
  parent.SetCapture();
  EXPECT_FALSE(b.m_bHover);
  ReleaseCapture();

  MoveTo(parent, QPoint(61, 31));
  ASSERT_TRUE(b.m_bHover);
  b.ShowWindow(SW_HIDE);
  EXPECT_FALSE(b.m_bHover);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Shown again under the cursor: the paint's cursor test gives the hover face, no capture.
  b.ShowWindow(SW_SHOW);
  EXPECT_EQ(FaceOf(b), 2);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  CursorAway();
  b.Invalidate(FALSE);
  EXPECT_EQ(FaceOf(b), 0);
}

TEST_F(SkinButtonTest, ToggleFlipsBeforeTheParentHearsOfTheClick) {
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, "Mic", BS_AUTOCHECKBOX);
  ASSERT_TRUE(b.m_bToggle);
  std::vector<int> seen;
  // The check state is read inside the handler, so the list shows what a parent sees when the
  // notification arrives. Returning false lets the message go on as usual.
  parent.onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT*) {
    if (m == WM_COMMAND && w == MAKEWPARAM(501, BN_CLICKED)) seen.push_back(b.GetCheck());
    return false;
  };
  MoveTo(parent, QPoint(60, 30));
  QTest::mouseClick(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
  Pump();
  QTest::mouseClick(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
  Pump();
  // Space on the focused button clicks it too.
  b.SetFocus();
  b.PostMessage(WM_KEYDOWN, VK_SPACE, 0);
  b.PostMessage(WM_KEYUP, VK_SPACE, 0);
  Pump();
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));

  // The third state is refused and leaves the check at 1, even though the message returns 0 in
  // both cases.
  EXPECT_EQ(b.SendMessage(BM_SETCHECK, BST_INDETERMINATE), 0);
  EXPECT_EQ(b.GetCheck(), 1);
  EXPECT_EQ(b.SendMessage(BM_SETCHECK, 0), 0);
  EXPECT_EQ(b.GetCheck(), 0);
  // A later style change must not take BS_OWNERDRAW away, or the skin would no longer be drawn.
  b.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST_F(SkinButtonTest, ToggleFaceRightOfItsFrameShowsTheParentsBackground) {
  CBrush back(RGB(0x12, 0x34, 0x56));
  // Answers the button's request for a background brush; true means that *r is the reply and
  // nothing else handles the message.
  parent.onMessage = [&](UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_CTLCOLORSTATIC) return false;
    *r = reinterpret_cast<LRESULT>(back.m_hObject);
    return true;
  };
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, "", BS_AUTOCHECKBOX, 150);
  QImage img = RenderToImage(&b);
  EXPECT_EQ(Rgb(img.pixel(30, 12)), Rgb(FlatColour(0)));  // the frame keeps its own width (60)
  EXPECT_EQ(Rgb(img.pixel(100, 12)), Rgb(qRgb(0x12, 0x34, 0x56)));
}

// BS_AUTO3STATE counts as a toggle and plain BS_3STATE does not. The type is lost from the window
// style once the button is owner-drawn, so m_bToggle has to remember it.
TEST_F(SkinButtonTest, OnlyCheckBoxTypesAreToggles) {
  struct Case {
    DWORD type;
    bool toggle;
  } cases[] = {{BS_PUSHBUTTON, false}, {BS_DEFPUSHBUTTON, false}, {BS_CHECKBOX, true},  {BS_AUTOCHECKBOX, true},
               {BS_3STATE, false},     {BS_AUTO3STATE, true},     {BS_GROUPBOX, false}, {BS_OWNERDRAW, false},
               {BS_PUSHBOX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CSkinButton b;
    Make(b, kFlatStrip, TRUE, "x", c.type);
    EXPECT_EQ(b.m_bToggle != FALSE, c.toggle);
    EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    if (!c.toggle) {
      b.SendMessage(BM_CLICK);
      EXPECT_EQ(b.GetCheck(), 0);
      EXPECT_FALSE(b.m_bChecked);
    }
  }
}

TEST_F(SkinButtonTest, ClippedCaptionShowsTheWholeTextAsATooltipAfterTheDelay) {
  const char* caption = "A caption far too long for its button";
  CSkinButton b;
  Make(b, kFlatStrip, TRUE, caption, BS_PUSHBUTTON, 80);
  // Whether the caption fits is worked out while drawing, so the button must be drawn before the
  // flag is read, here and after the resize.
  RenderToImage(&b);
  ASSERT_TRUE(b.m_bTextClipped);
  MoveTo(parent, QPoint(50, 30));
  ASSERT_NE(GetApplicationToolTip(), nullptr);
  // The delay is 500 milliseconds: nothing shows after 499 and the text appears with one more.
  Advance(499);
  EXPECT_EQ(GetApplicationToolTip()->GetShownText(), CString(""));
  Advance(1);
  EXPECT_EQ(GetApplicationToolTip()->GetShownText(), CString(caption));

  MoveTo(parent, QPoint(300, 120));
  EXPECT_EQ(GetApplicationToolTip()->GetShownText(), CString(""));
  b.SetWindowPos(nullptr, 0, 0, 370, 24, SWP_NOMOVE | SWP_NOZORDER);
  RenderToImage(&b);
  EXPECT_FALSE(b.m_bTextClipped);
  MoveTo(parent, QPoint(50, 30));
  Advance(2000);
  EXPECT_EQ(GetApplicationToolTip()->GetShownText(), CString(""));
}

// ---- CCommonButton in a skinned dialog --------------------------------------------------------

constexpr UINT kCommonTemplate = 3801;

// A skinned dialog with its two template buttons turned into common buttons. destroyOnOk makes the
// OK handler destroy the window while the click is still being handled, and deleteSelf is set only
// for an instance made with new.
class CCommonDialog : public CSkinDialog {
 public:
  CCommonDialog() : CSkinDialog(kCommonTemplate, "CCommonDialog", nullptr) {}
  BOOL OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    return TRUE;
  }
  // Does not call the base, so OK only sets the flag unless destroyOnOk is set.
  void OnOK() override {
    ok = true;
    if (destroyOnOk) DestroyWindow();
  }
  void PostNcDestroy() override {
    // PostNcDestroy is the last call a window object gets, which makes it the place where it can
    // delete itself; a dialog on the stack must leave deleteSelf false.
    if (deleteSelf) delete this;
  }
  CCommonButton m_ok, m_cancel;
  bool ok = false, destroyOnOk = false, deleteSelf = false;
};

class CommonButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    CursorAway();
    RegisterDialogTemplate(DialogTemplate{kCommonTemplate, 0, 0, 180, 90, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                          "Common", nullptr, 0,
                                          {{"Button", IDOK, "OK", 20, 50, 60, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
                                           {"Button", IDCANCEL, "Cancel", 100, 50, 60, 14, WS_VISIBLE | WS_TABSTOP}}});
  }
  void TearDown() override { ReleaseCapture(); }
};

TEST_F(CommonButtonTest, LoadsTheCommonStripKeepsItsWidthAndEnterGivesOk) {
  CCommonDialog dlg;
  ASSERT_TRUE(dlg.Create(kCommonTemplate));
  dlg.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_FALSE(dlg.m_ok.m_frame[0].IsEmpty());
  CRect r = ChildRect(dlg, dlg.m_ok);
  // The width stays the template's 60 dialog units; only the height, 14 units there, is replaced
  // by the strip's.
  EXPECT_EQ(r.Width(), DialogUnitsToPixelsX(60));
  EXPECT_EQ(r.Height(), dlg.m_ok.m_frame[0].GetHeight());
  EXPECT_EQ(dlg.m_ok.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  dlg.m_cancel.SetFocus();
  // The focus is on Cancel and still Enter is expected to reach OnOK, so a focused common button
  // must not claim Enter for itself.
  dlg.m_cancel.PostMessage(WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_TRUE(dlg.ok);
  dlg.DestroyWindow();
}

TEST_F(CommonButtonTest, AnOkHandlerMayDestroyTheDialogDuringTheClick) {
  auto* dlg = new CCommonDialog;
  dlg->destroyOnOk = dlg->deleteSelf = true;
  ASSERT_TRUE(dlg->Create(kCommonTemplate));
  dlg->SetWindowPos(nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  Pump();
  // Kept because dlg is a dangling pointer once the click is over; afterwards only the handle may
  // be asked about.
  HWND h = dlg->m_hWnd;
  CRect r, wr;
  dlg->m_ok.GetWindowRect(&r);
  dlg->GetWindowRect(&wr);
  QPoint p(r.CenterPoint().x - wr.left, r.CenterPoint().y - wr.top);  // in the dialog's widget
  MoveTo(*dlg, p);
  QTest::mouseClick(dlg->GetWidget(), Qt::LeftButton, Qt::NoModifier, p);
  Pump();
  EXPECT_FALSE(IsWindow(h));  // and the button touched nothing of the deleted dialog
  if (IsWindow(h)) CWnd::FromHandle(h)->DestroyWindow();
}

// ---- CFlatIconButton ------------------------------------------------------------------------

constexpr UINT kFlatTemplate = 3802;
constexpr int kEditId = 601, kFlatId = 602, kLastId = 603;

// Hosts the flat button between an edit box and a last button, and notes the id of each control
// that reports a click. The handlers for OK and Cancel are empty so that Enter or Escape in a test
// cannot end the dialog.
class CFlatDialog : public CDialog {
 public:
  CFlatDialog() : CDialog(kFlatTemplate) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    flat.SubclassDlgItem(kFlatId, this);
    // The screen-broadcast dialog's settings.
    RegisterSkinResources();
    flat.SetCursorResource(IDC_HAND_CURSOR, FALSE);
    // Even indices are backgrounds and odd ones captions. With all three backgrounds alike, the
    // white caption at index 1 is all that sets the hover apart.
    for (int i : {0, 2, 4}) flat.SetColor(i, 0xE2E2E2, FALSE);
    flat.SetColor(1, 0xFFFFFF, FALSE);
    flat.SetColor(3, 0x000000, FALSE);
    flat.SetColor(5, 0x000000, FALSE);
    // With this setting a press moves the caption by (1, 1), which the tests below count on.
    flat.SetPushOffset(0, FALSE);
    return TRUE;
  }
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(w)) == BN_CLICKED) clicks.push_back(LOWORD(static_cast<DWORD>(w)));
    return CDialog::WindowProc(m, w, l);
  }
  void OnOK() override {}
  void OnCancel() override {}
  CFlatIconButton flat;
  std::vector<UINT> clicks;
};

class FlatButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CursorAway();
    RegisterDialogTemplate(DialogTemplate{kFlatTemplate, 0, 0, 200, 80, WS_POPUP, 0, "Flat", nullptr, 0,
                                          {{"Edit", kEditId, "", 10, 10, 60, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
                                           {"Button", kFlatId, "Fit", 80, 10, 60, 20, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
                                           {"Button", kLastId, "Last", 150, 10, 40, 14, WS_VISIBLE | WS_TABSTOP}}});
    ASSERT_TRUE(dlg.Create(kFlatTemplate));
    dlg.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    BigFont(font);
    dlg.flat.SetFont(&font, FALSE);
    Pump();
  }
  void TearDown() override {
    ReleaseCapture();
    dlg.DestroyWindow();
  }
  QPoint FlatCentre() {
    CRect r = ChildRect(dlg, dlg.flat);
    return QPoint(r.CenterPoint().x, r.CenterPoint().y);
  }
  // Declared before dlg, so it is destroyed after it: the button uses this font as long as its
  // window lives.
  CFont font;
  CFlatDialog dlg;
};

TEST_F(FlatButtonTest, HoverWhitensTheCaptionOnTheSameBackgroundAndPressingMovesIt) {
  const QRgb grey = qRgb(0xE2, 0xE2, 0xE2);
  QImage normal = RenderToImage(&dlg.flat);
  EXPECT_EQ(Rgb(normal.pixel(1, 1)), Rgb(grey));
  EXPECT_GT(CountNear(normal, qRgb(0, 0, 0), 4), 10);
  QRect at = InkBox(normal, grey);
  MoveTo(dlg, FlatCentre());
  ASSERT_TRUE(dlg.flat.m_bHover);
  QImage hover = RenderToImage(&dlg.flat);
  EXPECT_EQ(Rgb(hover.pixel(1, 1)), Rgb(grey));
  // No black pixel may remain: the caption is white now, and white still differs from the grey, so
  // the ink box can be compared.
  EXPECT_EQ(CountNear(hover, qRgb(0, 0, 0), 4), 0);
  EXPECT_EQ(InkBox(hover, grey), at);
  dlg.flat.SendMessage(BM_SETSTATE, TRUE);
  EXPECT_EQ(InkBox(RenderToImage(&dlg.flat), grey), at.translated(1, 1));
  dlg.flat.SendMessage(BM_SETSTATE, FALSE);
  // Leaving ends the hover look.
  MoveTo(dlg, QPoint(5, 70));
  EXPECT_FALSE(dlg.flat.m_bHover);
}

TEST_F(FlatButtonTest, APressElsewhereDraggedOntoTheButtonDoesNotHover) {
  CPoint inside(5, 5);
  // MK_LBUTTON without an earlier press on this button means the press began elsewhere. The
  // messages are sent directly, so no pointer has to be moved.
  dlg.flat.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  EXPECT_FALSE(dlg.flat.m_bHover);
  dlg.flat.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
  EXPECT_TRUE(dlg.flat.m_bHover);
}

TEST_F(FlatButtonTest, SettersRefuseBadArgumentsAndSystemColoursComeBack) {
  COLORREF before[6];
  std::copy(std::begin(dlg.flat.m_colors), std::end(dlg.flat.m_colors), before);
  // The setters answer 0 on success and their own code on failure: 6 for the offset, 3 for a
  // colour and 1 for the cursor. A refused offset or colour changes nothing.
  EXPECT_EQ(dlg.flat.SetPushOffset(7), 6u);
  EXPECT_EQ(dlg.flat.m_ptPushOffset, CPoint(1, 1));
  EXPECT_EQ(dlg.flat.SetColor(6, 0x123456), 3u);
  EXPECT_EQ(dlg.flat.SetColor(0x106, 0x123456), 3u);  // only the low byte counts
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), dlg.flat.m_colors));
  EXPECT_EQ(dlg.flat.SetPushOffset(1), 0u);
  EXPECT_EQ(dlg.flat.m_ptPushOffset, CPoint(0, 2));
  dlg.flat.SendMessage(WM_SYSCOLORCHANGE);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(dlg.flat.m_colors[i], GetSysColor(i % 2 ? COLOR_BTNTEXT : COLOR_BTNFACE)) << i;
  // An unknown cursor id is an error that also leaves the button without a cursor; 0 asks for no
  // cursor and succeeds.
  EXPECT_EQ(dlg.flat.SetCursorResource(4242), 1u);
  EXPECT_EQ(dlg.flat.m_hCursor, nullptr);
  EXPECT_EQ(dlg.flat.SetCursorResource(0), 0u);
}

// The second press of a quick pair arrives as a double-click message, not as a press; a button
// that ignored it would report one click and seem to miss the other.
TEST_F(FlatButtonTest, ADoubleClickIsTwoClicks) {
  MoveTo(dlg, FlatCentre());
  CRect r;
  dlg.flat.GetClientRect(&r);
  QPoint local(r.CenterPoint().x, r.CenterPoint().y);
  // A click, then the second press of the double click.
  QTest::mouseClick(dlg.flat.GetWidget(), Qt::LeftButton, Qt::NoModifier, local);
  QTest::mouseDClick(dlg.flat.GetWidget(), Qt::LeftButton, Qt::NoModifier, local);
  QTest::mouseRelease(dlg.flat.GetWidget(), Qt::LeftButton, Qt::NoModifier, local);
  Pump();
  EXPECT_EQ(std::count(dlg.clicks.begin(), dlg.clicks.end(), static_cast<UINT>(kFlatId)), 2);
  EXPECT_EQ(CWnd::GetFocus(), &dlg.flat);  // a click takes the focus
}

TEST_F(FlatButtonTest, TabbingOntoItMakesItTheDefaultAndEnterClicksIt) {
  CWnd* edit = dlg.GetDlgItem(kEditId);
  edit->SetFocus();
  EXPECT_FALSE(dlg.flat.m_bDefault);
  edit->PostMessage(WM_KEYDOWN, VK_TAB, 0);
  Pump();
  ASSERT_EQ(CWnd::GetFocus(), &dlg.flat);
  EXPECT_TRUE(dlg.flat.m_bDefault);
  // BS_OWNERDRAW takes the place of the default-button type in the style, so the button has to
  // report its default state through WM_GETDLGCODE and m_bDefault.
  EXPECT_TRUE(dlg.flat.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(dlg.flat.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  dlg.flat.PostMessage(WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(dlg.clicks, std::vector<UINT>{static_cast<UINT>(kFlatId)});
  // Disabling it hands the focus on.
  dlg.flat.EnableWindow(FALSE);
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kLastId));
}

TEST_F(FlatButtonTest, ShowsTheHandCursor) {
  ASSERT_NE(dlg.flat.m_hCursor, nullptr);
  EXPECT_EQ(dlg.flat.m_hCursor->shape, static_cast<int>(Qt::PointingHandCursor));
  EXPECT_TRUE(dlg.flat.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(dlg.flat.m_hWnd), HTCLIENT));
  EXPECT_EQ(GetCursor(), dlg.flat.m_hCursor);
}

// ---- CFileBitmapButton and CHoverBitmapButton ----------------------------------------------

// A 10 x 10 picture: a black ring (transparent) around a solid colour.
std::string Picture(const char* name, QRgb centre) {
  // The coloured middle covers pixels 2 to 7 both ways. Stretched from 10 to 40 pixels, it covers
  // 8 to 31, so (20, 20) hits the colour and (2, 2) the clear ring.
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(qRgb(0, 0, 0));
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 8; ++x) img.setPixel(x, y, centre);
  std::string rel = std::string("Skins\\Test\\") + name;
  EXPECT_TRUE(WriteBmpFile(Fixture(name), img));
  return rel;
}

// A memory bitmap to draw on without a window. It is filled with RGB(1, 2, 3), a colour no picture
// here uses, so a pixel that still has it was not drawn.
struct Canvas {
  CDC dc;
  CBitmap bmp;
  Canvas(int w, int h) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, w, h, RGB(1, 2, 3));
  }
  QRgb At(int x, int y) { return Rgb(bmp.Image()->pixel(x, y)); }
};

void Draw(CButton& b, Canvas& canvas, UINT state, int size = 40) {
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  dis.itemState = state;
  dis.hDC = canvas.dc.GetSafeHdc();
  dis.rcItem = CRect(0, 0, size, size);
  b.DrawItem(&dis);
}

class BitmapButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    CursorAway();
    normal = Picture("normal.bmp", qRgb(200, 0, 0));
    pressed = Picture("pressed.bmp", qRgb(0, 200, 0));
    focus = Picture("focus.bmp", qRgb(0, 0, 200));
    disabled = Picture("disabled.bmp", qRgb(200, 200, 0));
    QImage coded(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) coded.setPixel(x, y, qRgb(x, y, 0x55));
    background.Attach(CreateBitmapFromImage(coded));
  }
  std::string normal, pressed, focus, disabled;
  CBitmap background;
};

TEST_F(BitmapButtonTest, FileButtonLaysThePictureOfTheStateOverItsShareOfTheBackground) {
  CFileBitmapButton b;
  b.LoadBitmaps(normal.c_str(), pressed.c_str(), focus.c_str(), disabled.c_str());
  EXPECT_TRUE(b.SetBackground(background, 30, 20));
  EXPECT_FALSE(b.SetBackground(nullptr, 0, 0));
  // Sets the background again after the refused call, so that the cases do not depend on what that
  // call left.
  b.SetBackground(background, 30, 20);
  // Disabled beats pressed, and pressed beats focus.
  struct Case {
    UINT state;
    QRgb centre;
  } cases[] = {{0, qRgb(200, 0, 0)},
               {ODS_SELECTED, qRgb(0, 200, 0)},
               {ODS_FOCUS, qRgb(0, 0, 200)},
               {ODS_SELECTED | ODS_FOCUS, qRgb(0, 200, 0)},
               {ODS_DISABLED | ODS_SELECTED, qRgb(200, 200, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Canvas canvas(40, 40);
    Draw(b, canvas, c.state);
    EXPECT_EQ(canvas.At(20, 20), Rgb(c.centre));  // the 10-pixel picture stretched to 40
    EXPECT_EQ(canvas.At(2, 3), Rgb(qRgb(32, 23, 0x55)));  // black shows the background at (30, 20)
    EXPECT_EQ(canvas.At(39, 39), Rgb(qRgb(69, 59, 0x55)));
  }
  // Without a disabled picture only the background shows; without a focus picture the normal one.
  b.LoadBitmaps(normal.c_str(), pressed.c_str(), nullptr, nullptr);
  Canvas off(40, 40);
  Draw(b, off, ODS_DISABLED);
  EXPECT_EQ(off.At(20, 20), Rgb(qRgb(50, 40, 0x55)));
  Canvas focused(40, 40);
  Draw(b, focused, ODS_FOCUS);
  EXPECT_EQ(focused.At(20, 20), Rgb(qRgb(200, 0, 0)));
  // A background smaller than the button gives only what it holds.
  b.SetBackground(background, 180, 90);
  Canvas edge(40, 40);
  Draw(b, edge, ODS_DISABLED);
  // From (180, 90) the 200 x 100 background has 20 columns and 10 rows left: (19, 9) is its last
  // point, and (25, 25) keeps the canvas colour.
  EXPECT_EQ(edge.At(19, 9), Rgb(qRgb(199, 99, 0x55)));
  EXPECT_EQ(edge.At(25, 25), Rgb(qRgb(1, 2, 3)));
}

TEST_F(BitmapButtonTest, FileButtonWithoutNormalOrPressedPictureDrawsNothing) {
  // Each pass leaves out one of the two required pictures. The normal state is drawn both times,
  // so a missing pressed picture stops even a drawing that would not use it, background included.
  for (int missing = 0; missing < 2; ++missing) {
    CFileBitmapButton b;
    b.LoadBitmaps(missing == 0 ? "Skins\\Test\\none.bmp" : normal.c_str(),
                  missing == 1 ? "Skins\\Test\\none.bmp" : pressed.c_str(), focus.c_str());
    b.SetBackground(background, 0, 0);
    Canvas canvas(40, 40);
    Draw(b, canvas, 0);
    EXPECT_EQ(canvas.At(20, 20), Rgb(qRgb(1, 2, 3)));
    EXPECT_EQ(canvas.At(2, 2), Rgb(qRgb(1, 2, 3)));
  }
}

TEST_F(BitmapButtonTest, RestingTheMouseOnAFileButtonGivesItTheFocusItKeepsAfterLeaving) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 120)));
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "Button", "x", WS_CHILD | WS_VISIBLE, CRect(150, 80, 190, 110), &parent, 702));
  other.SetFocus();
  CFileBitmapButton b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(20, 20, 60, 60), &parent, 701));
  b.LoadBitmaps(normal.c_str(), pressed.c_str(), focus.c_str());
  b.SetBackground(background, 20, 20);
  Pump();
  MoveTo(parent, QPoint(40, 40));
  EXPECT_TRUE(b.m_bTracking);
  EXPECT_NE(CWnd::GetFocus(), &b);
  // The move itself only starts the tracking; the focus follows when the clock advances, by one
  // millisecond here.
  Advance(1);
  EXPECT_EQ(CWnd::GetFocus(), &b);
  EXPECT_EQ(Rgb(RenderToImage(&b).pixel(20, 20)), Rgb(qRgb(0, 0, 200)));
  MoveTo(parent, QPoint(120, 100));
  Pump();
  EXPECT_FALSE(b.m_bTracking);
  EXPECT_EQ(CWnd::GetFocus(), &b);
  EXPECT_EQ(Rgb(RenderToImage(&b).pixel(20, 20)), Rgb(qRgb(0, 0, 200)));
}

// Its face is the same in every state (the focus adds only its mark, see FocusMark below).
TEST_F(BitmapButtonTest, HoverButtonLooksTheSameInEveryStateAndShowsTheHand) {
  CHoverBitmapButton b;
  EXPECT_EQ(b.LoadBitmap(normal.c_str()), 1);
  std::vector<QRgb> faces;
  for (UINT state : {0u, static_cast<UINT>(ODS_SELECTED), static_cast<UINT>(ODS_FOCUS), static_cast<UINT>(ODS_DISABLED)}) {
    Canvas canvas(40, 40);
    Draw(b, canvas, state);
    // The clear ring shows a fixed fill colour, given as a COLORREF, so red is its low byte, 0xD2.
    EXPECT_EQ(canvas.At(2, 2), Rgb(FromColorref(0xFCEAD2))) << state;
    faces.push_back(canvas.At(20, 20));
  }
  EXPECT_EQ(faces, std::vector<QRgb>(4, Rgb(qRgb(200, 0, 0))));

  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 100, 100)));
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 50, 50), &parent, 703));
  ASSERT_NE(b.m_hCursor, nullptr);
  EXPECT_EQ(b.m_hCursor->shape, static_cast<int>(Qt::PointingHandCursor));
  EXPECT_TRUE(b.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(b.m_hWnd), HTCLIENT));
  EXPECT_EQ(GetCursor(), b.m_hCursor);
}

// ---- the focus mark --------------------------------------------------------------------------

// Every owner-drawn button of the skinned toolkit shows where the keyboard is: the skin strip's
// push button and check box, the flat button (whose colours may not change with the focus), and
// the bitmap buttons (whose focus picture may be the normal one).
TEST(FocusMark, EveryOwnerDrawnButtonShowsAFocusRectangle) {
  SkinFolder();
  CursorAway();
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 200)));
  const std::string picture = Picture("focus-mark.bmp", qRgb(200, 0, 0));
  CSkinButton push, toggle;
  for (CSkinButton* b : {&push, &toggle}) b->LoadStrip(kFlatStrip, TRUE);
  ASSERT_TRUE(push.Create("确定", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 34), &parent, 801));
  ASSERT_TRUE(toggle.Create("静音", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 40, 120, 64), &parent, 802));
  CFlatIconButton flat;
  ASSERT_TRUE(flat.Create("原始尺寸大小", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(130, 10, 230, 34), &parent, 803));
  // Gives every state the same background and caption, so that colour cannot stand in for the
  // mark.
  for (int i = 0; i < 6; ++i) flat.SetColor(i, i % 2 ? 0x000000 : 0xE2E2E2, FALSE);
  CFileBitmapButton file;
  // One picture for all four states, so the focus drawing differs from the normal one by the mark
  // alone.
  file.LoadBitmaps(picture.c_str(), picture.c_str(), picture.c_str(), picture.c_str());
  CHoverBitmapButton hover;
  hover.LoadBitmap(picture.c_str());
  Pump();
  struct Case {
    const char* name;
    CButton* button;
    QSize size;
    int inset;  // how far inside its edge the mark lies at least
  } cases[] = {{"push", &push, QSize(80, 24), 2},
               {"check box", &toggle, QSize(110, 24), 1},
               {"flat", &flat, QSize(100, 24), 2},
               {"file bitmap", &file, QSize(40, 40), 2},
               {"hover bitmap", &hover, QSize(40, 40), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 0 is drawn without the focus and 1 with it. The file and hover buttons have no window
    // here; DrawItem works from the structure it is given.
    QImage drawn[2];
    for (int focused = 0; focused < 2; ++focused) {
      Canvas canvas(c.size.width(), c.size.height());
      DRAWITEMSTRUCT dis;
      dis.CtlType = ODT_BUTTON;
      dis.itemState = focused ? ODS_FOCUS : 0;
      dis.hDC = canvas.dc.GetSafeHdc();
      dis.rcItem = CRect(0, 0, c.size.width(), c.size.height());
      c.button->DrawItem(&dis);
      drawn[focused] = canvas.bmp.Image()->copy();
    }
    EXPECT_TRUE(AddsAFocusMark(drawn[0], drawn[1], c.inset));
  }
}

// ---- shared pieces --------------------------------------------------------------------------

TEST(SkinShared, ResourcesRegisterOnceAndTheHandCursorLoads) {
  // An earlier test may already have registered the resources, so this result is ignored and only
  // the second call's is checked.
  RegisterSkinResources();
  EXPECT_FALSE(RegisterSkinResources());
  HCURSOR hand = LoadCursor(nullptr, static_cast<int>(IDC_HAND_CURSOR));
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(hand->shape, static_cast<int>(Qt::PointingHandCursor));
}

TEST(SkinShared, UiFontIsOneFontOfTheConfiguredFaceAndHeight) {
  g_TerminalUIFont = FontDescription{"DejaVu Sans", -13, 700, 1};
  CFont* font = GetUIFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetUIFont(), font);
  LOGFONT lf{};
  ASSERT_TRUE(font->GetLogFont(&lf));
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
  EXPECT_EQ(lf.lfHeight, -13);
  EXPECT_EQ(lf.lfWeight, 700);
}

TEST(SkinShared, WorkAreaOverrideIsAnsweredAndMaximisedWindowsFillIt) {
  CRect screen;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0));
  CRect set(0, 0, 1280, 994);
  ASSERT_TRUE(SystemParametersInfo(SPI_SETWORKAREA, 0, &set, 0));
  CRect got;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &got, 0);
  EXPECT_EQ(got, set);
  CSpyWnd top;
  ASSERT_TRUE(top.CreateTop(CRect(10, 10, 200, 100), WS_POPUP | WS_VISIBLE));
  top.ShowWindow(SW_MAXIMIZE);
  CRect wr;
  top.GetWindowRect(&wr);
  EXPECT_EQ(wr, set);
  // A null rectangle removes the override. The setting holds for the whole program, so it must not
  // outlast the test.
  ASSERT_TRUE(SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0));
  SystemParametersInfo(SPI_GETWORKAREA, 0, &got, 0);
  EXPECT_EQ(got, screen);
  top.DestroyWindow();
}

}  // namespace
