// Tool bar: layout, clicks, check groups, drop-downs, hit tests, custom draw stages, resources,
// command-state updates and tool tips.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui_controlbar.h"
#include "ui_controls.h"
#include "ui_menu.h"
#include "ui_resources.h"
#include "ui_test_env.h"
#include "ui_test_support.h"
#include "ui_toolbar.h"

using namespace uitest;

namespace {

// The caption field iString is not set here; tests that want text fill it in on the returned copy
// before adding the button.
TBBUTTON Button(int id, BYTE style = BTNS_BUTTON, int image = 0, BYTE state = TBSTATE_ENABLED) {
  TBBUTTON b;
  b.idCommand = id;
  b.fsStyle = style;
  b.iBitmap = image;
  b.fsState = state;
  return b;
}

// The width travels in iBitmap, since a separator has no image. Zero asks for the bar's default
// width.
TBBUTTON Separator(int width = 0) { return Button(0, BTNS_SEP, width); }

// These helpers send straight to the window's procedure with client coordinates. No hit testing or
// capture decides the target, so a point outside the bar still reaches it, and each message has
// been handled when the helper returns.
void Down(CWnd& w, int x, int y) { w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
void Move(CWnd& w, int x, int y, WPARAM keys = MK_LBUTTON) { w.SendMessage(WM_MOUSEMOVE, keys, MAKELPARAM(x, y)); }
void Up(CWnd& w, int x, int y) { w.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
void Click(CWnd& w, int x, int y) {
  Down(w, x, y);
  Up(w, x, y);
}

// The WM_COMMANDs the parent got, as (id, code) pairs, each with the bar's handle.
std::vector<WPARAM> Commands(const CSpyWnd& parent, HWND bar) {
  // Each wParam keeps the command in its low word and the notification code in its high word. A
  // menu choice has no control handle in lParam and would fail the check below, so tests that run
  // a popup search the log themselves.
  std::vector<WPARAM> out;
  for (const Logged& e : parent.log)
    if (e.message == WM_COMMAND) {
      EXPECT_EQ(reinterpret_cast<HWND>(e.lParam), bar);
      out.push_back(e.wParam);
    }
  return out;
}

// A bar for buttons of 24 x 22 (no text) in a parent window.
template <typename Parent = CSpyWnd, typename Bar = CToolBarCtrl>
struct BarFixture {
  // The parent is declared first so that the bar, destroyed in reverse order, goes while its
  // parent window still exists.
  Parent parent;
  Bar bar;
  // CCS_NORESIZE keeps the bar at the 300 x 30 given here instead of letting it fit itself to the
  // parent. The button size is set before any button is added, so expected rectangles can be
  // computed in steps of 24.
  explicit BarFixture(DWORD style = TBSTYLE_FLAT) {
    EXPECT_TRUE(parent.CreateTop(CRect(0, 0, 300, 100)));
    EXPECT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | CCS_NORESIZE | style, CRect(0, 0, 300, 30), &parent, 900));
    bar.SetButtonSize(CSize(24, 22));
    bar.SetBitmapSize(CSize(16, 15));
  }
  // Reports a failure when the index has no rectangle, so a hidden button has to be tested with
  // GetItemRect() directly.
  CRect Rect(int index) {
    CRect r;
    EXPECT_TRUE(bar.GetItemRect(index, &r));
    return r;
  }
};

}  // namespace

// Left edges are running sums of the widths before them: 24 for the button, 32 after the default
// separator, 56 after the second button, 86 after the 30 wide separator, and 110 at the end.
TEST(UiToolBar, ButtonsAndSeparatorsAreLaidOutFromTheLeft) {
  BarFixture<> f;
  const TBBUTTON buttons[] = {Button(101), Separator(), Button(102), Separator(30), Button(103)};
  ASSERT_TRUE(f.bar.AddButtons(5, buttons));
  EXPECT_EQ(f.bar.GetButtonCount(), 5);
  EXPECT_EQ(f.Rect(0), CRect(0, 0, 24, 22));
  EXPECT_EQ(f.Rect(1), CRect(24, 0, 32, 22)) << "a separator without a width is 8 wide";
  EXPECT_EQ(f.Rect(2), CRect(32, 0, 56, 22));
  EXPECT_EQ(f.Rect(3), CRect(56, 0, 86, 22)) << "a separator's iBitmap is its width";
  EXPECT_EQ(f.Rect(4), CRect(86, 0, 110, 22));
  CRect byCommand;
  ASSERT_TRUE(f.bar.GetRect(102, &byCommand));
  EXPECT_EQ(byCommand, f.Rect(2));
  EXPECT_EQ(f.bar.CommandToIndex(103), 4);
  EXPECT_EQ(f.bar.CommandToIndex(999), -1);
  EXPECT_EQ(f.bar.GetButtonSize(), CSize(24, 22));

  // A hidden button has no rectangle and the ones after it move left.
  f.bar.HideButton(102);
  CRect hidden;
  EXPECT_FALSE(f.bar.GetItemRect(2, &hidden));
  // The 30 wide separator now starts at 32, where the hidden button stood, and ends at 62. The
  // hidden button keeps its index, so the separator is still item 3.
  EXPECT_EQ(f.Rect(3), CRect(32, 0, 62, 22));
  f.bar.HideButton(102, FALSE);

  // Inserting and deleting.
  TBBUTTON first = Button(100);
  ASSERT_TRUE(f.bar.InsertButton(0, &first));
  EXPECT_EQ(f.bar.CommandToIndex(101), 1);
  // The new first button shifts the indexes by one and the positions by 24, so the last button
  // goes from index 4 at 86 to index 5 at 110.
  EXPECT_EQ(f.Rect(5), CRect(110, 0, 134, 22));
  ASSERT_TRUE(f.bar.DeleteButton(0));
  // With five buttons left the valid indexes are 0 to 4. Index 9 is refused here and index 5, the
  // first one past the end, is refused below.
  EXPECT_FALSE(f.bar.DeleteButton(9));
  TBBUTTON got;
  ASSERT_TRUE(f.bar.GetButton(2, &got));
  EXPECT_EQ(got.idCommand, 102);
  EXPECT_FALSE(f.bar.GetButton(5, &got));

  // Without CCS_NORESIZE the bar sizes itself along the top of its parent.
  CToolBarCtrl sized;
  // The rectangle passed here does not survive AutoSize(): the bar ends at the parent's top left
  // corner, 300 wide like the parent and one button row of 22 high.
  ASSERT_TRUE(sized.Create(WS_CHILD | WS_VISIBLE, CRect(10, 40, 60, 90), &f.parent, 901));
  ASSERT_TRUE(sized.AddButtons(5, buttons));
  sized.AutoSize();
  CRect placed;
  sized.GetWindowRect(&placed);
  f.parent.ScreenToClient(&placed);
  EXPECT_EQ(placed, CRect(0, 0, 300, 22));
}

