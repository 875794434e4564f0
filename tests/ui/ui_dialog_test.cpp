// Dialogs from templates, the dialog manager, standard controls, tooltips and menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "ui_controls.h"
#include "ui_dialog.h"
#include "ui_menu.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {

// Checks dialogs, controls, tooltips and popup menus through what a program using them sees:
// messages at the parent, values read back and painted pixels. The dialog tests share one
// template, which the constructor of CTestDialog registers, so constructing a dialog has to come
// before creating it. Controls report to their parent with WM_COMMAND, WM_NOTIFY or WM_HSCROLL; a
// notification the parent leaves unanswered goes back to the control through OnChildNotify, where
// small subclasses veto or draw. Popup menus are run by a test driver that returns the index of
// the item to choose; it must be set before TrackPopupMenu and is reset to null afterwards.
constexpr UINT kTemplate = 500;
constexpr int kEdit = 1001, kCheck = 1002, kStatic = 1003;

// Positions and sizes are in dialog units, not pixels. The order of the entries is also the tab
// order: edit, check box, OK, Cancel. The label has no WS_TABSTOP and is passed over.
void RegisterTestTemplate() {
  DialogTemplate t{kTemplate, 0, 0, 200, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, "测试", "宋体", 9,
                   {{"Edit", kEdit, "", 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
                    {"Button", kCheck, "check", 7, 25, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
                    {"Static", kStatic, "label", 7, 40, 60, 10, WS_VISIBLE | SS_LEFT},
                    {"Button", IDOK, "OK", 90, 80, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
                    {"Button", IDCANCEL, "Cancel", 145, 80, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON}}};
  RegisterDialogTemplate(t);
}

class CTestDialog : public CDialog {
 public:
  // The base class receives just the template's id, so it is early enough to register the template
  // in the body, before Create or DoModal looks it up.
  explicit CTestDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) { RegisterTestTemplate(); }
  CString m_text;
  int m_check = 0;
  std::function<void()> onInit;
  BOOL OnInitDialog() override {
    // The base call comes first because it copies the members into the controls; onInit then finds
    // them filled.
    CDialog::OnInitDialog();
    if (onInit) onInit();
    return TRUE;
  }
  // One function serves both directions: dx knows whether the controls are being filled or read,
  // so a field is listed once.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kEdit, m_text);
    DDX_Check(dx, kCheck, m_check);
  }
};

// Logs in place of drawing: a DrawItem call adds the itemState it was given, so states.back() is
// the look the button was last asked to show.
class CTrackedButton : public CButton {
 public:
  std::vector<UINT> states;
  bool subclassed = false;
  void PreSubclassWindow() override { subclassed = true; }
  void DrawItem(LPDRAWITEMSTRUCT dis) override { states.push_back(dis->itemState); }
};

TEST(UiDialogs, TemplateControlsGetTheirIdsAndPixelRectangles) {
  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  CWnd* edit = dlg.GetDlgItem(kEdit);
  ASSERT_NE(edit, nullptr);
  CRect r;
  edit->GetWindowRect(&r);
  // GetWindowRect answers in screen coordinates, so the rectangle is brought into the dialog's.
  // The corner 7 becomes 10.5 and rounds to 11; the width of 50 units is 75 pixels, giving 86, and
  // the height of 14 is 21, giving 32.
  dlg.ScreenToClient(&r);
  // Dialog units at 6 x 12 base units: x * 6 / 4, y * 12 / 8, rounded.
  EXPECT_EQ(r, CRect(11, 11, 86, 32));
  CRect client;
  dlg.GetClientRect(&client);
  // The template's 200 by 100 units are the client area: 200 * 6 / 4 = 300 and 100 * 12 / 8 = 150.
  // The caption comes on top of that.
  EXPECT_EQ(client.Size(), CSize(300, 150));
  EXPECT_EQ(dlg.GetDlgItem(IDOK)->GetWindowText(), CString("OK"));
  // The handle is noted before subclassing to show that the existing control is taken over and not
  // replaced by a new one.
  HWND before = dlg.GetDlgItem(kCheck)->m_hWnd;
  CTrackedButton check;
  ASSERT_TRUE(check.SubclassDlgItem(kCheck, &dlg));
  EXPECT_TRUE(check.subclassed);
  EXPECT_EQ(check.m_hWnd, before);
  // From here on a lookup by handle must yield this object, so that messages for the control reach
  // its overrides.
  EXPECT_EQ(CWnd::FromHandle(before), &check);
  check.SetCheck(BST_CHECKED);
  // The state is set through the object and read through the dialog, which shows that both mean
  // the same control.
  EXPECT_EQ(IsDlgButtonChecked(&dlg, kCheck), static_cast<UINT>(BST_CHECKED));
  dlg.DestroyWindow();
  // The dialog destroys the control's window, while check is a local variable that lives on, so it
  // must be left without a handle.
  EXPECT_EQ(check.m_hWnd, nullptr);
}

TEST(UiDialogs, DdxTextAndCheckGoBothWays) {
  CTestDialog dlg;
  // Text outside ASCII must survive the way into the control and back.
  dlg.m_text = "你好";
  dlg.m_check = 1;
  ASSERT_TRUE(dlg.Create(kTemplate));  // OnInitDialog puts the members into the controls
  EXPECT_EQ(GetDlgItemText(&dlg, kEdit), CString("你好"));
  EXPECT_EQ(IsDlgButtonChecked(&dlg, kCheck), 1u);
  SetDlgItemText(&dlg, kEdit, "changed");
  CheckDlgButton(&dlg, kCheck, BST_UNCHECKED);
  // TRUE reads the controls into the members; until this call the members keep their old values.
  dlg.UpdateData(TRUE);
  EXPECT_EQ(dlg.m_text, CString("changed"));
  EXPECT_EQ(dlg.m_check, 0);
  dlg.DestroyWindow();
}

// The action runs while the dialog is inside its modal loop, and expected is what DoModal must
// then return.
struct ModalCase {
  const char* name;
  std::function<void(CTestDialog&)> action;
  int expected;
};

TEST(UiDialogs, DoModalReturnsTheEndDialogCodeAndDisablesTheOwnerMeanwhile) {
  // Enter ends in IDOK through the default button, Escape and WM_CLOSE end in IDCANCEL, and
  // EndDialog passes its own code through. The keys are sent to the edit's focus proxy, the widget
  // that takes its keyboard input.
  std::vector<ModalCase> cases = {
      {"enter", [](CTestDialog& d) { QTest::keyClick(d.GetDlgItem(kEdit)->GetWidget()->focusProxy(), Qt::Key_Return); }, IDOK},
      {"escape", [](CTestDialog& d) { QTest::keyClick(d.GetDlgItem(kEdit)->GetWidget()->focusProxy(), Qt::Key_Escape); }, IDCANCEL},
      {"close", [](CTestDialog& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
      {"end", [](CTestDialog& d) { d.EndDialog(77); }, 77},
  };
  for (const ModalCase& c : cases) {
    CSpyWnd owner;
    ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 400, 300)));
    CTestDialog dlg(&owner);
    bool ownerDisabled = false;
    dlg.onInit = [&] {
      // DoModal blocks, so the action has to be planned from inside it. The zero timer delays it
      // until initialisation is over and events are being processed.
      QTimer::singleShot(0, [&] {
        // The owner is enabled again by the time DoModal returns, so its disabled state has to be
        // recorded here.
        ownerDisabled = !owner.IsWindowEnabled();
        c.action(dlg);
      });
    };
    EXPECT_EQ(dlg.DoModal(), c.expected) << c.name;
    EXPECT_TRUE(ownerDisabled) << c.name;
    EXPECT_TRUE(owner.IsWindowEnabled()) << c.name;
    // Ending the modal loop also destroys the window; the dialog object stays, with its members
    // readable.
    EXPECT_EQ(dlg.m_hWnd, nullptr) << c.name;
  }
}

