// The colour picker button and its palette popup: layout, keys, mouse, messages to the parent,
// the colour dialog and its custom colours, and the button's face.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "colour_picker.h"
#include "colour_picker_popup.h"
#include "paths.h"
#include "ui_test_env.h"
#include "scratch_folder.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// Passed as the child id of the buttons the tests create. The picker messages bring it back in
// lParam, which is what the mouse test compares against.
constexpr UINT kId = 601;
using Popup = CColourPickerPopup;

// COLORREF keeps red in the low byte and QRgb keeps it in the third, so 0x0000FF becomes
// 0xFFFF0000. qRgb also sets alpha to 0xFF, which is why the pixel checks mask both sides with
// 0xFFFFFF.
QRgb Q(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Filters the parent's log by id range and keeps the order of arrival, so a test can compare the
// whole sequence. Tests clear the log after opening the popup, which leaves out whatever the
// opening itself sent.
std::vector<UINT> PickerMessages(const CSpyWnd& parent) {
  std::vector<UINT> out;
  for (const Logged& e : parent.log)
    if (e.message >= WM_PICKER_SELCHANGE && e.message <= WM_PICKER_SELENDCANCEL) out.push_back(e.message);
  return out;
}

class ColourPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser runs once per process, so the tests share one home folder and
    // CONFDESK_HOME is set a single time.
    static std::string home = [] {
      static CScratchFolder scratch{"ui_picker"};  // removed when the program ends
      std::string dir = scratch.Dir();
      setenv("CONFDESK_HOME", dir.c_str(), 1);
      return dir;
    }();
    // Custom colours are kept in the profile, so a file left by an earlier test would change what
    // the colour dialog is offered. Removing a file that does not exist is no error here.
    fs::remove(home + "/" + GetProgramName() + ".profile");
    // A fixed work area makes the popup's placement independent of the real screen.
    CRect work(0, 0, 800, 600);
    SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(parent.CreateTop(CRect(100, 100, 500, 300)));
    Pump();
  }
  // Runs after a failed assertion too. A popup still holding the capture would otherwise be picked
  // up by the next test's GetCapture, and a work area set by one test would move the popups of
  // another.
  void TearDown() override {
    ReleaseCapture();
    SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0);
  }
  // The default rectangle gives a button of 60 by 22. A failed ASSERT in here leaves this helper,
  // not the calling test.
  void Make(CRect r = CRect(20, 20, 80, 42)) {
    ASSERT_TRUE(picker.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, r, &parent, kId));
    Pump();
  }
  // Opens the popup with a real click and finds it as the window that holds the capture. Returns
  // null when nothing has the capture or another kind of window has it. The caller does not own
  // the pointer and must not use it once the popup has closed.
  Popup* Open() {
    QTest::mouseClick(picker.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    Pump();
    return dynamic_cast<Popup*>(CWnd::GetCapture());
  }
  // Packs the centre of a cell, in the popup's client coordinates, the way mouse messages carry a
  // position.
  LPARAM At(Popup* p, int cell) {
    CPoint c = p->GetCellRect(cell).CenterPoint();
    return MAKELPARAM(c.x, c.y);
  }

  // Members are destroyed in reverse order, so the picker goes before the parent window it sits
  // in.
  CSpyWnd parent;
  CColourPickerXP picker;
};

// The setters run before Make, so they have to work without a window. GetColor(TRUE) puts the
// default colour in place of the automatic marker, while GetColor(FALSE) hands back the marker
// itself.
TEST_F(ColourPickerTest, SettersGettersAndAutomatic) {
  EXPECT_EQ(picker.GetColor(), CLR_PICKER_AUTOMATIC);
  picker.SetDefaultColor(0x123456);
  EXPECT_EQ(picker.GetColor(TRUE), 0x123456u);
  EXPECT_EQ(picker.GetColor(FALSE), CLR_PICKER_AUTOMATIC);
  picker.SetColor(0x00FF00);
  EXPECT_EQ(picker.GetColor(TRUE), 0x00FF00u);
  picker.SetText("A");
  EXPECT_STREQ(picker.GetTextKept(), "A  ");
  picker.SetStyle(3);
  EXPECT_EQ(picker.GetStyle(), 3);
  Make();
  // Make asks for BS_PUSHBUTTON, yet the type bits must come out as owner-drawn.
  EXPECT_EQ(picker.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_OWNERDRAW));
}