// In the 60 wide bar two buttons end at 48 and a third would end at 72, so it moves to the next
// row at y = 22. The wrap state works without the wrapable style: it sits on the last button of a
// row and sends the following one down.
TEST(UiToolBar, WrapableBarsAndWrapStatesStartNewRows) {
  struct Case {
    const char* name;
    DWORD style;
    int barWidth;
    BYTE wrapAfterFirst;
    std::vector<CPoint> origins;
  } cases[] = {
      {"one row", 0, 300, 0, {{0, 0}, {24, 0}, {48, 0}}},
      {"wrapable and narrow", TBSTYLE_WRAPABLE, 60, 0, {{0, 0}, {24, 0}, {0, 22}}},
      {"wrap state", 0, 300, TBSTATE_WRAP, {{0, 0}, {0, 22}, {24, 22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture<> f(TBSTYLE_FLAT | c.style);
    // The height of 60 has room for two rows of 22. The width is set before the buttons are added,
    // so their layout starts from the case's width.
    f.bar.MoveWindow(0, 0, c.barWidth, 60);
    const TBBUTTON buttons[] = {Button(101, BTNS_BUTTON, 0, static_cast<BYTE>(TBSTATE_ENABLED | c.wrapAfterFirst)),
                                Button(102), Button(103)};
    ASSERT_TRUE(f.bar.AddButtons(3, buttons));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Rect(i).TopLeft(), c.origins[static_cast<size_t>(i)]) << i;
  }
}

TEST(UiToolBar, ButtonInfoSetsAndReadsEachField) {
  BarFixture<> f;
  const TBBUTTON buttons[] = {Button(101), Button(102)};
  ASSERT_TRUE(f.bar.AddButtons(2, buttons));
  TBBUTTONINFO set;
  // The mask names the fields that take part. The same mask is used to read them back, so a field
  // left out here would be neither set nor checked.
  set.dwMask = TBIF_COMMAND | TBIF_IMAGE | TBIF_STATE | TBIF_STYLE | TBIF_LPARAM | TBIF_SIZE;
  set.idCommand = 150;
  set.iImage = 3;
  set.fsState = TBSTATE_ENABLED | TBSTATE_CHECKED;
  set.fsStyle = BTNS_CHECK;
  set.lParam = 0x1234;
  set.cx = 40;
  ASSERT_TRUE(f.bar.SetButtonInfo(101, &set));
  // Buttons are looked up by command, and the first call renamed 101 to 150, so the same call no
  // longer finds a button.
  EXPECT_FALSE(f.bar.SetButtonInfo(101, &set)) << "the command changed";
  TBBUTTONINFO got;
  got.dwMask = set.dwMask;
  // The return value is the button's index, so 0 is success for the first button and -1, seen
  // below, is the failure.
  EXPECT_EQ(f.bar.SendMessage(TB_GETBUTTONINFO, 150, reinterpret_cast<LPARAM>(&got)), 0);
  EXPECT_EQ(got.idCommand, 150);
  EXPECT_EQ(got.iImage, 3);
  EXPECT_EQ(got.fsState, TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(got.fsStyle, BTNS_CHECK);
  EXPECT_EQ(got.lParam, 0x1234u);
  EXPECT_EQ(got.cx, 40);
  EXPECT_EQ(f.Rect(1).left, 40) << "the set width moves the next button";
  // TBIF_BYINDEX makes the message's wParam an index instead of a command: 1 finds command 102,
  // and 7 is past the two buttons.
  got.dwMask = TBIF_BYINDEX | TBIF_COMMAND;
  EXPECT_EQ(f.bar.SendMessage(TB_GETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&got)), 1);
  EXPECT_EQ(got.idCommand, 102);
  EXPECT_EQ(f.bar.SendMessage(TB_GETBUTTONINFO, 7, reinterpret_cast<LPARAM>(&got)), -1);
  EXPECT_EQ(f.bar.GetState(150), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_TRUE(f.bar.SetState(150, TBSTATE_ENABLED | TBSTATE_HIDDEN));
  EXPECT_TRUE(f.bar.IsButtonHidden(150));
  // Hiding the first button gives up its set width of 40 as well, so the second starts at 0.
  EXPECT_EQ(f.Rect(1).left, 0);
  EXPECT_EQ(f.bar.GetState(999), -1);
}

TEST(UiToolBar, TextWidensButtonsWithinTheButtonWidthLimits) {
  BarFixture<> f;
  TBBUTTON buttons[] = {Button(101), Button(102)};
  // iString holds either a pointer to the text, as here, or the index of a string added to the
  // bar, as with the button named further down.
  buttons[0].iString = reinterpret_cast<intptr_t>("A rather long caption");
  ASSERT_TRUE(f.bar.AddButtons(2, buttons));
  CRect wide = f.Rect(0);
  EXPECT_GT(wide.Width(), 60);
  EXPECT_GT(wide.Height(), 22) << "text goes under the image";
  EXPECT_EQ(f.Rect(1).Width(), wide.Width()) << "buttons share one width";

  // Equal minimum and maximum pin the width whatever the captions need. The height stays as it
  // was, so the room for text is kept.
  f.bar.SetButtonWidth(40, 40);
  EXPECT_EQ(f.Rect(0).Width(), 40);
  EXPECT_EQ(f.Rect(1), CRect(40, 0, 80, wide.Height()));

  // Strings added to the bar are found by index.
  int first = f.bar.AddStrings("One\0Two\0");
  ASSERT_EQ(first, 0);
  TBBUTTONINFO info;
  info.dwMask = TBIF_TEXT;
  info.pszText = const_cast<char*>("Changed");
  ASSERT_TRUE(f.bar.SetButtonInfo(102, &info));
  char text[16] = "";
  info.pszText = text;
  // The count includes the terminating null, so four leaves room for three characters of
  // "Changed".
  info.cchText = 4;
  EXPECT_EQ(f.bar.SendMessage(TB_GETBUTTONINFO, 102, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_STREQ(text, "Cha") << "the copy stops at the caller's buffer";
  TBBUTTON named = Button(103);
  // first + 1 is index 1, the second string of the list. Reading the text by command returns its
  // length, 3 for "Two".
  named.iString = first + 1;
  ASSERT_TRUE(f.bar.AddButtons(1, &named));
  char byId[16] = "";
  EXPECT_EQ(f.bar.SendMessage(TB_GETBUTTONTEXT, 103, reinterpret_cast<LPARAM>(byId)), 3);
  EXPECT_STREQ(byId, "Two");

  // Without text rows the buttons lose their captions' room.
  f.bar.SetButtonWidth(0, 0);
  f.bar.SetMaxTextRows(0);
  EXPECT_EQ(f.Rect(0), CRect(0, 0, 24, 22));
}

TEST(UiToolBar, TransparentBarShowsWhatItsParentErases) {
  const COLORREF green = RGB(0, 180, 0);
  struct Case {
    DWORD style;
    COLORREF expected;
  } cases[] = {{TBSTYLE_FLAT, GetSysColor(COLOR_BTNFACE)}, {TBSTYLE_FLAT | TBSTYLE_TRANSPARENT, green}};
  for (const Case& c : cases) {
    BarFixture<> f(c.style);
    // The parent erases in green whatever device context it is handed. An opaque bar covers that
    // with the button face, while a transparent one passes the erasing on and shows the green.
    f.parent.onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT* r) {
      if (m != WM_ERASEBKGND) return false;
      CRect rc;
      f.parent.GetClientRect(&rc);
      CDC::FromHandle(reinterpret_cast<HDC>(w))->FillSolidRect(&rc, green);
      *r = TRUE;
      return true;
    };
    f.bar.MoveWindow(20, 30, 200, 30);
    f.bar.Invalidate();
    QImage shot = GetBackingStore(&f.bar);
    // The bar has no buttons, so the point lies on plain background. COLORREF and QRgb store red
    // and blue in opposite order, hence the rebuilding from components, and the mask drops the
    // alpha byte.
    EXPECT_EQ(shot.pixel(150, 10) & 0xFFFFFF, QColor(GetRValue(c.expected), GetGValue(c.expected), GetBValue(c.expected)).rgb() & 0xFFFFFF)
        << std::hex << c.style;
  }
}

// A separator answers with its negated index: x = 28 lies in item 1 (24 to 32) and gives -1, x =
// 70 lies in item 3 (56 to 86) and gives -3. A point outside the items also gives -1, so that
// value alone does not tell a miss from separator 1.
TEST(UiToolBar, HitTestGivesButtonsAndNegatedSeparators) {
  BarFixture<> f;
  const TBBUTTON buttons[] = {Button(101), Separator(), Button(102), Separator(30), Button(103)};
  ASSERT_TRUE(f.bar.AddButtons(5, buttons));
  struct Case {
    POINT p;
    int expected;
  } cases[] = {{{5, 5}, 0}, {{28, 5}, -1}, {{40, 21}, 2}, {{70, 5}, -3}, {{100, 5}, 4}, {{200, 5}, -1}, {{5, 40}, -1}};
  for (const Case& c : cases) {
    // HitTest() takes a pointer to a modifiable point, so it gets a copy of the constant case
    // data.
    POINT p = c.p;
    EXPECT_EQ(f.bar.HitTest(&p), c.expected) << p.x << "," << p.y;
  }
}

// The press decides which button is tracked and the release decides whether it counts. Moving to x
// = 30 lands on the second button, which must neither look pressed nor send its own command,
// because tracking stays with the first.
TEST(UiToolBar, ReleaseInsideSendsOneCommandAndNothingElseDoes) {
  struct Case {
    const char* name;
    bool disabled;
    std::vector<POINT> moves;  // with the button held, after pressing at (5, 5)
    POINT release;
    size_t commands;
  } cases[] = {
      {"release inside", false, {}, {10, 10}, 1},
      {"out and back in", false, {{150, 10}, {12, 12}}, {12, 12}, 1},
      {"release outside", false, {{150, 10}}, {150, 10}, 0},
      {"release on another button", false, {{30, 10}}, {30, 10}, 0},
      {"disabled", true, {}, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture<> f;
    const TBBUTTON buttons[] = {Button(101), Button(102)};
    ASSERT_TRUE(f.bar.AddButtons(2, buttons));
    if (c.disabled) f.bar.EnableButton(101, FALSE);
    Down(f.bar, 5, 5);
    // A disabled button must not even look pressed. The comparisons with FALSE turn each BOOL into
    // a bool, so two different nonzero values cannot look unequal.
    EXPECT_EQ(f.bar.IsButtonPressed(101) != FALSE, !c.disabled);
    for (POINT p : c.moves) {
      Move(f.bar, p.x, p.y);
      // The pressed look follows the pointer in and out of the button.
      EXPECT_EQ(f.bar.IsButtonPressed(101) != FALSE, CRect(0, 0, 24, 22).PtInRect(p) != FALSE);
    }
    Up(f.bar, c.release.x, c.release.y);
    EXPECT_FALSE(f.bar.IsButtonPressed(101));
    // The bar must not keep the mouse after the release in any case, including the release outside
    // and the disabled button; otherwise later input would still go to it.
    EXPECT_NE(GetCapture(), f.bar.m_hWnd);
    auto commands = Commands(f.parent, f.bar.m_hWnd);
    ASSERT_EQ(commands.size(), c.commands);
    if (!commands.empty()) {
      EXPECT_EQ(commands[0], MAKEWPARAM(101, BN_CLICKED));
    }
  }
}

TEST(UiToolBar, CheckButtonsToggleAndCheckGroupsActAsRadioButtons) {
  BarFixture<> f;
  const TBBUTTON buttons[] = {Button(201, BTNS_CHECK), Button(202, BTNS_CHECKGROUP), Button(203, BTNS_CHECKGROUP),
                              Button(204, BTNS_CHECKGROUP), Separator(), Button(205, BTNS_CHECKGROUP)};
  ASSERT_TRUE(f.bar.AddButtons(6, buttons));
  // Collects the checked commands in the order of the list, so each step compares the state of the
  // whole bar and catches a button that changed without being clicked.
  auto checked = [&] {
    std::vector<int> ids;
    for (int id : {201, 202, 203, 204, 205})
      if (f.bar.IsButtonChecked(static_cast<UINT>(id))) ids.push_back(id);
    return ids;
  };
  // ASSERT_TRUE returns from the enclosing function, so the lambda must return void, and a failure
  // ends just this click.
  auto clickOn = [&](int id) {
    CRect r;
    ASSERT_TRUE(f.bar.GetRect(static_cast<UINT>(id), &r));
    Click(f.bar, r.CenterPoint().x, r.CenterPoint().y);
  };
  // The steps build on each other. After 203 is checked, clicking 205 leaves it alone because the
  // separator between them splits the check buttons into two groups, giving {203, 205}.
  struct Step {
    int click;
    std::vector<int> checked;
  } steps[] = {
      {201, {201}},
      {201, {}},
      {202, {202}},
      {203, {203}},
      {203, {203}},       // a checked group button stays checked
      {205, {203, 205}},  // the separator ends the group
  };
  for (const Step& s : steps) {
    clickOn(s.click);
    EXPECT_EQ(checked(), s.checked) << "after clicking " << s.click;
  }
  // Six clicks give six commands, so the click on the already checked 203 is reported to the
  // parent although it changes nothing.
  EXPECT_EQ(Commands(f.parent, f.bar.m_hWnd).size(), 6u);
  // Setting the check by message clears 203 in the same group and leaves 205, beyond the
  // separator, as it is. It also skips the toggling that a click does.
  f.bar.CheckButton(204);
  EXPECT_EQ(checked(), (std::vector<int>{204, 205})) << "TB_CHECKBUTTON keeps the group to one";
}

namespace {

// A parent answering TBN_DROPDOWN and recording what the notification carried.
class CDropDownParent : public CSpyWnd {
 public:
  LRESULT answer = TBDDRET_DEFAULT;
  std::function<void(NMTOOLBAR*)> during;
  std::vector<int> items;
  std::vector<CRect> rects;
  std::vector<bool> pressedDuring;
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override {
    // The base class goes first, which gives the bar a chance to answer its own reflected
    // notification. What is recorded below is therefore what nobody else handled.
    if (CWnd::OnNotify(wp, lp, result)) return TRUE;
    auto* nm = reinterpret_cast<NMTOOLBAR*>(lp);
    if (nm->hdr.code != TBN_DROPDOWN) return FALSE;
    items.push_back(nm->iItem);
    rects.push_back(CRect(nm->rcButton));
    // The bar is asked from inside the notification, because its pressed state may be different
    // once the handler has returned. The index into this list matches the one into items and
    // rects.
    pressedDuring.push_back(::SendMessage(nm->hdr.hwndFrom, TB_ISBUTTONPRESSED, static_cast<WPARAM>(nm->iItem), 0) != 0);
    // Runs after the recording, since the callback may delete the very button that the
    // notification describes.
    if (during) during(nm);
    *result = answer;
    return TRUE;
  }
};

}  // namespace

// With two of the answers the press is over once the handler returns: the button comes up and the
// release sends nothing. TBDDRET_TREATPRESSED turns it into an ordinary press, which stays down
// and sends one command on release.
TEST(UiToolBar, DropDownAnswersDecideWhatThePressDoes) {
  struct Case {
    const char* name;
    LRESULT answer;
    bool pressedAfter;
    size_t commandsAfterRelease;
  } cases[] = {
      {"default", TBDDRET_DEFAULT, false, 0},
      {"no default", TBDDRET_NODEFAULT, false, 0},
      {"treat as pressed", TBDDRET_TREATPRESSED, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture<CDropDownParent> f;
    auto& parent = f.parent;
    auto& bar = f.bar;
    parent.answer = c.answer;
    const TBBUTTON buttons[] = {Button(301), Button(302, BTNS_DROPDOWN)};
    ASSERT_TRUE(bar.AddButtons(2, buttons));
    // x = 30 lies in the second button, which covers 24 to 48. The handler has already run when
    // this call returns.
    Down(bar, 30, 5);
    ASSERT_EQ(parent.items, std::vector<int>{302});
    EXPECT_EQ(parent.rects[0], CRect(24, 0, 48, 22));
    EXPECT_TRUE(parent.pressedDuring[0]) << "the button shows pressed while its drop-down runs";
    EXPECT_EQ(bar.IsButtonPressed(302) != FALSE, c.pressedAfter);
    Up(bar, 30, 5);
    auto commands = Commands(parent, bar.m_hWnd);
    EXPECT_EQ(commands.size(), c.commandsAfterRelease);
    EXPECT_FALSE(bar.IsButtonPressed(302));
  }
}

// The extended style splits the button in two. The left part sends a command and no notification;
// the strip on the right does the opposite, so the command count is still one after the second
// click.
TEST(UiToolBar, DropDownArrowPartIsSeparateWithDrawnArrows) {
  BarFixture<CDropDownParent> f;
  auto& parent = f.parent;
  auto& bar = f.bar;
  bar.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  const TBBUTTON buttons[] = {Button(302, BTNS_DROPDOWN), Button(303)};
  ASSERT_TRUE(bar.AddButtons(2, buttons));
  CRect r;
  ASSERT_TRUE(bar.GetItemRect(0, &r));
  EXPECT_GT(r.Width(), 24) << "the arrow part widens the button";
  Click(bar, 5, 5);  // the button part: a plain click
  EXPECT_TRUE(parent.items.empty());
  EXPECT_EQ(Commands(parent, bar.m_hWnd), std::vector<WPARAM>{MAKEWPARAM(302, BN_CLICKED)});
  Click(bar, r.right - 3, 5);  // the arrow
  EXPECT_EQ(parent.items, std::vector<int>{302});
  EXPECT_EQ(Commands(parent, bar.m_hWnd).size(), 1u);
}

TEST(UiToolBar, DropDownHandlerMayRunAPopupAndChangeTheBar) {
  BarFixture<CDropDownParent> f;
  auto& parent = f.parent;
  auto& bar = f.bar;
  const TBBUTTON buttons[] = {Button(401, BTNS_DROPDOWN), Button(402, BTNS_DROPDOWN)};
  ASSERT_TRUE(bar.AddButtons(2, buttons));
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 411, "first");
  menu.AppendMenu(MF_STRING, 412, "second");
  bool removeButton = false;
  parent.during = [&](NMTOOLBAR* nm) {
    // As a menu bar does: the button is held down while the popup runs under it.
    ::SendMessage(nm->hdr.hwndFrom, TB_PRESSBUTTON, static_cast<WPARAM>(nm->iItem), MAKELPARAM(TRUE, 0));
    CRect r(nm->rcButton);
    // rcButton is in the bar's client coordinates and the popup is placed in screen coordinates,
    // so the rectangle is converted before its lower left corner is used.
    bar.ClientToScreen(&r);
    menu.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, &parent);
    ::SendMessage(nm->hdr.hwndFrom, TB_PRESSBUTTON, static_cast<WPARAM>(nm->iItem), MAKELPARAM(FALSE, 0));
    // Item 0 is the pressed button, so it disappears while the bar is still in the middle of
    // handling the press. The bar has to look at its buttons again after the notification instead
    // of relying on the index it had.
    if (removeButton) ::SendMessage(nm->hdr.hwndFrom, TB_DELETEBUTTON, 0, 0);
  };
  // The driver stands in for the user and returns the position of the item to choose: 1 picks the
  // second one, command 412.
  SetPopupMenuDriverForTest([](HMENU) { return 1; });
  Down(bar, 5, 5);
  Up(bar, 5, 5);
  Pump();
  EXPECT_FALSE(bar.IsButtonPressed(401));
  int chosen = 0;
  // The log is filtered by command because the bar's own commands would arrive as WM_COMMAND too.
  // The count is taken before the second press, which makes the same choice again.
  for (const Logged& e : parent.log)
    if (e.message == WM_COMMAND && LOWORD(static_cast<DWORD>(e.wParam)) == 412) ++chosen;
  EXPECT_EQ(chosen, 1) << "the popup's choice arrives once";

  // The handler deletes the pressed button: the bar carries on with what is left.
  removeButton = true;
  Down(bar, 5, 5);
  Up(bar, 5, 5);
  Pump();
  // The driver is global, so it is taken out here; otherwise popups in later tests would be
  // answered by it.
  SetPopupMenuDriverForTest(nullptr);
  EXPECT_EQ(bar.GetButtonCount(), 1);
  // The remaining button moves to index 0, where the deleted one was. It must not inherit the
  // pressed look or leave the bar holding the capture.
  EXPECT_EQ(bar.CommandToIndex(402), 0);
  EXPECT_FALSE(bar.IsButtonPressed(402));
  EXPECT_NE(GetCapture(), bar.m_hWnd);
}

namespace {

// A copy of the fields, because the notification structure is only valid during the call.
struct StageSeen {
  DWORD stage;
  uintptr_t id;
  UINT state;
  CRect rc;
};

// A bar that answers its own reflected NM_CUSTOMDRAW.
class CCustomBar : public CToolBarCtrl {
 public:
  // Selects how the bar answers each stage. The answer to CDDS_PREPAINT decides whether item
  // stages are sent at all; the answer to an item stage concerns that item alone.
  enum class Mode { Items, SkipItems, DoNothing, Recolour } mode = Mode::Items;
  std::vector<StageSeen> seen;
  COLORREF colours = 0;
  BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (message != WM_NOTIFY || hdr->code != NM_CUSTOMDRAW) return CToolBarCtrl::OnChildNotify(message, wp, lp, result);
    auto* cd = reinterpret_cast<NMTBCUSTOMDRAW*>(lp);
    seen.push_back(StageSeen{cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec, cd->nmcd.uItemState, CRect(cd->nmcd.rc)});
    EXPECT_NE(cd->nmcd.hdc, nullptr);
    // Taken before the switch, so it holds the colour the bar offered and not the one Recolour
    // puts in. Each stage overwrites it, leaving the value of the last one.
    colours = cd->clrText;
    switch (mode) {
      case Mode::DoNothing: *result = CDRF_DODEFAULT; break;
      // The first answer asks for item stages and a closing stage for the bar, and each item's
      // answer asks for a post-paint stage of its own. The post-paint stages themselves get the
      // default answer.
      case Mode::Items:
        *result = cd->nmcd.dwDrawStage == CDDS_PREPAINT ? (CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT)
                  : cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
        break;
      // Here the items are announced and then refused, so their default image and text are not
      // drawn.
      case Mode::SkipItems:
        *result = cd->nmcd.dwDrawStage == CDDS_PREPAINT ? CDRF_NOTIFYITEMDRAW : CDRF_SKIPDEFAULT;
        break;
      case Mode::Recolour:  // the default drawing with the handler's text colour
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) cd->clrText = RGB(255, 0, 255);
        *result = cd->nmcd.dwDrawStage == CDDS_PREPAINT ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
        break;
    }
    // TRUE marks the notification as handled in the bar, which keeps it from the parent's own
    // handling. The drawing is steered by *result and not by this value.
    return TRUE;
  }
};

// A parent that counts the custom-draw notifications that reach its own handling.
class CDrawParent : public CSpyWnd {
 public:
  // Counts what is left after the base class has had its turn, so zero means that the bar dealt
  // with its notifications itself. Returning FALSE leaves the bar to its default drawing.
  int customDraws = 0;
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (CWnd::OnNotify(wp, lp, result)) return TRUE;
    if (reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW) ++customDraws;
    return FALSE;
  }
};

// An image list of solid 16 x 15 images (the grey key colour around a coloured square).
void MakeImages(CImageList& list, std::initializer_list<QRgb> colours) {
  // One strip holds the images side by side. Each square covers x 4 to 11 and y 3 to 11 of its 16
  // x 15 cell, and the grey around it is the mask colour given to Add(), so it turns transparent.
  QImage strip(16 * static_cast<int>(colours.size()), 15, QImage::Format_RGB32);
  strip.fill(qRgb(192, 192, 192));
  int n = 0;
  for (QRgb c : colours) {
    for (int y = 3; y < 12; ++y)
      for (int x = 4; x < 12; ++x) strip.setPixel(n * 16 + x, y, c);
    ++n;
  }
  CBitmap bitmap;
  bitmap.Attach(CreateBitmapFromImage(strip));
  ASSERT_TRUE(list.Create(16, 15, ILC_COLOR24 | ILC_MASK, 0, 4));
  list.Add(&bitmap, RGB(192, 192, 192));
}

// Whether any pixel of the rectangle (client coordinates of the bar) has the colour, give or take
// the blending at the edges of smoothed text.
bool HasColour(const QImage& shot, const CRect& r, QRgb colour) {
  // Channels may differ by up to 48, so a red of 220 is matched by 172 to 255. Two colours that a
  // test wants to tell apart must be further apart than that in at least one channel.
  auto near = [](int a, int b) { return std::abs(a - b) <= 48; };
  // The loops are clamped to the image, so a rectangle partly outside is searched where it
  // overlaps, and one wholly outside gives false.
  for (int y = std::max<int>(r.top, 0); y < r.bottom && y < shot.height(); ++y)
    for (int x = std::max<int>(r.left, 0); x < r.right && x < shot.width(); ++x) {
      QRgb p = shot.pixel(x, y);
      if (near(qRed(p), qRed(colour)) && near(qGreen(p), qGreen(colour)) && near(qBlue(p), qBlue(colour))) return true;
    }
  return false;
}

}  // namespace

TEST(UiToolBar, CustomDrawStagesCarryEachButtonsRectangleAndState) {
  BarFixture<CDrawParent, CCustomBar> f;
  auto& parent = f.parent;
  auto& bar = f.bar;
  const TBBUTTON buttons[] = {Button(501), Button(502), Separator(), Button(503, BTNS_CHECK), Button(504), Button(505)};
  ASSERT_TRUE(bar.AddButtons(6, buttons));
  bar.CheckButton(503);
  bar.EnableButton(504, FALSE);
  // No mouse button is held in this move, so it only marks 501 as hot. The press on 502 that
  // follows does not take that mark away, which is how both states can be seen in one paint.
  Move(bar, 5, 5, 0);   // 501 becomes hot
  Down(bar, 30, 5);     // 502 held down
  // Creating the bar and the mouse messages may already have painted it, so the record is emptied
  // to hold exactly one paint.
  bar.seen.clear();
  bar.Invalidate();
  Pump();

  std::vector<DWORD> stages;
  for (const StageSeen& s : bar.seen) stages.push_back(s.stage);
  std::vector<DWORD> expected = {CDDS_PREPAINT};
  // Six entries less the separator leave five items with two stages each. With the bar's own first
  // and last stage that makes twelve.
  for (int i = 0; i < 5; ++i) {
    expected.push_back(CDDS_ITEMPREPAINT);
    expected.push_back(CDDS_ITEMPOSTPAINT);
  }
  expected.push_back(CDDS_POSTPAINT);
  EXPECT_EQ(stages, expected) << "no item stage for the separator";
  EXPECT_EQ(parent.customDraws, 0) << "the reflected handler took every stage";
  EXPECT_EQ(bar.colours, GetSysColor(COLOR_BTNTEXT));

  // The left edges count the separator's 8 although it has no stage: 503 starts at 24 + 24 + 8 =
  // 56. 505 has no state bits, which shows that the others do not spill over to it.
  struct Case {
    uintptr_t id;
    UINT state;
    CRect rc;
  } cases[] = {{501, CDIS_HOT, CRect(0, 0, 24, 22)},
               {502, CDIS_SELECTED, CRect(24, 0, 48, 22)},
               {503, CDIS_CHECKED, CRect(56, 0, 80, 22)},
               {504, CDIS_DISABLED, CRect(80, 0, 104, 22)},
               {505, 0, CRect(104, 0, 128, 22)}};
  for (const Case& c : cases) {
    const StageSeen* item = nullptr;
    for (const StageSeen& s : bar.seen)
      if (s.stage == CDDS_ITEMPREPAINT && s.id == c.id) item = &s;
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->state, c.state) << c.id;
    EXPECT_EQ(item->rc, c.rc) << c.id;
  }
  // The button was held down during the paint on purpose; it is released here so that leaving the
  // bar is tested without a press in progress.
  Up(bar, 30, 5);

  // Leaving the bar clears the hot button.
  bar.SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(bar.GetHotItem(), -1);
}