TEST(UiDialogs, TabMovesFocusAndTheDefaultPushFollowsIt) {
  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  CWnd* edit = dlg.GetDlgItem(kEdit);
  // With no focus set by the dialog itself, the first tab stop in the template has it.
  EXPECT_EQ(CWnd::GetFocus(), edit);
  CWnd* ok = dlg.GetDlgItem(IDOK);
  CWnd* cancel = dlg.GetDlgItem(IDCANCEL);
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  // The message is built by hand and passed straight to the dialog manager, so this test covers
  // its logic without the toolkit's key handling.
  MSG tab;
  tab.hwnd = edit->m_hWnd;
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  // TRUE means that the dialog manager has used the message, and a message loop must not dispatch
  // it as well.
  EXPECT_TRUE(dlg.IsDialogMessage(&tab));
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), kCheck);
  // A push button that gains the focus takes the default style from OK, so Enter would press the
  // focused button.
  cancel->SetFocus();
  EXPECT_EQ(cancel->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  // An edit cannot be the default button, so when the focus goes there the style returns to OK,
  // the template's own default.
  edit->SetFocus();
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(cancel->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  dlg.DestroyWindow();
}

// Tab pressed while a button has the keyboard goes to the dialog's next tab stop, as from an
// edit, and Shift+Tab to the one before: never along the toolkit's own chain of editors.
TEST(UiDialogs, TabFromAButtonGoesToTheDialogsNextTabStop) {
  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  dlg.ShowWindow(SW_SHOW);
  Pump();
  CWnd* check = dlg.GetDlgItem(kCheck);
  check->SetFocus();
  // This is a real key event to the button's widget, unlike the hand-made MSG in the test above,
  // so the toolkit's own focus handling has its chance to interfere.
  QTest::keyClick(check->GetWidget(), Qt::Key_Tab);
  Pump();
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(IDOK));
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, so this is what the dialog has to
  // recognise as going back.
  QTest::keyClick(dlg.GetDlgItem(IDOK)->GetWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  Pump();
  EXPECT_EQ(CWnd::GetFocus(), check);
  dlg.DestroyWindow();
}

TEST(UiDialogs, ModelessDialogDeletingItselfIsNeverTouchedAgain) {
  struct CSelfDeleting : CTestDialog {
    bool* gone;
    explicit CSelfDeleting(bool* g) : gone(g) {}
    // A modeless dialog has no modal loop to end, so cancelling destroys the window. That leads to
    // PostNcDestroy, where the object deletes itself.
    void OnCancel() override { DestroyWindow(); }
    void PostNcDestroy() override { *gone = true; delete this; }
  };
  bool gone = false;
  auto* dlg = new CSelfDeleting(&gone);
  ASSERT_TRUE(dlg->Create(kTemplate));
  HWND h = dlg->m_hWnd;
  ::PostMessage(h, WM_CLOSE, 0, 0);
  ::PostMessage(h, WM_USER, 0, 0);
  // WM_CLOSE destroys the window and frees the dialog while WM_USER is still queued behind it;
  // that second message must find no window.
  Pump();
  EXPECT_TRUE(gone);
  EXPECT_FALSE(IsWindow(h));
}

TEST(UiButtons, OwnerDrawnPressDragAndReleaseGiveStatesAndOneClick) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 100)));
  CTrackedButton b;
  ASSERT_TRUE(b.Create("owner", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &parent, 7));
  Pump();
  // Drawing caused by creation is dropped, so the states below come from the mouse.
  b.states.clear();
  // The parent's log is not cleared in this test, so the count runs on: 1 after the first click,
  // still 1 after the release outside, then 2 for the space key.
  auto clicks = [&] {
    int n = 0;
    for (auto& e : parent.log)
      if (e.message == WM_COMMAND && e.wParam == MAKEWPARAM(7, BN_CLICKED)) ++n;
    return n;
  };
  QWidget* w = b.GetWidget();
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  Pump();
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // drawn.
  ASSERT_FALSE(b.states.empty());
  EXPECT_TRUE(b.states.back() & ODS_SELECTED);
  QTest::mouseMove(w, QPoint(150, 10));  // outside the button, still captured
  Pump();
  // The button still has the capture, but it must look unpressed while a release would not count
  // as a click.
  EXPECT_FALSE(b.states.back() & ODS_SELECTED);
  QTest::mouseMove(w, QPoint(20, 12));
  Pump();
  // Coming back inside with the button still held shows it pressed again, and the release that
  // follows is a click.
  EXPECT_TRUE(b.states.back() & ODS_SELECTED);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
  Pump();
  EXPECT_EQ(clicks(), 1);
  EXPECT_FALSE(b.states.back() & ODS_SELECTED);
  // Released outside: no click.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseMove(w, QPoint(150, 10));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
  Pump();
  EXPECT_EQ(clicks(), 1);
  // Space clicks.
  b.SetFocus();
  QTest::keyClick(w, Qt::Key_Space);
  Pump();
  EXPECT_EQ(clicks(), 2);
  // A disabled button gets no clicks.
  b.EnableWindow(FALSE);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  Pump();
  EXPECT_EQ(clicks(), 2);
}