TEST_F(ColourPickerTest, LayoutWithAndWithoutOptionalCells) {
  struct Case {
    const char* def;
    const char* custom;
  } cases[] = {{"Automatic", "More Colors..."}, {"", "More Colors..."}, {"Automatic", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + "|" + c.custom);
    // A fresh button for each case, so no text or colour carries over. Open() cannot be used
    // because it clicks the fixture's picker.
    CColourPickerXP b;
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, CRect(20, 20, 80, 42), &parent, kId));
    b.SetDefaultText(c.def);
    b.SetCustomText(c.custom);
    QTest::mouseClick(b.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    Pump();
    auto* p = dynamic_cast<Popup*>(CWnd::GetCapture());
    ASSERT_NE(p, nullptr);
    int m = GetSystemMetrics(SM_CXEDGE);
    EXPECT_EQ(p->GetCellRect(0).Width(), 18);
    // Cells 0 to 39 form 8 columns and 5 rows of 18 px: cell 39 ends 90 px below the top of cell
    // 0, and cell 7 ends 144 px right of its left edge.
    EXPECT_EQ(p->GetCellRect(39).bottom - p->GetCellRect(0).top, 5 * 18);
    EXPECT_EQ(p->GetCellRect(7).right - p->GetCellRect(0).left, 8 * 18);
    EXPECT_EQ(p->GetCellRect(Popup::kAutomaticCell).IsRectEmpty(), *c.def == 0);
    EXPECT_EQ(p->GetCellRect(Popup::kCustomCell).IsRectEmpty(), *c.custom == 0);
    // Without the Automatic cell the grid starts directly below the edge margin.
    if (*c.def == 0) EXPECT_EQ(p->GetCellRect(0).top, m);
    if (*c.custom) EXPECT_GE(p->GetCellRect(Popup::kCustomCell).top, p->GetCellRect(39).bottom);
    CRect wr;
    p->GetWindowRect(&wr);
    EXPECT_GE(wr.Width(), 8 * 18 + 2 * m);
    // The popup must be closed before its button goes out of scope at the end of the pass.
    p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
  }
}

TEST_F(ColourPickerTest, StaysOnTheWorkArea) {
  // At the right edge the popup moves left; at the bottom it opens above the button.
  Make(CRect(360, 170, 400, 192));  // screen (460..500, 270..292)
  // From the button there are 560 - 460 = 100 px to the right, less than the 144 px of the grid,
  // and 380 - 292 = 88 px below, less than its 90 px. Both corrections are therefore forced.
  CRect work(0, 0, 560, 380);
  SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
  Popup* p = Open();
  ASSERT_NE(p, nullptr);
  CRect wr, br;
  p->GetWindowRect(&wr);
  picker.GetWindowRect(&br);
  EXPECT_EQ(wr.right, 560);
  EXPECT_EQ(wr.bottom, br.top);
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
}