// The solid red square makes the image easy to find. It must show when the handler leaves the
// drawing alone, and be gone when items are skipped or when the disabled look replaces its colour.
TEST(UiToolBar, ItemsSkippedByTheHandlerDrawNothingAndADoNothingHandlerKeepsTheDefault) {
  const QRgb red = qRgb(220, 0, 0);
  struct Case {
    const char* name;
    CCustomBar::Mode mode;
    bool disabled;
    bool imageShown;
  } cases[] = {
      {"do nothing", CCustomBar::Mode::DoNothing, false, true},
      {"items with post paint", CCustomBar::Mode::Items, false, true},
      {"skip items", CCustomBar::Mode::SkipItems, false, false},
      {"disabled: greyed", CCustomBar::Mode::DoNothing, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture<CDrawParent, CCustomBar> f;
    auto& parent = f.parent;
    auto& bar = f.bar;
    bar.mode = c.mode;
    CImageList images;
    MakeImages(images, {red});
    bar.SetImageList(&images);
    EXPECT_EQ(bar.GetImageList(), &images);
    const TBBUTTON buttons[] = {Button(601, BTNS_BUTTON, 0)};
    ASSERT_TRUE(bar.AddButtons(1, buttons));
    if (c.disabled) bar.EnableButton(601, FALSE);
    CRect r;
    ASSERT_TRUE(bar.GetItemRect(0, &r));
    QImage shot = GetBackingStore(&bar);
    EXPECT_EQ(HasColour(shot, r, red), c.imageShown);
    EXPECT_EQ(parent.customDraws, 0);
    // Without this check a bar that sent no custom-draw notifications could still pass the cases
    // that expect the image.
    EXPECT_FALSE(bar.seen.empty());
  }
}

TEST(UiToolBar, ItemHandlerSetsTheTextColourOfTheDefaultDrawing) {
  // The same caption is drawn twice, once as offered and once with the changed colour, so the
  // first pass shows that magenta does not come from anything else.
  for (CCustomBar::Mode mode : {CCustomBar::Mode::DoNothing, CCustomBar::Mode::Recolour}) {
    BarFixture<CDrawParent, CCustomBar> f;
    f.bar.mode = mode;
    TBBUTTON b = Button(651);
    // Wide letters with several strokes give enough pixels close to the full text colour, where
    // thin smoothed strokes might fall outside the tolerance of HasColour().
    b.iString = reinterpret_cast<intptr_t>("MMMM");
    ASSERT_TRUE(f.bar.AddButtons(1, &b));
    CRect r;
    ASSERT_TRUE(f.bar.GetItemRect(0, &r));
    QImage shot = GetBackingStore(&f.bar);
    EXPECT_EQ(HasColour(shot, r, qRgb(255, 0, 255)), mode == CCustomBar::Mode::Recolour);
    // Black is required in the untouched pass alone; when the colour was changed the second
    // operand makes the check pass.
    EXPECT_TRUE(HasColour(shot, r, qRgb(0, 0, 0)) || mode == CCustomBar::Mode::Recolour);
  }
}

TEST(UiToolBar, WithoutAReflectedHandlerTheParentHearsThePrePaint) {
  // This bar is a plain CToolBarCtrl without a handler of its own, so the notification goes on to
  // the parent.
  BarFixture<CDrawParent> f(0);
  auto& parent = f.parent;
  auto& bar = f.bar;
  const TBBUTTON buttons[] = {Button(701), Button(702)};
  ASSERT_TRUE(bar.AddButtons(2, buttons));
  // Paints during the set-up may have been counted already. After the reset one repaint gives one
  // notification, although the bar has two buttons.
  parent.customDraws = 0;
  bar.Invalidate();
  Pump();
  EXPECT_EQ(parent.customDraws, 1) << "a default answer asks for no item stages";
}

namespace {

constexpr UINT kToolBarResource = 8101;
constexpr UINT kOpen = 8111, kSave = 8112, kPrint = 8113;

}  // namespace

TEST(UiToolBar, LoadToolBarTakesButtonsAndImagesFromTheResources) {
  QImage strip(48, 15, QImage::Format_RGB32);
  strip.fill(qRgb(192, 192, 192));
  const QRgb colours[3] = {qRgb(200, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 200)};
  for (int n = 0; n < 3; ++n)
    for (int y = 2; y < 13; ++y)
      for (int x = 3; x < 13; ++x) strip.setPixel(n * 16 + x, y, colours[n]);
  RegisterBitmapResource(kToolBarResource, strip);
  // The 0 becomes a separator and uses up no image, so the three images of the strip go to the
  // first, third and fourth entries. Bitmap and tool bar are registered under the same number, as
  // LoadToolBar() takes a single one.
  RegisterToolBarResource(kToolBarResource, 16, 15, {kOpen, 0, kSave, kPrint});

  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect(0, 0, 0, 0)));
  ASSERT_TRUE(bar.LoadToolBar(kToolBarResource));
  // Nothing is registered under this number. The failed load must leave the buttons of the first
  // one in place, which the count below confirms.
  EXPECT_FALSE(bar.LoadToolBar(kToolBarResource + 1));
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetItemID(0), kOpen);
  EXPECT_EQ(bar.GetItemID(1), static_cast<UINT>(ID_SEPARATOR));
  EXPECT_EQ(bar.CommandToIndex(kPrint), 3);
  // The button size follows from the image size plus 7 each way: 16 + 7 = 23 and 15 + 7 = 22.
  EXPECT_EQ(bar.GetToolBarCtrl().GetButtonSize(), CSize(23, 22));
  ASSERT_NE(bar.GetToolBarCtrl().GetImageList(), nullptr);
  EXPECT_EQ(bar.GetToolBarCtrl().GetImageList()->GetImageCount(), 3);
  UINT id, style;
  int image;
  bar.GetButtonInfo(3, id, style, image);
  EXPECT_EQ(id, kPrint);
  EXPECT_EQ(style, TBBS_BUTTON);
  // The last entry has index 3 but image 2, because the separator is skipped when images are
  // handed out.
  EXPECT_EQ(image, 2);

  // Each button shows its own image.
  QImage shot = GetBackingStore(&bar);
  // Index 1 is the separator. For the entries after it the image number is the index less one, so
  // 2 and 3 map to the second and third colour.
  for (int index : {0, 2, 3}) {
    CRect r;
    bar.GetItemRect(index, &r);
    EXPECT_TRUE(HasColour(shot, r, colours[index == 0 ? 0 : index - 1])) << index;
  }

  // The separator becomes 100 wide, with a control over it that talks to the frame.
  bar.SetButtonInfo(1, 8120, TBBS_SEPARATOR, 100);
  CRect sep;
  bar.GetItemRect(1, &sep);
  EXPECT_EQ(sep.Width(), 100);
  CRect save;
  bar.GetItemRect(2, &save);
  EXPECT_EQ(save.left, sep.right);
  POINT onSeparator = sep.CenterPoint();
  EXPECT_EQ(bar.GetToolBarCtrl().HitTest(&onSeparator), -1);
  CSpyWnd combo;
  ASSERT_TRUE(combo.CreateChild(&bar, sep, 8120));
  // The spy window only supplies a handle here; the message is what a combo box would send to its
  // parent. The bar has no use for it and must pass it to the frame with the wParam unchanged.
  bar.SendMessage(WM_COMMAND, MAKEWPARAM(8120, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo.m_hWnd));
  ASSERT_EQ(frame.Count(WM_COMMAND), 1);
  EXPECT_EQ(frame.Last(WM_COMMAND)->wParam, MAKEWPARAM(8120, CBN_SELCHANGE));

  // Styles carry the state, with the enabled bit read as "disabled".
  bar.SetButtonStyle(2, TBBS_CHECKBOX | TBBS_CHECKED);
  EXPECT_TRUE(bar.GetToolBarCtrl().IsButtonChecked(kSave));
  EXPECT_EQ(bar.GetButtonStyle(2), TBBS_CHECKBOX | TBBS_CHECKED);
  bar.SetButtonStyle(3, TBBS_BUTTON | TBBS_DISABLED);
  EXPECT_FALSE(bar.GetToolBarCtrl().IsButtonEnabled(kPrint));
  ASSERT_TRUE(bar.SetButtonText(0, "打开"));
  EXPECT_EQ(bar.GetButtonText(0), CString("打开"));
}