TEST(UiControls, CtlColorPaintsTheStaticsBackground) {
  // The brush is declared before the windows and so outlives them, since the handler hands out its
  // handle whenever the label paints.
  CBrush brush(RGB(10, 200, 30));
  CSpyWnd parent;
  // wParam is the label's device context and the result is the brush to fill its background with.
  // Returning false for other messages leaves them to the default handling.
  parent.onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m != WM_CTLCOLORSTATIC) return false;
    CDC::FromHandle(reinterpret_cast<HDC>(w))->SetBkColor(RGB(10, 200, 30));
    *r = reinterpret_cast<LRESULT>(brush.m_hObject);
    return true;
  };
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 100)));
  CStatic label;
  ASSERT_TRUE(label.Create("x", WS_CHILD | WS_VISIBLE | SS_RIGHT, CRect(10, 10, 110, 40), &parent));
  Pump();
  QImage shot = GetBackingStore(&label);
  // The mask removes the alpha byte. The brush's 10, 200 and 30 are 0A, C8 and 1E in hex. The
  // pixel is at the left, away from the right-aligned text.
  EXPECT_EQ(shot.pixel(2, 25) & 0xFFFFFF, 0x0AC81Eu);
  EXPECT_GE(parent.Count(WM_CTLCOLORSTATIC), 1);
  // An id that has not been registered gives an empty string and no error.
  EXPECT_EQ(LoadStringResource(4242), CString(""));
  RegisterStringResource(4242, "视讯");
  EXPECT_EQ(LoadStringResource(4242), CString("视讯"));
}