// Up and Down move by a row of 8, so 3 goes to 11 and 12 to 4. Leaving the grid leads to the
// custom cell below or the Automatic cell above, and from there round to the other end. A cell
// that is absent is skipped: with neither present, Down from 35 lands on 0 and Up from 3 on 39.
TEST_F(ColourPickerTest, KeyboardTable) {
  constexpr int A = Popup::kAutomaticCell, C = Popup::kCustomCell, N = Popup::kNoCell;
  struct Case {
    bool def, custom;
    int from;
    UINT key;
    int to;
  } cases[] = {
      {true, true, A, VK_DOWN, 0},   {true, true, 3, VK_DOWN, 11},  {true, true, 35, VK_DOWN, C},
      {true, true, C, VK_DOWN, A},   {false, false, 35, VK_DOWN, 0}, {false, true, C, VK_DOWN, 0},
      {true, true, A, VK_UP, C},     {true, true, C, VK_UP, 39},    {true, true, 3, VK_UP, A},
      {false, true, 3, VK_UP, C},    {false, false, 3, VK_UP, 39},  {true, true, 12, VK_UP, 4},
      {true, true, A, VK_RIGHT, 0},  {true, true, 7, VK_RIGHT, 8},  {true, true, 39, VK_RIGHT, C},
      {true, false, 39, VK_RIGHT, A}, {false, false, 39, VK_RIGHT, 0}, {true, true, C, VK_RIGHT, A},
      {true, true, A, VK_LEFT, C},   {true, true, C, VK_LEFT, 39},  {true, true, 8, VK_LEFT, 7},
      {true, true, 0, VK_LEFT, A},   {false, true, 0, VK_LEFT, C},  {false, false, 0, VK_LEFT, 39},
      {false, false, N, VK_DOWN, 0}, {true, true, N, VK_UP, C},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.def << c.custom << " from " << c.from << " key " << c.key);
    picker.SetDefaultText(c.def ? "Automatic" : "");
    picker.SetCustomText(c.custom ? "More Colors..." : "");
    Popup* p = Open();
    ASSERT_NE(p, nullptr);
    // Hovering is how the starting cell is set. For kNoCell no move is sent, since a newly opened
    // popup has no current cell even when its colour is automatic.
    if (c.from != N) p->SendMessage(WM_MOUSEMOVE, 0, At(p, c.from));
    // Stops here if the start is wrong, so that the key is not blamed for it.
    ASSERT_EQ(p->GetCurrentSel(), c.from);
    p->SendMessage(WM_KEYDOWN, c.key);
    EXPECT_EQ(p->GetCurrentSel(), c.to);
    p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
  }
}

TEST_F(ColourPickerTest, EnterAndSpaceEndWithOkEscapeRestores) {
  Make();
  picker.SetColor(0x0000FF);
  for (UINT key : {VK_RETURN, VK_SPACE}) {
    Popup* p = Open();
    ASSERT_NE(p, nullptr);
    // Moving the mouse makes cell 13 current without changing the picker, because selection
    // tracking is not on. Its colour is 0xFF0000, blue in COLORREF order.
    p->SendMessage(WM_MOUSEMOVE, 0, At(p, 13));  // "Blue"
    parent.Clear();
    p->SendMessage(WM_KEYDOWN, key);
    Pump();
    EXPECT_EQ(picker.GetColor(), 0xFF0000u);
    // The order matters: the popup reports closing, then how it ended, and the change comes last
    // because the new colour differs from the old one.
    EXPECT_EQ(PickerMessages(parent),
              (std::vector<UINT>{WM_PICKER_CLOSEUP, WM_PICKER_SELENDOK, WM_PICKER_SELCHANGE}));
    // Back to red, so the second key has a change to report as well.
    picker.SetColor(0x0000FF);
  }
  Popup* p = Open();
  p->SendMessage(WM_MOUSEMOVE, 0, At(p, 13));
  parent.Clear();
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
  Pump();
  EXPECT_EQ(picker.GetColor(), 0x0000FFu);
  // No SELCHANGE after Escape, as the colour is what it was on opening.
  EXPECT_EQ(PickerMessages(parent), (std::vector<UINT>{WM_PICKER_CLOSEUP, WM_PICKER_SELENDCANCEL}));
  EXPECT_FALSE(picker.IsPopupActive());
}

