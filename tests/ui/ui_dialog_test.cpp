// Dialogs from templates, the dialog manager, standard controls, tooltips and menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "ui_controls.h"
#include "ui_dialog.h"
#include "ui_menu.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

constexpr UINT kTemplate = 500;
constexpr int kEdit = 1001, kCheck = 1002, kStatic = 1003;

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
  explicit CTestDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) { RegisterTestTemplate(); }
  CString m_text;
  int m_check = 0;
  std::function<void()> onInit;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (onInit) onInit();
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kEdit, m_text);
    DDX_Check(dx, kCheck, m_check);
  }
};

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
  dlg.ScreenToClient(&r);
  // Dialog units at 6 x 12 base units: x * 6 / 4, y * 12 / 8, rounded.
  EXPECT_EQ(r, CRect(11, 11, 86, 32));
  CRect client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client.Size(), CSize(300, 150));
  EXPECT_EQ(dlg.GetDlgItem(IDOK)->GetWindowText(), CString("OK"));
  HWND before = dlg.GetDlgItem(kCheck)->m_hWnd;
  CTrackedButton check;
  ASSERT_TRUE(check.SubclassDlgItem(kCheck, &dlg));
  EXPECT_TRUE(check.subclassed);
  EXPECT_EQ(check.m_hWnd, before);
  EXPECT_EQ(CWnd::FromHandle(before), &check);
  check.SetCheck(BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(&dlg, kCheck), static_cast<UINT>(BST_CHECKED));
  dlg.DestroyWindow();
  EXPECT_EQ(check.m_hWnd, nullptr);
}

TEST(UiDialogs, DdxTextAndCheckGoBothWays) {
  CTestDialog dlg;
  dlg.m_text = "你好";
  dlg.m_check = 1;
  ASSERT_TRUE(dlg.Create(kTemplate));  // OnInitDialog puts the members into the controls
  EXPECT_EQ(GetDlgItemText(&dlg, kEdit), CString("你好"));
  EXPECT_EQ(IsDlgButtonChecked(&dlg, kCheck), 1u);
  SetDlgItemText(&dlg, kEdit, "changed");
  CheckDlgButton(&dlg, kCheck, BST_UNCHECKED);
  dlg.UpdateData(TRUE);
  EXPECT_EQ(dlg.m_text, CString("changed"));
  EXPECT_EQ(dlg.m_check, 0);
  dlg.DestroyWindow();
}

struct ModalCase {
  const char* name;
  std::function<void(CTestDialog&)> action;
  int expected;
};

TEST(UiDialogs, DoModalReturnsTheEndDialogCodeAndDisablesTheOwnerMeanwhile) {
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
      QTimer::singleShot(0, [&] {
        ownerDisabled = !owner.IsWindowEnabled();
        c.action(dlg);
      });
    };
    EXPECT_EQ(dlg.DoModal(), c.expected) << c.name;
    EXPECT_TRUE(ownerDisabled) << c.name;
    EXPECT_TRUE(owner.IsWindowEnabled()) << c.name;
    EXPECT_EQ(dlg.m_hWnd, nullptr) << c.name;
  }
}

TEST(UiDialogs, TabMovesFocusAndTheDefaultPushFollowsIt) {
  CTestDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  CWnd* edit = dlg.GetDlgItem(kEdit);
  EXPECT_EQ(CWnd::GetFocus(), edit);
  CWnd* ok = dlg.GetDlgItem(IDOK);
  CWnd* cancel = dlg.GetDlgItem(IDCANCEL);
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  MSG tab;
  tab.hwnd = edit->m_hWnd;
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  EXPECT_TRUE(dlg.IsDialogMessage(&tab));
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), kCheck);
  cancel->SetFocus();
  EXPECT_EQ(cancel->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  edit->SetFocus();
  EXPECT_EQ(ok->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(cancel->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  dlg.DestroyWindow();
}

TEST(UiDialogs, ModelessDialogDeletingItselfIsNeverTouchedAgain) {
  struct CSelfDeleting : CTestDialog {
    bool* gone;
    explicit CSelfDeleting(bool* g) : gone(g) {}
    void OnCancel() override { DestroyWindow(); }
    void PostNcDestroy() override { *gone = true; delete this; }
  };
  bool gone = false;
  auto* dlg = new CSelfDeleting(&gone);
  ASSERT_TRUE(dlg->Create(kTemplate));
  HWND h = dlg->m_hWnd;
  ::PostMessage(h, WM_CLOSE, 0, 0);
  ::PostMessage(h, WM_USER, 0, 0);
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
  b.states.clear();
  auto clicks = [&] {
    int n = 0;
    for (auto& e : parent.log)
      if (e.message == WM_COMMAND && e.wParam == MAKEWPARAM(7, BN_CLICKED)) ++n;
    return n;
  };
  QWidget* w = b.GetWidget();
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  Pump();
  ASSERT_FALSE(b.states.empty());
  EXPECT_TRUE(b.states.back() & ODS_SELECTED);
  QTest::mouseMove(w, QPoint(150, 10));  // outside the button, still captured
  Pump();
  EXPECT_FALSE(b.states.back() & ODS_SELECTED);
  QTest::mouseMove(w, QPoint(20, 12));
  Pump();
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
  CBrush brush(RGB(10, 200, 30));
  CSpyWnd parent;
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
  EXPECT_EQ(shot.pixel(2, 25) & 0xFFFFFF, 0x0AC81Eu);
  EXPECT_GE(parent.Count(WM_CTLCOLORSTATIC), 1);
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
  MSG move;
  move.hwnd = w.m_hWnd;
  move.message = WM_MOUSEMOVE;
  move.lParam = MAKELPARAM(20, 20);
  tip.RelayEvent(&move);
  Advance(249);
  EXPECT_EQ(tip.GetShownText(), CString(""));
  Advance(1);
  EXPECT_EQ(tip.GetShownText(), CString("关闭"));
  tip.UpdateTipText("还原窗口", &w, 5);
  CString text;
  tip.GetText(text, &w, 5);
  EXPECT_EQ(text, CString("还原窗口"));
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
  SetPopupMenuDriverForTest([](HMENU) { return 1; });
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner));
  EXPECT_EQ(owner.Count(WM_INITMENUPOPUP), 1);
  EXPECT_EQ(owner.Count(WM_COMMAND), 0);  // posted, not sent
  Pump();
  ASSERT_EQ(owner.Count(WM_COMMAND), 1);
  EXPECT_EQ(owner.Last(WM_COMMAND)->wParam, MAKEWPARAM(302, 0));
  SetPopupMenuDriverForTest([](HMENU) { return 2; });  // the grayed item
  EXPECT_FALSE(menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner));
  Pump();
  EXPECT_EQ(owner.Count(WM_COMMAND), 1);
  SetPopupMenuDriverForTest(nullptr);
  EXPECT_EQ(menu.GetMenuItemCount(), 4);
  EXPECT_EQ(menu.GetMenuItemID(2), 302u);
  menu.CheckMenuItem(302, MF_CHECKED);
  EXPECT_TRUE(menu.GetMenuState(302, MF_BYCOMMAND) & MF_CHECKED);
}

}  // namespace