TEST(UiControls, TooltipShowsAfterTheInitialDelay) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 200, 100)));
  CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&w));
  tip.SetDelayTime(TTDT_AUTOMATIC, 250);
  CRect r(10, 10, 50, 30);
  ASSERT_TRUE(tip.AddTool(&w, "关闭", &r, 5));
  // The tooltip sees no mouse input of its own here; it learns of the pointer from the messages
  // relayed to it.
  MSG move;
  move.hwnd = w.m_hWnd;
  move.message = WM_MOUSEMOVE;
  move.lParam = MAKELPARAM(20, 20);
  tip.RelayEvent(&move);
  // One millisecond short of the 250 ms delay nothing may show, and the next step brings the text.
  Advance(249);
  EXPECT_EQ(tip.GetShownText(), CString(""));
  Advance(1);
  EXPECT_EQ(tip.GetShownText(), CString("关闭"));
  // A tool is identified by its window and id together, so the same pair is needed to change its
  // text and to read it.
  tip.UpdateTipText("还原窗口", &w, 5);
  CString text;
  tip.GetText(text, &w, 5);
  EXPECT_EQ(text, CString("还原窗口"));
  // (150, 80) lies outside the tool's rectangle, and the tip must vanish at once, without any time
  // passing.
  move.lParam = MAKELPARAM(150, 80);
  tip.RelayEvent(&move);
  EXPECT_EQ(tip.GetShownText(), CString(""));
}

TEST(UiMenus, PopupChoiceArrivesAsOnePostedCommand) {
  CSpyWnd owner;
  ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 200, 100)));
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 301, "one");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 302, "two");
  menu.AppendMenu(MF_STRING | MF_GRAYED, 303, "three");
  // The driver stands in for the user. Its index skips separators, so 1 means "two", the item with
  // id 302.
  SetPopupMenuDriverForTest([](HMENU) { return 1; });
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner));
  EXPECT_EQ(owner.Count(WM_INITMENUPOPUP), 1);
  EXPECT_EQ(owner.Count(WM_COMMAND), 0);  // posted, not sent
  Pump();
  ASSERT_EQ(owner.Count(WM_COMMAND), 1);
  EXPECT_EQ(owner.Last(WM_COMMAND)->wParam, MAKEWPARAM(302, 0));
  // Index 2 is "three", since grayed items are counted; choosing it must return FALSE and post
  // nothing.
  SetPopupMenuDriverForTest([](HMENU) { return 2; });  // the grayed item
  EXPECT_FALSE(menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner));
  Pump();
  EXPECT_EQ(owner.Count(WM_COMMAND), 1);
  SetPopupMenuDriverForTest(nullptr);
  EXPECT_EQ(menu.GetMenuItemCount(), 4);
  // Menu positions do count the separator, unlike the driver's index: position 0 is 301, 1 the
  // separator and 2 is 302.
  EXPECT_EQ(menu.GetMenuItemID(2), 302u);
  menu.CheckMenuItem(302, MF_CHECKED);
  EXPECT_TRUE(menu.GetMenuState(302, MF_BYCOMMAND) & MF_CHECKED);
}