TEST_F(ColourPickerTest, ButtonKeysDownAndF4OpenUpIsSwallowed) {
  Make();
  for (UINT key : {VK_DOWN, VK_F4}) {
    // The message goes straight to PreTranslateMessage, and no Pump follows, so the popup must
    // already hold the capture when the call returns. A TRUE result means the key is consumed.
    MSG msg{picker.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
    EXPECT_TRUE(picker.PreTranslateMessage(&msg));
    auto* p = dynamic_cast<Popup*>(CWnd::GetCapture());
    ASSERT_NE(p, nullptr);
    p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
  }
  MSG up{picker.m_hWnd, WM_KEYDOWN, VK_UP, 0, 0, {}};
  EXPECT_TRUE(picker.PreTranslateMessage(&up));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ColourPickerTest, MouseMessagesCarryColourAndId) {
  Make();
  picker.SetTrackSelection(TRUE);
  // Starts from black so that hovering over red is a real change.
  picker.SetColor(0x000000);
  Popup* p = Open();
  ASSERT_NE(p, nullptr);
  const Logged* drop = parent.Last(WM_PICKER_DROPDOWN);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->lParam, static_cast<LPARAM>(kId));
  parent.Clear();
  p->SendMessage(WM_MOUSEMOVE, 0, At(p, 16));  // "Red"
  const Logged* change = parent.Last(WM_PICKER_SELCHANGE);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->wParam, 0x0000FFu);
  EXPECT_EQ(change->lParam, static_cast<LPARAM>(kId));
  EXPECT_EQ(picker.GetColor(), 0x0000FFu);  // track selection shows it
  // A release on the margin keeps the popup.
  p->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
  Pump();
  ASSERT_EQ(CWnd::GetCapture(), p);
  p->SendMessage(WM_MOUSEMOVE, 0, At(p, 16));
  parent.Clear();
  p->SendMessage(WM_LBUTTONUP, 0, At(p, 16));
  Pump();
  // With tracking on, the hover has already made the picker red, so the release ends with OK and
  // no further SELCHANGE. Compare the Enter test, where the change follows the OK.
  EXPECT_EQ(PickerMessages(parent), (std::vector<UINT>{WM_PICKER_CLOSEUP, WM_PICKER_SELENDOK}));
  EXPECT_EQ(picker.GetColor(), 0x0000FFu);
  // A release outside cancels.
  p = Open();
  parent.Clear();
  // Negative coordinates travel as 16-bit words and must be read back signed: taken as unsigned,
  // -50 would be 65486.
  p->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-50, -50));
  Pump();
  EXPECT_EQ(PickerMessages(parent), (std::vector<UINT>{WM_PICKER_CLOSEUP, WM_PICKER_SELENDCANCEL}));
  // Losing the application's activation cancels.
  p = Open();
  parent.Clear();
  UiSendActivateApp(FALSE);
  Pump();
  EXPECT_EQ(PickerMessages(parent), (std::vector<UINT>{WM_PICKER_CLOSEUP, WM_PICKER_SELENDCANCEL}));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ColourPickerTest, ButtonGoneWhileOpenClosesQuietly) {
  // Held by pointer so that the button can be destroyed while its popup is still open.
  auto b = std::make_unique<CColourPickerXP>();
  ASSERT_TRUE(b->Create("", WS_CHILD | WS_VISIBLE, CRect(20, 20, 80, 42), &parent, kId));
  QTest::mouseClick(b->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  Pump();
  auto* p = dynamic_cast<Popup*>(CWnd::GetCapture());
  ASSERT_NE(p, nullptr);
  // The handle is kept because p may dangle after the button is gone, whereas IsWindow can still
  // be asked about a handle.
  HWND popup = p->m_hWnd;
  parent.Clear();
  b->DestroyWindow();
  b.reset();
  Pump();
  // The popup may close by itself or stay until its next input. Return is the key that would
  // normally report a colour, so in the second case it must close the popup without a word to the
  // parent.
  if (IsWindow(popup)) {
    ::SendMessage(popup, WM_KEYDOWN, VK_RETURN, 0);
    Pump();
  }
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_TRUE(PickerMessages(parent).empty());
}

TEST_F(ColourPickerTest, ChosenCellAndChosenFill) {
  Make();
  picker.SetColor(0x123456);  // not in the table
  Popup* p = Open();
  ASSERT_NE(p, nullptr);
  // The chosen cell stands for the picker's colour, the current one for the mouse or keys. A
  // colour outside the table counts as custom.
  EXPECT_EQ(p->GetChosenSel(), Popup::kCustomCell);
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
  Pump();
  picker.SetColor(0xFFFFC0);  // "Skyblue"
  p = Open();
  EXPECT_EQ(p->GetChosenSel(), 29);
  QImage img = RenderToImage(p);
  COLORREF back = 0xF4F0EF, border = GetSysColor(COLOR_HIGHLIGHT);
  // Mixes the highlight into the background with integer division. For example b = 239 and h = 0
  // give 49473 / 256 = 193. The pixel is compared for equality, so the rounding has to match the
  // popup's.
  auto ch = [](int b, int h) { return (207 * b + 48 * h) / 256; };
  QRgb fill = qRgb(ch(GetRValue(back), GetRValue(border)), ch(GetGValue(back), GetGValue(border)),
                   ch(GetBValue(back), GetBValue(border)));
  CRect cell = p->GetCellRect(29);
  // One pixel in from the corner shows the cell's fill, the centre shows the colour swatch.
  EXPECT_EQ(img.pixel(cell.left + 1, cell.top + 1) & 0xFFFFFF, fill & 0xFFFFFF);
  EXPECT_EQ(img.pixel(cell.CenterPoint().x, cell.CenterPoint().y) & 0xFFFFFF, Q(0xFFFFC0) & 0xFFFFFF);
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
}

TEST_F(ColourPickerTest, MoreColoursThroughTheDialogAndProfile) {
  Make();
  picker.SetColor(0x0000FF);
  struct Case {
    const char* section;
    int result;
  } cases[] = {{"Picker", IDOK}, {"Picker", IDCANCEL}, {"", IDOK}};
  COLORREF seenFirst[3] = {};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.result));
    picker.SetRegSection(c.section);
    // Answers in place of the colour dialog for one pass of the loop. It fills in a colour even
    // for IDCANCEL, so the cancelled case proves that the answer is then ignored.
    CScopedStdDialogHandler seam([&](const StdDialogRequest& rq, StdDialogAnswer& an) {
      EXPECT_EQ(rq.kind, StdDialogKind::Color);
      EXPECT_EQ(rq.color, 0x0000FFu);
      // Recorded now and checked after the loop, where the three runs can be compared.
      seenFirst[n] = rq.customColors[0];
      an.result = c.result;
      an.color = 0x0A0B0C;
      an.customColors[0] = 0x010203;
    });
    Popup* p = Open();
    ASSERT_NE(p, nullptr);
    p->SendMessage(WM_MOUSEMOVE, 0, At(p, Popup::kCustomCell));
    parent.Clear();
    p->SendMessage(WM_LBUTTONUP, 0, At(p, Popup::kCustomCell));
    Pump();
    std::vector<UINT> expected = {WM_PICKER_CLOSEUP,
                                  c.result == IDOK ? WM_PICKER_SELENDOK : WM_PICKER_SELENDCANCEL};
    if (c.result == IDOK) expected.push_back(WM_PICKER_SELCHANGE);
    EXPECT_EQ(PickerMessages(parent), expected);
    EXPECT_EQ(picker.GetColor(), c.result == IDOK ? 0x0A0B0Cu : 0x0000FFu);
    // The handler expects the dialog to open on red, so the colour is put back before the next
    // pass.
    picker.SetColor(0x0000FF);
    ++n;
  }
  EXPECT_EQ(seenFirst[0], 0xFFFFFFu);  // nothing kept yet
  EXPECT_EQ(seenFirst[1], 0x010203u);  // kept from the first run
  EXPECT_EQ(seenFirst[2], 0xFFFFFFu);  // without a section: white
  // The default of 0 differs from the expected value, so a missing entry fails the check.
  EXPECT_EQ(AfxGetProfileInt("Picker", "CUSTOM_COLOR_0", 0), 0x010203u);
}