// The borders are left 1, top 2, right 3 and bottom 4, so they add 4 to the width and 6 to the
// height. Three buttons of 30 give 94 unstretched, and a button of 26 gives 32.
TEST(UiToolBar, BarHeightComesFromTheButtonsAndBorders) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect(1, 2, 3, 4)));
  const UINT ids[] = {1, 2, 3};
  ASSERT_TRUE(bar.SetButtons(ids, 3));
  bar.SetSizes(CSize(30, 26), CSize(16, 15));
  EXPECT_EQ(bar.CalcFixedLayout(TRUE, TRUE), CSize(32767, 26 + 6));
  EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE), CSize(90 + 4, 26 + 6));
  // Laying out the frame gives the bar its full width of 400. The client area is that less the
  // borders: 400 - 4 = 396 by 32 - 6 = 26.
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
  CRect window, client;
  bar.GetWindowRect(&window);
  frame.ScreenToClient(&window);
  EXPECT_EQ(window, CRect(0, 0, 400, 32));
  bar.GetClientRect(&client);
  EXPECT_EQ(client.Size(), CSize(396, 26)) << "the borders are outside the client area";
  EXPECT_EQ(bar.GetStyle() & (CBRS_ALIGN_TOP | TBSTYLE_FLAT), TBSTYLE_FLAT)
      << "the window keeps the control style, the bar the alignment";
  EXPECT_EQ(bar.GetBarStyle() & CBRS_ALIGN_ANY, CBRS_ALIGN_TOP);

  // A height set by hand replaces the computed 32 altogether; buttons and borders no longer count.
  bar.SetHeight(40);
  EXPECT_EQ(bar.CalcFixedLayout(TRUE, TRUE).cy, 40);

  // Bars with border lines add them around.
  CToolBar lined;
  // The second bar needs its own identifier within the frame. Its border rectangle is all zero, so
  // the 4 extra pixels of height come from the lines that CBRS_TOP brings and CBRS_ALIGN_TOP does
  // not.
  ASSERT_TRUE(lined.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR + 1));
  lined.SetSizes(CSize(30, 26), CSize(16, 15));
  EXPECT_EQ(lined.CalcFixedLayout(TRUE, TRUE).cy, 26 + 4);
}