// An owner that turns its popups into owner-drawn items while they are open, keeping each
// item's text in a record of its own, and turns them back when they close.
class CPaintingOwner : public CSpyWnd {
 public:
  std::vector<std::string> records;  // reserved up front: item data points into it
  std::vector<std::string> measured, drawn;
  std::vector<HMENU> opened, closed;
  // Growing past 16 entries would move the strings and leave the item data pointing at freed
  // memory. Restore removes no records, so another opening adds to them; the test's single opening
  // uses four.
  CPaintingOwner() { records.reserve(16); }

  // The init and uninit messages are acted on and then still passed to the base class. Measure and
  // draw requests for this menu's items are answered here with TRUE.
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    switch (m) {
      case WM_INITMENUPOPUP: Convert(reinterpret_cast<HMENU>(w)); break;
      case WM_UNINITMENUPOPUP: Restore(reinterpret_cast<HMENU>(w)); break;
      case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        // Requests from other control types, or for items without a record, go to the base class,
        // as there is no string behind itemData to read.
        if (mis->CtlType != ODT_MENU || !mis->itemData) break;
        measured.push_back(*reinterpret_cast<std::string*>(mis->itemData));
        mis->itemWidth = 120;
        // Separators have id 0 and get a thin row of 5 pixels, where ordinary items get 22.
        mis->itemHeight = mis->itemID ? 22 : 5;
        return TRUE;
      }
      case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        if (dis->CtlType != ODT_MENU || !dis->itemData) break;
        drawn.push_back(*reinterpret_cast<std::string*>(dis->itemData));
        // The rectangle to draw in must have the width that was given when the item was measured.
        EXPECT_EQ(CRect(dis->rcItem).Width(), 120);
        return TRUE;
      }
      default: break;
    }
    return CSpyWnd::WindowProc(m, w, l);
  }

 private:
  void Convert(HMENU h) {
    opened.push_back(h);
    CMenu* menu = CMenu::FromHandle(h);
    for (int i = menu->GetMenuItemCount() - 1; i >= 0; --i) {
      MENUITEMINFO info;
      info.fMask = MIIM_TYPE | MIIM_DATA;
      ASSERT_TRUE(menu->GetMenuItemInfo(static_cast<UINT>(i), &info, TRUE));
      // Items that are already owner-drawn or carry data of their own are left alone, so Convert
      // cannot overwrite a pointer it does not own.
      if ((info.fType & MFT_OWNERDRAW) || info.dwItemData) continue;
      CString text;
      menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
      records.emplace_back(menu->GetMenuItemID(i) == 0 ? "-" : std::string(text));
      info.fMask = MIIM_TYPE | MIIM_DATA;
      // The flag is added to the existing type, so a separator remains one while it is drawn by
      // the owner.
      info.fType = (info.fType | MFT_OWNERDRAW) & ~MFT_BITMAP;
      // The item keeps a bare pointer into records, which works as long as the vector does not
      // reallocate.
      info.dwItemData = reinterpret_cast<uintptr_t>(&records.back());
      ASSERT_TRUE(menu->SetMenuItemInfo(static_cast<UINT>(i), &info, TRUE));
    }
  }
  void Restore(HMENU h) {
    closed.push_back(h);
    CMenu* menu = CMenu::FromHandle(h);
    for (int i = menu->GetMenuItemCount() - 1; i >= 0; --i) {
      MENUITEMINFO info;
      info.fMask = MIIM_TYPE | MIIM_DATA;
      // Items that Convert skipped for having data are passed over here too, unless they were
      // owner-drawn already.
      if (!menu->GetMenuItemInfo(static_cast<UINT>(i), &info, TRUE) || !(info.fType & MFT_OWNERDRAW)) continue;
      // The text is copied out of the record before the item data, the one link to it, is cleared.
      const std::string text = *reinterpret_cast<std::string*>(info.dwItemData);
      info.fType &= ~MFT_OWNERDRAW;
      info.dwItemData = 0;
      ASSERT_TRUE(menu->SetMenuItemInfo(static_cast<UINT>(i), &info, TRUE));
      UINT id = menu->GetMenuItemID(i);
      // Changing the type does not bring the caption back, so it is set again from the record.
      // Separators, with id 0, have none to set.
      if (id != 0) menu->ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, id, text.c_str());
    }
  }
};