TEST_F(ColourPickerTest, TooltipNamesSkyblue) {
  Make();
  Popup* p = Open();
  ASSERT_NE(p, nullptr);
  CString text;
  // Id 30 belongs to cell 29, the one chosen for 0xFFFFC0 in the chosen-cell test.
  p->GetToolTip().GetText(text, p, 30);  // tool ids are cell + 1
  EXPECT_STREQ(text, "Skyblue");
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
}

TEST_F(ColourPickerTest, ButtonFace) {
  Make(CRect(20, 20, 80, 42));
  picker.SetColor(0x00FF00);
  Pump();
  QImage img = RenderToImage(&picker);
  EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, Q(CLR_PICKER_BORDER) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(10, 11) & 0xFFFFFF, Q(0x00FF00) & 0xFFFFFF);
  // The triangle sits in the 14-px arrow area, in 0x161616.
  int cx = 60 - 14 + 7, cy = 11;
  // Here cx is 53 and cy is 11, so the closed face is probed at (52, 10). Moved by (1, 1) that
  // point becomes (53, 11), which is probed once the popup is open.
  EXPECT_EQ(img.pixel(cx - 1, cy - 1) & 0xFFFFFF, Q(0x161616) & 0xFFFFFF);
  picker.SetColor(CLR_PICKER_AUTOMATIC);
  picker.SetDefaultColor(0x0000FF);
  img = RenderToImage(&picker);
  // With the automatic marker set, the face shows the default colour.
  EXPECT_EQ(img.pixel(10, 11) & 0xFFFFFF, Q(0x0000FF) & 0xFFFFFF);
  // Disabled: no swatch.
  picker.EnableWindow(FALSE);
  Pump();
  img = RenderToImage(&picker);
  EXPECT_EQ(img.pixel(10, 11) & 0xFFFFFF, 0xFFFFFFu);
  // A disabled button takes no clicks, so it must be enabled before Open().
  picker.EnableWindow(TRUE);
  // Open: the face moves by (1, 1).
  Popup* p = Open();
  ASSERT_NE(p, nullptr);
  img = RenderToImage(&picker);
  EXPECT_EQ(img.pixel(cx, cy) & 0xFFFFFF, Q(0x161616) & 0xFFFFFF);
  p->SendMessage(WM_KEYDOWN, VK_ESCAPE);
}