TEST(UiToolBar, BarDockedOnASideStandsItsButtonsInAColumn) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 300)));
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT, CRect(0, 0, 0, 0)));
  const UINT ids[] = {1, ID_SEPARATOR, 2, 3};
  ASSERT_TRUE(bar.SetButtons(ids, 4));
  bar.SetSizes(CSize(30, 26), CSize(16, 15));
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
  CRect window;
  bar.GetWindowRect(&window);
  frame.ScreenToClient(&window);
  EXPECT_EQ(window, CRect(0, 0, 30, 300)) << "as wide as a button, down the whole side";
  // The tops add up as the left edges do in a row: 26 for the first button, 8 for the separator,
  // then 26 each, ending at 86.
  const CRect column[] = {CRect(0, 0, 30, 26), CRect(0, 26, 30, 34), CRect(0, 34, 30, 60), CRect(0, 60, 30, 86)};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CRect r;
    bar.GetItemRect(i, &r);
    EXPECT_EQ(r, column[i]) << "the separator is a gap as high as it is wide";
  }

  // Docked along the top again, the buttons stand in one row.
  bar.SetBarStyle((bar.GetBarStyle() & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_TOP);
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
  CRect last;
  bar.GetItemRect(3, &last);
  // In the row the last button starts at 30 + 8 + 30 = 68.
  EXPECT_EQ(last, CRect(68, 0, 98, 26));
  // The argument is command 3, which is the last button, and not an index.
  EXPECT_FALSE(bar.GetToolBarCtrl().GetState(3) & TBSTATE_WRAP);
}