TEST(UiMenus, OwnerDrawnItemsAreMeasuredDrawnAndChosenBetweenInitAndUninit) {
  CPaintingOwner owner;
  ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 200, 100)));
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 401, "Open\tCtrl+O");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 402, "Save");
  menu.AppendMenu(MF_STRING, 403, "Close");
  // Counted without the separator, Open is 0, Save is 1 although grayed, and Close is 2.
  SetPopupMenuDriverForTest([](HMENU) { return 2; });  // "Close": the separator is not an item
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner));
  SetPopupMenuDriverForTest(nullptr);

  // One opening must give exactly one init and one uninit, both for this menu's handle.
  EXPECT_EQ(owner.opened, std::vector<HMENU>{menu.m_hMenu});
  EXPECT_EQ(owner.closed, std::vector<HMENU>{menu.m_hMenu});
  const std::vector<std::string> items = {"Open\tCtrl+O", "-", "Save", "Close"};
  EXPECT_EQ(owner.measured, items) << "every item, the separator too, in menu order";
  EXPECT_EQ(owner.drawn, items);
  Pump();
  ASSERT_EQ(owner.Count(WM_COMMAND), 1);
  EXPECT_EQ(owner.Last(WM_COMMAND)->wParam, MAKEWPARAM(403, 0));

  // Closed again, the items are plain strings with their states.
  MENUITEMINFO info;
  char text[8];
  info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_DATA;
  info.dwTypeData = text;
  // cch goes in as the size of the buffer and comes back as the length of the full text. Seven
  // characters and the terminator fit into eight bytes, while the whole caption has 4 + 1 + 6 =
  // 11.
  info.cch = sizeof(text);
  ASSERT_TRUE(menu.GetMenuItemInfo(0, &info, TRUE));
  EXPECT_EQ(info.fType, MFT_STRING);
  EXPECT_EQ(info.dwItemData, 0u);
  EXPECT_STREQ(text, "Open\tCt") << "cut to the buffer";
  EXPECT_EQ(info.cch, 11u);
  info.fMask = MIIM_STATE;
  info.fState = MFS_CHECKED | MFS_GRAYED;
  // Without the last argument the item is found by its command id, not by its position.
  ASSERT_TRUE(menu.SetMenuItemInfo(403, &info));
  EXPECT_EQ(menu.GetMenuState(403, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED | MF_DISABLED),
            MF_CHECKED | MF_GRAYED | MF_DISABLED);
  info.fMask = MIIM_TYPE;
  ASSERT_TRUE(menu.GetMenuItemInfo(1, &info, TRUE));
  EXPECT_EQ(info.fType, MFT_SEPARATOR);
  // The menu has four items, so position 9 must be refused.
  EXPECT_FALSE(menu.GetMenuItemInfo(9, &info, TRUE));
}

}  // namespace

namespace {

class CVetoTab : public CTabCtrl {
 public:
  bool veto = false;
  // Receives the tab's own notifications after the parent has left them unanswered. TRUE with a
  // nonzero result refuses the selection change; the other cases go on to the base class.
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // lParam is a notification header for WM_NOTIFY, so the message is checked first and the &&
    // keeps hdr from being read for other messages.
    if (message == WM_NOTIFY && hdr->code == TCN_SELCHANGING && veto) {
      *result = TRUE;  // refuse the change
      return TRUE;
    }
    return CTabCtrl::OnChildNotify(message, wParam, lParam, result);
  }
};