// With the keyboard the picker shows a dotted rectangle around its swatch, inside its border.
TEST_F(ColourPickerTest, TheFocusShowsRoundTheSwatch) {
  Make(CRect(20, 20, 80, 42));
  picker.SetColor(0x00FF00);
  Pump();
  // Taken before the focus arrives, so that the comparison shows what the focus adds.
  const QImage plain = RenderToImage(&picker);
  picker.SetFocus();
  Pump();
  ASSERT_EQ(CWnd::GetFocus(), &picker);
  EXPECT_TRUE(AddsAFocusMark(plain, RenderToImage(&picker), 1));
}

TEST_F(ColourPickerTest, ArrowStripAndTransparentFace) {
  // Frame 0 of a strip: a green body with a black (transparent) first column.
  QImage strip(60, 16, QImage::Format_RGB32);
  strip.fill(qRgb(0, 0xC0, 0));
  for (int y = 0; y < 16; ++y) strip.setPixel(0, y, qRgb(0, 0, 0));
  RegisterBitmapResource(9526, strip);
  Make(CRect(20, 20, 80, 42));
  ASSERT_TRUE(picker.SetArrowBitmap(9526));
  picker.SetColor(0x0000FF);
  picker.Invalidate(TRUE);
  Pump();
  QImage img = RenderToImage(&picker);
  // The arrow area is right - (15 + 2); image 0 at its left edge, vertically centred.
  int left = 60 - 17;
  // The arrow starts at x = 43. Column 5, at 48, lies in the green body, while column 0, at 43, is
  // the black one.
  EXPECT_EQ(img.pixel(left + 5, 11) & 0xFFFFFF, qRgb(0, 0xC0, 0) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(left, 11) & 0xFFFFFF, 0xFFFFFFu);  // black shows the face
  // Transparent without a border: the parent's background shows around the swatch.
  parent.onMessage = [](UINT m, WPARAM w, LPARAM, LRESULT* r) {
    // Returning false leaves other messages to their normal handling. For the erase, TRUE in the
    // result says the background has been painted.
    if (m != WM_ERASEBKGND) return false;
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
    if (dc) dc->FillSolidRect(0, 0, 400, 200, RGB(0x30, 0x60, 0x90));
    *r = TRUE;
    return true;
  };
  picker.SetTransparent(TRUE);
  // With the border on, pixel (0, 0) would show the border colour instead of the parent's
  // background.
  picker.SetBorder(FALSE);
  Pump();
  img = RenderToImage(&picker);
  EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, Q(RGB(0x30, 0x60, 0x90)) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(10, 11) & 0xFFFFFF, Q(0x0000FF) & 0xFFFFFF);
  parent.onMessage = nullptr;
}

}  // namespace