namespace {

// A frame with update handlers: 901 disabled, 902 checked, 903 indeterminate; 904 has only a
// command handler; 905 has neither.
class CUpdatingFrame : public CSpyWnd {
 public:
  // Returning TRUE says that a handler has set the state. FALSE leaves the command to the default
  // rule, which then asks HasCommandHandler().
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    switch (ui->m_nID) {
      case 901: ui->Enable(FALSE); return TRUE;
      case 902: ui->SetCheck(1); return TRUE;
      case 903: ui->SetCheck(2); return TRUE;
      default: return FALSE;
    }
  }
  // Covers 904, which has no case above. For that command this answer alone decides whether it
  // stays enabled.
  BOOL HasCommandHandler(UINT id) override { return id >= 901 && id <= 904; }
};

}  // namespace

TEST(UiToolBar, IdleUpdateSetsButtonStatesFromTheOwnersHandlers) {
  CUpdatingFrame frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {901, 902, ID_SEPARATOR, 903, 904, 905};
  ASSERT_TRUE(bar.SetButtons(ids, 6));
  CToolBarCtrl& ctrl = bar.GetToolBarCtrl();

  // The wParam says whether commands that nobody handles are to be disabled. With FALSE, 904 and
  // 905 stay enabled; with TRUE below, only 905 of the two goes grey. The states can be read at
  // once because the message is sent and not posted.
  bar.SendMessage(WM_IDLEUPDATECMDUI, FALSE);
  struct Case {
    UINT id;
    bool enabled, checked, indeterminate;
  };
  // 903 is expected to be indeterminate and not checked: the two are separate states, so the third
  // check value must not set both.
  const Case keep[] = {{901, false, false, false}, {902, true, true, false}, {903, true, false, true},
                       {904, true, false, false}, {905, true, false, false}};
  for (const Case& c : keep) {
    EXPECT_EQ(ctrl.IsButtonEnabled(c.id) != FALSE, c.enabled) << c.id;
    EXPECT_EQ(ctrl.IsButtonChecked(c.id) != FALSE, c.checked) << c.id;
    EXPECT_EQ(ctrl.SendMessage(TB_ISBUTTONINDETERMINATE, c.id) != 0, c.indeterminate) << c.id;
  }
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_TRUE(ctrl.IsButtonEnabled(904)) << "a command handler keeps it enabled";
  EXPECT_FALSE(ctrl.IsButtonEnabled(905)) << "nobody handles it";
  EXPECT_FALSE(ctrl.IsButtonEnabled(901));

  // A disabled button ignores the mouse.
  CRect r;
  bar.GetItemRect(bar.CommandToIndex(905), &r);
  Click(bar, r.CenterPoint().x, r.CenterPoint().y);
  // The count covers the frame's whole life, so the states set by the two updates sent no commands
  // either. The click on 904 afterwards is the control case, showing that such a click does
  // arrive.
  EXPECT_EQ(frame.Count(WM_COMMAND), 0);
  bar.GetItemRect(bar.CommandToIndex(904), &r);
  Click(bar, r.CenterPoint().x, r.CenterPoint().y);
  EXPECT_EQ(frame.Count(WM_COMMAND), 1);
}