TEST(UiCommonControls, TabItemsRectanglesHitTestAndAVetoableSelectionChange) {
  CSpyWnd parent;
  std::vector<UINT> codes;
  // The handler returns false after noting the code, which lets the notification travel on to the
  // tab's OnChildNotify.
  parent.onMessage = [&](UINT m, WPARAM, LPARAM l, LRESULT*) {
    if (m == WM_NOTIFY) codes.push_back(reinterpret_cast<NMHDR*>(l)->code);
    return false;
  };
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 200)));
  CVetoTab tab;
  ASSERT_TRUE(tab.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 310, 160), &parent, 9));
  EXPECT_EQ(tab.InsertItem(0, "一"), 0);
  EXPECT_EQ(tab.InsertItem(1, "second"), 1);
  EXPECT_EQ(tab.InsertItem(2, "third"), 2);
  EXPECT_EQ(tab.GetItemCount(), 3);
  EXPECT_EQ(tab.GetCurSel(), 0);
  CRect r0, r1, r2;
  tab.GetItemRect(0, &r0);
  tab.GetItemRect(1, &r1);
  tab.GetItemRect(2, &r2);
  // Tabs must join without a gap, each starting where the one before it ends.
  EXPECT_EQ(r1.left, r0.right);
  EXPECT_EQ(r2.left, r1.right);
  TCHITTESTINFO hit;
  hit.pt = r1.CenterPoint();
  EXPECT_EQ(tab.HitTest(&hit), 1);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL) << "the centre of a tab is on its caption";
  // This point lies in the page area far below the tabs, so no item is hit.
  hit.pt = CPoint(290, 140);
  EXPECT_EQ(tab.HitTest(&hit), -1);
  CRect page(0, 0, 300, 150), back;
  // FALSE turns the control's rectangle into the page area, and TRUE must undo that exactly.
  tab.AdjustRect(FALSE, &page);
  back = page;
  tab.AdjustRect(TRUE, &back);
  EXPECT_EQ(back, CRect(0, 0, 300, 150));
  EXPECT_GT(page.top, r0.bottom - 1);
  Pump();
  QTest::mouseClick(tab.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(r2.CenterPoint().x, r2.CenterPoint().y));
  EXPECT_EQ(tab.GetCurSel(), 2);
  // The list has not been cleared since the parent was created, so this also shows that inserting
  // tabs and selecting the first one sent no selection notifications.
  EXPECT_EQ(codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  tab.veto = true;
  codes.clear();
  QTest::mouseClick(tab.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(r1.CenterPoint().x, r1.CenterPoint().y));
  EXPECT_EQ(tab.GetCurSel(), 2);
  // The parent's window procedure saw the request, its reflection let the control refuse it,
  // and no change followed.
  EXPECT_EQ(codes, (std::vector<UINT>{TCN_SELCHANGING}));
}

class CDrawnSlider : public CSliderCtrl {
 public:
  std::vector<std::pair<DWORD, uintptr_t>> stages;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
    // The header is read only once the message is known to be WM_NOTIFY. What is not custom
    // drawing goes to the base class.
    if (message != WM_NOTIFY || cd->hdr.code != NM_CUSTOMDRAW) return CSliderCtrl::OnChildNotify(message, wParam, lParam, result);
    stages.emplace_back(cd->dwDrawStage, cd->dwItemSpec);
    // This answer asks for a call per part of the slider; without it the item stages recorded by
    // the test would not follow.
    if (cd->dwDrawStage == CDDS_PREPAINT) *result = CDRF_NOTIFYITEMDRAW;
    else if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_THUMB) {
      // The thumb is filled here and the default drawing then skipped, so that it does not cover
      // the red.
      CDC::FromHandle(cd->hdc)->FillSolidRect(&cd->rc, RGB(255, 0, 0));
      *result = CDRF_SKIPDEFAULT;
    } else *result = CDRF_DODEFAULT;
    return TRUE;
  }
};

TEST(UiCommonControls, SliderScrollsItsParentAndDrawsThroughCustomDrawStages) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 100)));
  CDrawnSlider slider;
  ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, CRect(10, 10, 126, 40), &parent, 4));
  slider.SetRange(0, 100);
  slider.SetPageSize(10);
  slider.SetPos(50);
  Pump();
  // The list describes a single paint: one call for the whole control, then ticks, channel and
  // thumb. The changes of range, page and position before the pump must not add further paints.
  std::vector<std::pair<DWORD, uintptr_t>> expected = {
      {CDDS_PREPAINT, 0}, {CDDS_ITEMPREPAINT, TBCD_TICS}, {CDDS_ITEMPREPAINT, TBCD_CHANNEL}, {CDDS_ITEMPREPAINT, TBCD_THUMB}};
  EXPECT_EQ(slider.stages, expected);
  CRect thumb;
  slider.GetThumbRect(&thumb);
  QImage shot = GetBackingStore(&slider);
  EXPECT_EQ(shot.pixel(thumb.CenterPoint().x, thumb.CenterPoint().y) & 0xFFFFFF, 0xFF0000u);
  parent.Clear();
  // A click beside the thumb moves by a page, not to the pointer: 50 + 10 = 60.
  QTest::mouseClick(slider.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(thumb.right + 20, 15));
  EXPECT_EQ(slider.GetPos(), 60);
  std::vector<UINT> codes;
  for (auto& e : parent.log)
    if (e.message == WM_HSCROLL) {
      // The low word of wParam holds the scroll code. The press gives the page step, and the
      // end-of-tracking code closes the action.
      codes.push_back(LOWORD(static_cast<DWORD>(e.wParam)));
      EXPECT_EQ(reinterpret_cast<HWND>(e.lParam), slider.m_hWnd);
    }
  EXPECT_EQ(codes, (std::vector<UINT>{TB_PAGEDOWN, TB_ENDTRACK}));
}

TEST(UiCommonControls, ProgressBarFillsItsFraction) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 100)));
  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), &parent, 3));
  bar.SetRange(0, 200);
  EXPECT_EQ(bar.SetPos(100), 0);
  // SetPos returns the position before the call, here 100, and the 500 is cut to the range's upper
  // end, 200.
  EXPECT_EQ(bar.SetPos(500), 100);
  EXPECT_EQ(bar.GetPos(), 200);
  // 50 of 200 is a quarter, so a bar 200 pixels wide is filled up to x = 50. The pixels checked,
  // 49 and 51, lie on either side of that edge.
  bar.SetPos(50);
  bar.SetBarColor(RGB(0, 0, 255));
  bar.SetBkColor(RGB(255, 255, 255));
  QImage shot = GetBackingStore(&bar);
  // QImage keeps blue in the low byte, so RGB(0, 0, 255) reads back as 0x0000FF.
  EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shot.pixel(49, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shot.pixel(51, 10) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace

namespace {

TEST(UiCommonControls, ComboBoxStringsSelectionDataAndNotifications) {
  CSpyWnd parent;
  std::vector<UINT> codes;
  parent.onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT*) {
    // The low word is the control's id and the high word the notification code; other commands are
    // ignored.
    if (m == WM_COMMAND && LOWORD(static_cast<DWORD>(w)) == 12) codes.push_back(HIWORD(static_cast<DWORD>(w)));
    return false;
  };
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, CRect(10, 10, 160, 120), &parent, 12));
  EXPECT_EQ(combo.AddString("pear"), 0);
  // The new string sorts before "pear" and takes index 0, which moves "pear" to 1.
  EXPECT_EQ(combo.AddString("Apple"), 0);  // sorted, case-insensitively
  EXPECT_EQ(combo.AddString("zucchini"), 2);
  // InsertString with -1 appends and ignores the sorting, so "last" ends up behind "zucchini".
  EXPECT_EQ(combo.InsertString(-1, "last"), 3);
  EXPECT_EQ(combo.GetCount(), 4);
  CString text;
  combo.GetLBText(1, text);
  EXPECT_EQ(text, CString("pear"));
  // An exact search ignores case but needs the whole string, so "pea" fails on the next line. The
  // -1 makes it start at the first item.
  EXPECT_EQ(combo.FindStringExact(-1, "PEAR"), 1);
  EXPECT_EQ(combo.FindStringExact(-1, "pea"), CB_ERR);
  EXPECT_EQ(combo.SetItemData(2, 4242), 0);
  EXPECT_EQ(combo.GetItemData(2), 4242u);
  // An index past the end is an error and leaves nothing selected.
  EXPECT_EQ(combo.SetCurSel(9), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), -1);
  // SelectString, unlike the exact search, is satisfied with a matching beginning.
  EXPECT_EQ(combo.SelectString(-1, "zu"), 2);
  EXPECT_EQ(combo.GetWindowText(), CString("zucchini"));
  EXPECT_TRUE(codes.empty());  // programmatic changes notify nothing
  // A user's choice (keyboard) reports CBN_SELCHANGE.
  Pump();
  combo.SetFocus();
  // Up moves from index 2 to 1, and because it comes from the user it must notify the parent,
  // unlike the calls above.
  QTest::keyClick(combo.GetWidget()->focusProxy(), Qt::Key_Up);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<UINT>(CBN_SELCHANGE)), codes.end());
  // DeleteString returns how many items are left, not the index that was removed.
  EXPECT_EQ(combo.DeleteString(0), 3);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
}

}  // namespace