TEST(UiToolBar, TooltipShowsTheCommandsTipAfterTheDelay) {
  // A string resource holds the long prompt and, after the line break, the short tip. The second
  // string has no break and is shown whole, and 9503 is left unregistered so that its tip stays
  // empty.
  RegisterStringResource(9501, "Open a conference file\nOpen");
  RegisterStringResource(9502, "Close");
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
  const UINT ids[] = {9501, 9502, 9503};
  ASSERT_TRUE(bar.SetButtons(ids, 3));
  CToolTipCtrl* tip = bar.GetToolBarCtrl().GetToolTips();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(bar.GetStyle() & TBSTYLE_TOOLTIPS);
  tip->SetDelayTime(TTDT_AUTOMATIC, 300);
  struct Case {
    int index;
    const char* shown;
  } cases[] = {{0, "Open"}, {1, "Close"}, {2, ""}};
  for (const Case& c : cases) {
    // The point is right of the three buttons. Each round starts with no button under the pointer
    // and no tip left from the round before, so the delay is measured from the next move.
    Move(bar, 200, 5, 0);  // off the buttons first
    Advance(1000);
    CRect r;
    bar.GetItemRect(c.index, &r);
    Move(bar, r.CenterPoint().x, r.CenterPoint().y, 0);
    // The two steps meet the delay of 300 exactly: at 299 nothing may show, and one more
    // millisecond brings the tip up.
    Advance(299);
    EXPECT_EQ(tip->GetShownText(), CString("")) << c.index;
    Advance(1);
    EXPECT_EQ(tip->GetShownText(), CString(c.shown)) << c.index;
  }
  // State changes and layouts that move nothing keep a shown tip up.
  CRect r;
  bar.GetItemRect(0, &r);
  Move(bar, 200, 5, 0);
  Advance(1000);
  Move(bar, r.CenterPoint().x, r.CenterPoint().y, 0);
  Advance(300);
  // The button disabled here is not the one under the pointer, and the sizes set next leave the
  // buttons where they are, so neither is a reason to take the tip away.
  bar.GetToolBarCtrl().EnableButton(9502, FALSE);
  bar.SetSizes(CSize(23, 22), CSize(16, 15));
  EXPECT_EQ(tip->GetShownText(), CString("Open"));
}

namespace {

constexpr UINT kSkinBitmap = 8201, kSkinFirst = 8211, kSkinSecond = 8212;

// A skinned bar: it paints its own borders, erases with a pattern brush, keeps its custom draw to
// itself without changing anything, and shows a masked image list from a bitmap resource with
// captions from the string table.
class CSkinnedBar : public CToolBar {
 public:
  CBrush pattern;
  CImageList images;
  int ncPaints = 0;

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    // The pattern covers the client area alone. Returning TRUE says that the background is done,
    // so no default erasing paints over it.
    dc->FillRect(&r, &pattern);
    return TRUE;
  }
  void OnNcPaint() override {
    ++ncPaints;
    // A window device context starts at the window's corner and includes the borders. The
    // rectangle from GetWindowRect() is in screen coordinates, so it is shifted to start at (0,
    // 0).
    CWindowDC dc(this);
    CRect r;
    GetWindowRect(&r);
    r.OffsetRect(-r.left, -r.top);
    // The fill takes in the client area as well, so that part depends on the background erase to
    // show the pattern again.
    dc.FillSolidRect(&r, RGB(0, 0, 128));
  }
  // Answering with the default and returning TRUE leaves the drawing unchanged but stops the
  // notification here, so the frame's count stays at zero. Other messages must still go to the
  // base class.
  BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW) {
      *result = CDRF_DODEFAULT;
      return TRUE;
    }
    return CToolBar::OnChildNotify(message, wp, lp, result);
  }
};

}  // namespace

TEST(UiToolBar, SkinnedBarPaintsItsBordersAndBackgroundAroundTheDefaultButtons) {
  QImage strip(32, 15, QImage::Format_RGB32);
  strip.fill(qRgb(192, 192, 192));
  for (int y = 3; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      strip.setPixel(x, y, qRgb(220, 0, 0));
      strip.setPixel(16 + x, y, qRgb(0, 0, 220));
    }
  RegisterBitmapResource(kSkinBitmap, strip);
  RegisterStringResource(kSkinFirst, "Mute the microphone\nMute");
  RegisterStringResource(kSkinSecond, "Camera");

  CDrawParent frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CSkinnedBar bar;
  QImage tile(8, 8, QImage::Format_RGB32);
  // The tile has a single colour, so the result does not depend on where the pattern is aligned.
  tile.fill(qRgb(0, 128, 128));
  CBitmap tileBitmap;
  tileBitmap.Attach(CreateBitmapFromImage(tile));
  ASSERT_TRUE(bar.pattern.CreatePatternBrush(&tileBitmap));
  // Borders of 4 on all sides are the offset used below whenever client coordinates are looked up
  // in the picture of the whole window.
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect(4, 4, 4, 4)));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(kSkinBitmap));
  ASSERT_TRUE(bar.images.Create(16, 15, ILC_COLOR24 | ILC_MASK, 0, 2));
  bar.images.Add(&bitmap, RGB(192, 192, 192));
  bar.SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bar.images));
  const UINT ids[] = {kSkinFirst, kSkinSecond};
  ASSERT_TRUE(bar.SetButtons(ids, 2));
  bar.SetButtonText(0, "Mute");
  bar.SetButtonText(1, "Camera");
  CRect first;
  bar.GetItemRect(0, &first);
  // The size measured with caption and image is fed back as the fixed button size. It has to be a
  // stable point: a bar that added room for the text once more would grow here.
  bar.SetSizes(first.Size(), CSize(16, 15));
  CRect again;
  bar.GetItemRect(0, &again);
  EXPECT_EQ(again, first) << "sizing to the first button keeps the layout";
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);

  QImage shot = GetBackingStore(&bar);  // the whole window: borders at (0, 0)
  EXPECT_GT(bar.ncPaints, 0);
  EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFF, qRgb(0, 0, 128) & 0xFFFFFF) << "the border is the bar's own";
  CRect client;
  bar.GetClientRect(&client);
  // The point is 3 pixels in from the right edge and 2 down in the client area, far from the two
  // buttons at the left; each coordinate gets the border of 4 added.
  EXPECT_EQ(shot.pixel(4 + client.right - 3, 4 + 2) & 0xFFFFFF, qRgb(0, 128, 128) & 0xFFFFFF)
      << "past the buttons the pattern shows";
  for (int index : {0, 1}) {
    CRect r;
    bar.GetItemRect(index, &r);
    // Item rectangles are in client coordinates and the picture starts at the window's corner, so
    // they are shifted by the borders.
    r.OffsetRect(4, 4);
    EXPECT_TRUE(HasColour(shot, r, index == 0 ? qRgb(220, 0, 0) : qRgb(0, 0, 220))) << index;
  }
  EXPECT_EQ(frame.customDraws, 0);
}

namespace {

constexpr UINT kMenuFile = 8301, kMenuView = 8302, kMenuChoice = 8311;

// A menu bar made of a tool bar: fixed-width text buttons that draw themselves by state and open a
// popup under the button, held pressed while it runs.
class CMenuBar : public CToolBar {
 public:
  CMenu popup;
  QImage during;  // the bar as it looked while the popup ran
  std::vector<int> opened;

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (message != WM_NOTIFY) return CToolBar::OnChildNotify(message, wp, lp, result);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMTBCUSTOMDRAW*>(lp);
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
      } else {
        // Pressed is tested before hot, so the button that holds the popup turns red even while
        // the pointer is on it. Each state has its own colour, which lets the test read the state
        // from a picture.
        COLORREF c = (cd->nmcd.uItemState & CDIS_SELECTED) ? RGB(200, 0, 0)
                     : (cd->nmcd.uItemState & CDIS_HOT)    ? RGB(0, 0, 200)
                                                           : RGB(0, 160, 0);
        CDC::FromHandle(cd->nmcd.hdc)->FillSolidRect(&cd->nmcd.rc, c);
        *result = CDRF_SKIPDEFAULT;
      }
      return TRUE;
    }
    if (hdr->code == TBN_DROPDOWN) {
      auto* nm = reinterpret_cast<NMTOOLBAR*>(lp);
      opened.push_back(nm->iItem);
      CToolBarCtrl& ctrl = GetToolBarCtrl();
      // The press is set explicitly and painted at once with UpdateWindow(), so the picture taken
      // next shows the held button. The copy does not change when the bar is painted again after
      // the popup.
      ctrl.PressButton(static_cast<UINT>(nm->iItem), TRUE);
      UpdateWindow();
      during = GetBackingStore(this).copy();
      CRect r(nm->rcButton);
      ClientToScreen(&r);
      // Runs until the popup closes, and only then is the button released. The parent is passed as
      // owner, so the choice goes to the frame and not to the bar.
      popup.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, GetParent());
      ctrl.PressButton(static_cast<UINT>(nm->iItem), FALSE);
      *result = TBDDRET_DEFAULT;
      return TRUE;
    }
    return CToolBar::OnChildNotify(message, wp, lp, result);
  }
};

}  // namespace

TEST(UiToolBar, MenuBarDrawsItsButtonsByStateAndHoldsThePopupButtonDown) {
  CDrawParent frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CMenuBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT | TBSTYLE_LIST, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP));
  ASSERT_TRUE(bar.popup.CreatePopupMenu());
  bar.popup.AppendMenu(MF_STRING, kMenuChoice, "Exit");
  CToolBarCtrl& ctrl = bar.GetToolBarCtrl();
  // The same minimum and maximum make both buttons 50 wide, whatever their captions need, so the
  // second starts at 50.
  ctrl.SetButtonWidth(50, 50);
  TBBUTTON items[] = {Button(kMenuFile, BTNS_DROPDOWN, -2), Button(kMenuView, BTNS_DROPDOWN, -2)};
  items[0].iString = reinterpret_cast<intptr_t>("File");
  items[1].iString = reinterpret_cast<intptr_t>("View");
  ASSERT_TRUE(ctrl.AddButtons(2, items));
  CRect file, view;
  bar.GetItemRect(0, &file);
  bar.GetItemRect(1, &view);
  EXPECT_EQ(file.Width(), 50);
  EXPECT_EQ(view.left, 50);
  EXPECT_EQ(view.Width(), 50);

  // Hovering without a press must colour the item under the pointer alone, which is why the other
  // one is checked for green and also for the absence of blue.
  Move(bar, view.CenterPoint().x, view.CenterPoint().y, 0);
  QImage shot = GetBackingStore(&bar);
  EXPECT_TRUE(HasColour(shot, view, qRgb(0, 0, 200))) << "the hot item";
  EXPECT_TRUE(HasColour(shot, file, qRgb(0, 160, 0)));
  EXPECT_FALSE(HasColour(shot, file, qRgb(0, 0, 200)));

  // Position 0 is the only item, "Exit". The popup runs inside the press, so the driver can be
  // removed before the pump delivers what is still pending.
  SetPopupMenuDriverForTest([](HMENU) { return 0; });
  Down(bar, file.CenterPoint().x, file.CenterPoint().y);
  Up(bar, file.CenterPoint().x, file.CenterPoint().y);
  SetPopupMenuDriverForTest(nullptr);
  Pump();
  EXPECT_EQ(bar.opened, std::vector<int>{static_cast<int>(kMenuFile)});
  ASSERT_FALSE(bar.during.isNull());
  EXPECT_TRUE(HasColour(bar.during, file, qRgb(200, 0, 0))) << "held down while the popup ran";
  EXPECT_FALSE(ctrl.IsButtonPressed(kMenuFile));
  // The single command is the popup's choice. The drop-down button itself adds none, because the
  // default answer ends its press without a click.
  ASSERT_EQ(frame.Count(WM_COMMAND), 1);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(frame.Last(WM_COMMAND)->wParam)), kMenuChoice);
  EXPECT_EQ(frame.customDraws, 0);
}

TEST(UiToolBar, TipsFollowTheBarStyleSetAfterCreation) {
  RegisterStringResource(9601, "Record\nRecord");
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {9601};
  ASSERT_TRUE(bar.SetButtons(ids, 1));
  EXPECT_EQ(bar.GetToolBarCtrl().GetToolTips(), nullptr);
  // Measured while the bar still has its border lines, to compare with the height after the style
  // change.
  int before = bar.CalcFixedLayout(TRUE, TRUE).cy;

  // One call adds the tip styles and removes the border lines, so the bar has to create its tip
  // control and compute its height anew. The 4 pixels lost are the lines; another 4 remain between
  // window and client height.
  bar.SetBarStyle((bar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~CBRS_BORDER_ANY);
  CToolTipCtrl* tip = bar.GetToolBarCtrl().GetToolTips();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(bar.CalcFixedLayout(TRUE, TRUE).cy, before - 4) << "the border lines went";
  CRect window, client;
  bar.GetWindowRect(&window);
  bar.GetClientRect(&client);
  EXPECT_EQ(window.Height() - client.Height(), 4) << "only the top and bottom borders are left";
  CRect r;
  bar.GetItemRect(0, &r);
  Move(bar, r.CenterPoint().x, r.CenterPoint().y, 0);
  Advance(1000);
  EXPECT_EQ(tip->GetShownText(), CString("Record"));

  // Taking the style away again must undo the effect of setting it, so the bar reports no tip
  // control any more.
  bar.SetBarStyle(bar.GetBarStyle() & ~CBRS_TOOLTIPS);
  EXPECT_EQ(bar.GetToolBarCtrl().GetToolTips(), nullptr);
}
