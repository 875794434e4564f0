// The menu bar (buttons for the frame's menu, popups under them, switching by pointing) and the
// owner-drawn menu painter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "image_menu.h"
#include "menu_bar.h"
#include "skin_manifest.h"
#include "skin_path_table.h"
#include "skin_resources.h"
#include "generated_skins.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The folder is made and its resources registered inside the static's initialiser, so this happens
// on the first call only and later callers get the same string. The fixtures assert that it is not
// empty before they use a skin.
const std::string& SkinFolder() {
  static std::string folder = [] {
    std::string dir = MakeGeneratedSkinFolder("ui_menu_skins");
    RegisterSkinResources();
    return dir;
  }();
  return folder;
}

// The mask drops the alpha byte, so that two pixels compare by colour alone.
QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
// A COLORREF keeps red in its low byte, a QRgb in bits 16 to 23, so the channels change places:
// C(0xF9D5BF) gives 0xBFD5F9. The expected colours below are written as COLORREF values.
QRgb C(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

constexpr UINT kMenu = 8701, kOpen = 8711, kSave = 8712, kCopy = 8713, kAbout = 8714, kHome = 8715;

// The tests address the top-level items by position, so their order matters: popups stand at 0, 1
// and 3, and the plain command kHome at 2, between them. The popups carry no id of their own (0
// here).
void RegisterTestMenu() {
  RegisterMenuResource(kMenu, {{MF_POPUP, 0, "文件", {{MF_STRING, kOpen, "打开", {}}, {MF_STRING, kSave, "保存", {}}}},
                               {MF_POPUP, 0, "编辑", {{MF_STRING, kCopy, "复制", {}}}},
                               {MF_STRING, kHome, "主页", {}},
                               {MF_POPUP, 0, "帮助", {{MF_STRING, kAbout, "关于", {}}}}});
}

// A frame that takes its menu bar while it is being created and notes in commands, in order, each
// test command that reaches it. With withBar set to FALSE beforehand it keeps its menu, and a test
// can make the bar later.
class CBarFrame : public CFrameWnd {
 public:
  CMenuBar bar;
  std::vector<UINT> commands;
  bool withBar = true;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (withBar && !bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP)) return -1;
    return 0;
  }
  // A test command is recorded and ends here; other ids go on to the base class. HasCommandHandler
  // below must name the same ids, or an item could look unhandled although its command is taken.
  BOOL OnCmdMsg(UINT id, int code) override {
    if (id == kOpen || id == kSave || id == kCopy || id == kAbout || id == kHome) {
      commands.push_back(id);
      return TRUE;
    }
    return CFrameWnd::OnCmdMsg(id, code);
  }
  BOOL HasCommandHandler(UINT id) override {
    return id == kOpen || id == kSave || id == kCopy || id == kAbout || id == kHome || CFrameWnd::HasCommandHandler(id);
  }
};

// Stands in for the user while a popup would be open. Call is a plain static function, which can
// be handed over as a pointer, and passes the menu on to next, which may capture a test's locals.
// The answer is the position of the chosen entry, or -1 for no choice, which is also the answer
// when next is empty.
struct Driver {
  static inline std::function<int(HMENU)> next;
  static int Call(HMENU m) { return next ? next(m) : -1; }
};

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SkinFolder().empty());
    RegisterTestMenu();
    SetPopupMenuDriverForTest(&Driver::Call);
  }
  void TearDown() override {
    SetPopupMenuDriverForTest(nullptr);
    // The closure refers to locals of the test body, which are gone by now, so it must not outlive
    // the test.
    Driver::next = nullptr;
    // One test shrinks the work area; a null rectangle takes that back, so that later popups are
    // placed as usual.
    SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0);
  }
  std::unique_ptr<CBarFrame> Make(CRect r = CRect(100, 100, 700, 500), bool withBar = true) {
    auto f = std::make_unique<CBarFrame>();
    // The unique_ptr owns the frame, so the frame must not delete itself when its window is
    // destroyed.
    f->m_bAutoDelete = FALSE;
    // Has to be set before Create, because OnCreate reads it during that call.
    f->withBar = withBar;
    EXPECT_TRUE(f->Create(nullptr, "bar", WS_POPUP | WS_VISIBLE, r, nullptr, MAKEINTRESOURCE(kMenu)));
    Pump();
    return f;
  }
  static QPoint Centre(CMenuBar& bar, int index) {
    CRect r;
    bar.GetItemRect(index, &r);
    return QPoint(r.CenterPoint().x, r.CenterPoint().y);
  }
  static void Click(CMenuBar& bar, int index) { QTest::mouseClick(bar.GetWidget(), Qt::LeftButton, Qt::NoModifier, Centre(bar, index)); }
};

TEST_F(MenuBarTest, OneButtonPerTopLevelItemAndTheMenuMovesToTheBar) {
  auto plain = Make(CRect(100, 100, 700, 500), false);
  CRect before;
  plain->GetClientRect(&before);
  ASSERT_NE(plain->GetMenu(), nullptr);
  // The handle is kept now because GetMenu answers null once the bar has taken the menu; it then
  // shows that the bar holds the very same menu and no copy.
  HMENU menu = plain->GetMenu()->m_hMenu;
  // Made while the frame holds its menu: the bar takes it.
  ASSERT_TRUE(plain->bar.CreateEx(plain.get(), TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  EXPECT_EQ(plain->GetMenu(), nullptr);
  EXPECT_EQ(plain->bar.m_hMenu, menu);
  CRect after;
  plain->GetClientRect(&after);
  // The frame no longer gives room to a menu of its own, so its client area grows.
  EXPECT_GT(after.Height(), before.Height());
  CMenuBar& bar = plain->bar;
  ASSERT_EQ(bar.GetCount(), 4);
  // A popup's button gets its position plus one as id (0 becomes 1, 3 becomes 4), while a plain
  // command keeps its own id. Only the popups' buttons have the drop-down style, hence the
  // exception for position 2.
  const UINT ids[] = {1, 2, kHome, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar.GetItemID(i), ids[i]);
    EXPECT_EQ((bar.GetButtonStyle(i) & TBBS_DROPDOWN) != 0, i != 2);
  }
  EXPECT_EQ(bar.GetButtonText(0), CString("文件"));
  EXPECT_EQ(bar.GetButtonText(2), CString("主页"));
  CRect button;
  bar.GetItemRect(0, &button);
  EXPECT_EQ(button.Size(), CSize(bar.m_cxButton, bar.m_cyButton));
  plain->DestroyWindow();  // the bar frees the menu once (ASan)
}

TEST_F(MenuBarTest, DropDownOpensBelowTheButtonPressedAndTheChoiceReachesTheFrame) {
  auto f = Make();
  CMenuBar& bar = f->bar;
  CRect button;
  bar.GetItemRect(0, &button);
  bar.ClientToScreen(&button);
  CRect placed;
  bool pressed = false;
  // Runs while the popup counts as open, the only time its place and the pressed button can be
  // seen. The button is asked for by id, 1 for position 0. The answer 1 picks the second entry of
  // the first popup, kSave.
  Driver::next = [&](HMENU) {
    placed = GetPopupMenuRect();
    pressed = bar.GetToolBarCtrl().IsButtonPressed(1);
    return 1;
  };
  Click(bar, 0);
  Pump();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(bar.GetToolBarCtrl().IsButtonPressed(1));
  EXPECT_EQ(placed.TopLeft(), CPoint(button.left, button.bottom));
  EXPECT_EQ(f->commands, std::vector<UINT>{kSave});
  // At the work area's bottom it opens above the button.
  CRect work(0, 0, 1280, button.bottom + 10);
  // Only 10 pixels are left under the button, too few for the popup, so its bottom edge has to
  // meet the button's top. The driver is unchanged and chooses kSave again, which is why the list
  // below holds it twice.
  SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
  Click(bar, 0);
  Pump();
  EXPECT_EQ(placed.bottom, button.top);
  // A plain button's command reaches the frame; no popup opens.
  int opened = 0;
  Driver::next = [&](HMENU) { ++opened; return -1; };
  Click(bar, 2);
  Pump();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(f->commands, (std::vector<UINT>{kSave, kSave, kHome}));
  // A drop-down for an item without a submenu is refused.
  NMTOOLBAR nm;
  // The notification is built by hand, since a click on the plain button does not ask for a
  // drop-down. The later check that opened is still 0 covers this step too.
  nm.hdr.hwndFrom = bar.m_hWnd;
  nm.hdr.idFrom = bar.GetDlgCtrlID();
  nm.hdr.code = TBN_DROPDOWN;
  nm.iItem = static_cast<int>(kHome);
  EXPECT_EQ(f->SendMessage(WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)), TBDDRET_NODEFAULT);
  // No keyboard access: Alt + letter and F10 open nothing.
  for (int key : {static_cast<int>(Qt::Key_F10)}) QTest::keyClick(f->GetWidget(), static_cast<Qt::Key>(key));
  QTest::keyClick(f->GetWidget(), Qt::Key_F, Qt::AltModifier);
  Pump();
  EXPECT_EQ(opened, 0);
  f->DestroyWindow();
}

TEST_F(MenuBarTest, PointingAtAnotherPopupButtonSwitchesWithoutInjectingInput) {
  auto f = Make();
  CMenuBar& bar = f->bar;
  CMenu* menu = CMenu::FromHandle(bar.m_hMenu);
  std::vector<HMENU> opened;
  CPoint home, help;
  {
    // SetCursorPos takes screen coordinates, so both centres are converted from the bar's own.
    CRect r;
    bar.GetItemRect(2, &r);
    bar.ClientToScreen(&r);
    home = r.CenterPoint();
    bar.GetItemRect(3, &r);
    bar.ClientToScreen(&r);
    help = r.CenterPoint();
  }
  // The first call plays a user who moves the pointer while popup 0 is open: first over the plain
  // command, then over the last popup's button. The bar must then close popup 0 and call the
  // driver again with the other menu, where -1 ends the run without a choice.
  Driver::next = [&](HMENU m) {
    opened.push_back(m);
    if (opened.size() == 1) {
      SetCursorPos(home.x, home.y);  // over the plain command: nothing switches
      Advance(250);
      EXPECT_EQ(opened.size(), 1u);
      SetCursorPos(help.x, help.y);
      Advance(100);  // the open popup closes within one tick
      return 0;      // a choice made after EndMenu is no choice
    }
    return -1;
  };
  Click(bar, 0);
  Pump();
  // Exactly two popups opened, those of positions 0 and 3. No command may have run, although the
  // first call answered 0, the position of a real entry.
  EXPECT_EQ(opened, (std::vector<HMENU>{menu->GetSubMenu(0)->m_hMenu, menu->GetSubMenu(3)->m_hMenu}));
  EXPECT_TRUE(f->commands.empty());
  EXPECT_EQ(bar.m_nOpenItem, 3);
  EXPECT_FALSE(bar.GetToolBarCtrl().IsButtonPressed(1));
  EXPECT_FALSE(bar.GetToolBarCtrl().IsButtonPressed(4));
  // The timer runs only while a popup is open: pointing at a button now opens nothing.
  Driver::next = [&](HMENU m) { opened.push_back(m); return -1; };
  SetCursorPos(help.x, help.y);
  Advance(500);
  EXPECT_EQ(opened.size(), 2u);
  f->DestroyWindow();
}

TEST_F(MenuBarTest, ButtonFacesFollowTheStateWithWhiteOrPressedBlackCaptions) {
  auto f = Make();
  CMenuBar& bar = f->bar;
  // Loads the picture behind one entry of the skin path table. The table's paths use backslashes,
  // which are turned into slashes to find the file under the skin folder. Entries 35, 36 and 37
  // are compared below with the normal, hot and pressed button.
  auto face = [](int index) {
    std::string rel = SkinPathTable[index];
    for (char& c : rel) if (c == '\\') c = '/';
    return ReadBmpFile(SkinFolder() + "/" + rel);
  };
  CRect button, window;
  bar.GetItemRect(0, &button);
  bar.ClientToScreen(&button);
  bar.GetWindowRect(&window);
  button.OffsetRect(-window.left, -window.top);  // the grab holds the non-client area too
  // Counts caption pixels inside the button. Light means that even the weakest channel reaches
  // 0xF0, dark that even the strongest stays under 0x50, so a strongly coloured pixel of the face
  // counts as neither.
  auto count = [&](const QImage& img, bool light) {
    int n = 0;
    for (int y = button.top; y < button.bottom; ++y)
      for (int x = button.left; x < button.right; ++x) {
        QRgb p = img.pixel(x, y);
        n += light ? std::min({qRed(p), qGreen(p), qBlue(p)}) >= 0xF0 : std::max({qRed(p), qGreen(p), qBlue(p)}) < 0x50;
      }
    return n;
  };
  QImage normal = RenderToImage(&bar);
  EXPECT_EQ(Px(normal, button.left + 1, button.top + 1), Px(face(35), 1, 1));
  EXPECT_GT(count(normal, true), 0);  // the caption: the normal face holds nothing that light
  EXPECT_EQ(count(normal, false), 0);
  // The hot item is given by position, but PressButton below takes the id, so 0 here and 1 there
  // mean the same button.
  bar.GetToolBarCtrl().SetHotItem(0);
  QImage hot = RenderToImage(&bar);
  EXPECT_EQ(Px(hot, button.left + 1, button.top + 1), Px(face(36), 1, 1));
  // The hot state is taken back first, so that the next picture shows the pressed state alone.
  bar.GetToolBarCtrl().SetHotItem(-1);
  bar.GetToolBarCtrl().PressButton(1, TRUE);
  QImage pressed = RenderToImage(&bar);
  EXPECT_EQ(Px(pressed, button.left + 1, button.top + 1), Px(face(37), 1, 1));
  EXPECT_GT(count(pressed, false), 0);
  bar.GetToolBarCtrl().PressButton(1, FALSE);
  f->DestroyWindow();
}

TEST_F(MenuBarTest, UpdateLeavesButtonsWithoutHandlersEnabled) {
  auto f = Make();
  // TRUE asks for items without a handler to be disabled. The ids 1, 2 and 4 belong to popup
  // buttons and HasCommandHandler does not know them, so without an exception for them the menus
  // could no longer be opened.
  f->bar.OnUpdateCmdUI(f.get(), TRUE);
  for (UINT id : {1u, 2u, 4u}) EXPECT_TRUE(f->bar.GetToolBarCtrl().IsButtonEnabled(id));
  f->DestroyWindow();
}

// ---- the menu painter ---------------------------------------------------------------------------

// A window that forwards the four menu messages to its painter, as the painter's users do.
class CPainterOwner : public CSpyWnd {
 public:
  CImageMenu painter;
  std::vector<std::pair<UINT, UINT>> drawn;  // item id, state
  // The items are owner-drawn only between the popup's opening and its closing. A measure or draw
  // message the painter declines goes on to the base class. Draw messages are logged before the
  // painter is asked, so drawn also holds those it declines.
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    switch (m) {
      case WM_INITMENUPOPUP: painter.ConvertMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(w))); return 0;
      case WM_UNINITMENUPOPUP: painter.RestoreMenu(reinterpret_cast<HMENU>(w)); return 0;
      case WM_MEASUREITEM:
        if (painter.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(l))) return TRUE;
        break;
      case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(l);
        drawn.emplace_back(dis->itemID, dis->itemState);
        if (painter.DrawItem(dis)) return TRUE;
        break;
      }
      default: break;
    }
    return CSpyWnd::WindowProc(m, w, l);
  }
};

constexpr UINT kTick = 8721, kRadio = 8722, kGrey = 8723, kPlain = 8724, kAccel = 8725, kLong = 8726, kSubItem = 8727;

// 200 characters of three bytes each, 600 bytes in all: long enough to be cut, and a cut at a
// wrong byte would split a character.
std::string LongText() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "字";
  return s;
}

// The order fixes the positions the tests use: tick 0, radio 1, grey 2, separator 3, plain 4,
// accelerator 5, sub-menu 6, long text 7. Tests that count without the separator see the plain
// item at 3.
void BuildPopup(CMenu& menu, CMenu& sub) {
  ASSERT_TRUE(menu.CreatePopupMenu());
  ASSERT_TRUE(sub.CreatePopupMenu());
  sub.AppendMenu(MF_STRING, kSubItem, "子项");
  menu.AppendMenu(MF_STRING | MF_CHECKED, kTick, "勾选");
  menu.AppendMenu(MF_STRING | MF_CHECKED, kRadio, "单选");
  // The radio mark is an item type, not one of the state flags given to AppendMenu above, so it is
  // set in a second step.
  MENUITEMINFO radio;
  radio.cbSize = sizeof radio;
  radio.fMask = MIIM_FTYPE;
  radio.fType = MFT_STRING | MFT_RADIOCHECK;
  menu.SetMenuItemInfo(kRadio, &radio);
  menu.AppendMenu(MF_STRING | MF_GRAYED, kGrey, "不可用");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kPlain, "普通");
  menu.AppendMenu(MF_STRING, kAccel, "复制\tCtrl+C");
  // Detach hands the sub-menu over to the parent menu, which destroys it along with itself. If sub
  // kept the handle, it would be destroyed twice.
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), "更多");
  menu.AppendMenu(MF_STRING, kLong, LongText().c_str());
}

class ImageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SkinFolder().empty());
    ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 300, 200)));
    BuildPopup(menu, sub);
  }
  void TearDown() override { owner.DestroyWindow(); }
  // Members are initialised in the order of their declaration, so this one has to stay above
  // owner.
  bool m_skins = !SkinFolder().empty();  // before the painter, which loads its tick images when made
  CPainterOwner owner;
  CMenu menu, sub;
};

TEST_F(ImageMenuTest, ConvertThenRestoreGivesEveryItemBackAndFreesTheRecords) {
  CImageMenu& p = owner.painter;
  p.ConvertMenu(&menu);
  size_t records = p.GetRecordCount();
  // Each of the eight items gets a record, the separator and the sub-menu's entry included.
  EXPECT_EQ(records, static_cast<size_t>(menu.GetMenuItemCount()));
  EXPECT_TRUE(menu.GetMenuState(kTick, MF_BYCOMMAND) & MF_OWNERDRAW);
  p.ConvertMenu(&menu);  // twice: nothing new
  EXPECT_EQ(p.GetRecordCount(), records);
  p.RestoreMenu(menu.m_hMenu);
  EXPECT_EQ(p.GetRecordCount(), 0u);
  // Texts by position; the separator's is empty. The long item at position 7 is left out here, and
  // its shortening is checked through RecordText below.
  const char* texts[] = {"勾选", "单选", "不可用", "", "普通", "复制\tCtrl+C", "更多"};
  for (int i = 0; i < 7; ++i) {
    CString s;
    menu.GetMenuString(static_cast<UINT>(i), s, MF_BYPOSITION);
    EXPECT_EQ(s, CString(texts[i])) << i;
    EXPECT_FALSE(menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_OWNERDRAW) << i;
  }
  EXPECT_TRUE(menu.GetMenuState(3, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_NE(menu.GetSubMenu(6), nullptr);
  EXPECT_TRUE(menu.GetMenuState(kTick, MF_BYCOMMAND) & MF_CHECKED);
  // Records a popup left behind go with the painter (ASan).
  {
    CImageMenu other;
    other.ConvertMenu(&menu);
  }
  // 124 characters of three bytes are kept, 372 bytes, followed by three dots. The limit counts
  // characters, so the cut falls between two of them.
  EXPECT_EQ(CImageMenu::RecordText(LongText()), LongText().substr(0, 124 * 3) + "...");
  EXPECT_EQ(CImageMenu::RecordText("短"), "短");
}

TEST_F(ImageMenuTest, MeasureAndDrawAnswerOnlyForTheirOwnItems) {
  CImageMenu& p = owner.painter;
  MEASUREITEMSTRUCT mis;
  mis.CtlType = ODT_BUTTON;
  mis.itemData = 1;
  EXPECT_FALSE(p.MeasureItem(&mis));
  mis.CtlType = ODT_MENU;
  mis.itemData = 0;
  EXPECT_FALSE(p.MeasureItem(&mis));
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  EXPECT_FALSE(p.DrawItem(&dis));
  EXPECT_FALSE(p.DrawItem(nullptr));
  dis.CtlType = ODT_MENU;
  dis.itemData = 0;
  // Drawing differs from measuring here: a menu item without a record is still answered with TRUE,
  // while MeasureItem above declines it.
  EXPECT_TRUE(p.DrawItem(&dis));
  p.ConvertMenu(&menu);
  MENUITEMINFO info;
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  // TRUE looks the item up by position, since the separator has no id to be found by.
  menu.GetMenuItemInfo(3, &info, TRUE);
  mis.itemID = 0;
  mis.itemData = info.dwItemData;
  ASSERT_TRUE(p.MeasureItem(&mis));
  EXPECT_EQ(mis.itemWidth, 10u);
  EXPECT_EQ(mis.itemHeight, 5u);
  menu.GetMenuItemInfo(kPlain, &info);
  mis.itemID = kPlain;
  mis.itemData = info.dwItemData;
  ASSERT_TRUE(p.MeasureItem(&mis));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  // The text has to be measured in the painter's own font, or the expected width would not match.
  // The item is 39 pixels wider than its text.
  dc.SelectObject(&p.m_menuFont);
  EXPECT_GE(mis.itemHeight, 22u);
  EXPECT_EQ(mis.itemWidth, static_cast<UINT>(dc.GetTabbedTextExtent(CString("普通")).cx + 39));
  p.RestoreMenu(menu.m_hMenu);
}

TEST_F(ImageMenuTest, RenderedPopupStateByState) {
  // Visible items: 0 tick, 1 radio, 2 grey, 3 plain, 4 accelerator, 5 submenu, 6 the long one.
  QImage img = RenderPopupMenuToImage(menu.m_hMenu, owner.m_hWnd, 3);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(owner.painter.GetRecordCount(), 0u);  // restored when it closed
  int w = img.width(), h = img.height();
  // The frame's three rings.
  EXPECT_EQ(Px(img, 0, h / 2), C(0xF9D5BF));
  EXPECT_EQ(Px(img, w - 1, h / 2), C(0xBE864B));
  EXPECT_EQ(Px(img, 1, h / 2), C(0xF5F3EF));
  EXPECT_EQ(Px(img, w - 2, h / 2), C(0xD8A997));
  EXPECT_EQ(Px(img, 2, h / 2), C(0xF5F3EF));
  EXPECT_EQ(Px(img, w - 3, h / 2), C(0xF9D5BF));
  // Each item drawn once per state it was shown in: the plain one selected, the grey one greyed.
  bool plainSelected = false, greyGreyed = false;
  // An item may be drawn more than once, so the flags gather over the whole log instead of looking
  // at one entry.
  for (auto [id, state] : owner.drawn) {
    plainSelected |= id == kPlain && (state & ODS_SELECTED);
    greyGreyed |= id == kGrey && (state & ODS_GRAYED);
  }
  EXPECT_TRUE(plainSelected);
  EXPECT_TRUE(greyGreyed);
}

TEST_F(ImageMenuTest, ItemPicturesByState) {
  CImageMenu& p = owner.painter;
  p.ConvertMenu(&menu);
  // Draws one item by itself on a 200 by 24 bitmap. The bitmap starts in a colour that no check
  // expects, so a pixel the painter leaves out is noticed. The state comes from the caller and not
  // from the menu. The picture is copied because the bitmap goes away on return.
  auto draw = [&](UINT id, UINT state) {
    MENUITEMINFO info;
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    menu.GetMenuItemInfo(id, &info);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    auto bmp = std::make_unique<CBitmap>();
    bmp->CreateCompatibleBitmap(&dc, 200, 24);
    dc.SelectObject(bmp.get());
    dc.FillSolidRect(0, 0, 200, 24, RGB(1, 2, 3));
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_MENU;
    dis.itemID = id;
    dis.itemState = state;
    dis.hDC = dc.GetSafeHdc();
    dis.rcItem = CRect(0, 0, 200, 24);
    dis.itemData = info.dwItemData;
    dis.hwndItem = reinterpret_cast<HWND>(menu.m_hMenu);
    EXPECT_TRUE(p.DrawItem(&dis));
    return bmp->Image()->copy();
  };
  // QRect's right and bottom are inclusive, hence the <= in both loops: a rectangle 16 wide from 2
  // covers columns 2 to 17.
  auto countIn = [](const QImage& img, QRect r, QRgb c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += Px(img, x, y) == c;
    return n;
  };
  // The 16 pixel picture stands in the middle of the 24 pixel row: (24 - 16) / 2 = 4 from the top.
  const QRect imagePlace(2, 4, 16, 16);
  QImage ticks = p.m_imgChecks.Image(0), dot = p.m_imgChecks.Image(1);
  // The expected pixel is three parts picture and one part white: a channel of 100 becomes (300 +
  // 255) / 4 = 138, and 255 stays 255.
  auto blended = [](QRgb c) { return qRgb((qRed(c) * 3 + 255) / 4, (qGreen(c) * 3 + 255) / 4, (qBlue(c) * 3 + 255) / 4) & 0xFFFFFF; };
  // Finds the first pixel of a picture that is not fully transparent, row by row, as a transparent
  // one would only show the background. (-1, -1) means there is none, which the assertions below
  // catch.
  auto opaque = [](const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y))) return QPoint(x, y);
    return QPoint(-1, -1);
  };
  QPoint tp = opaque(ticks), dp = opaque(dot);
  ASSERT_GE(tp.x(), 0);
  ASSERT_GE(dp.x(), 0);
  QImage tick = draw(kTick, ODS_CHECKED);
  EXPECT_EQ(Px(tick, 2 + tp.x(), 4 + tp.y()), blended(ticks.pixel(tp)));
  EXPECT_EQ(Px(tick, 10, 1), C(0xFCE5C1));                  // band
  EXPECT_EQ(Px(tick, 21, 1), C(0xF5F3EF));                 // the band's edge
  EXPECT_EQ(Px(tick, 150, 1), C(0xFCE5C1));                 // text area
  QImage radio = draw(kRadio, ODS_CHECKED);
  EXPECT_EQ(Px(radio, 2 + dp.x(), 4 + dp.y()), blended(dot.pixel(dp)));
  // The menu still has this item checked, but the state passed is 0: the painter must go by the
  // draw request, so all 256 pixels of the picture's place keep the band's colour.
  QImage unticked = draw(kTick, 0);
  EXPECT_EQ(countIn(unticked, imagePlace, C(0xFCE5C1)), 16 * 16);
  QImage selected = draw(kPlain, ODS_SELECTED);
  EXPECT_EQ(Px(selected, 0, 0), C(0x89554B));
  EXPECT_EQ(Px(selected, 199, 23), C(0x89554B));
  EXPECT_EQ(Px(selected, 10, 5), C(0xF3D0B4));
  QImage grey = draw(kGrey, ODS_GRAYED);
  // Greyed text is drawn in the grey text colour together with white, and no pixel may have the
  // normal text colour. The rectangle starts at 25, right of the picture band and its edge.
  EXPECT_GT(countIn(grey, QRect(25, 0, 150, 24), C(GetSysColor(COLOR_GRAYTEXT))), 0);
  EXPECT_GT(countIn(grey, QRect(25, 0, 150, 24), qRgb(255, 255, 255) & 0xFFFFFF), 0);
  EXPECT_EQ(countIn(grey, QRect(25, 0, 150, 24), C(GetSysColor(COLOR_MENUTEXT))), 0);
  // The accelerator stands at the right end of the text rectangle (right margin 15).
  QImage accel = draw(kAccel, 0);
  // Finds the last column that differs from the background. Columns up to 22 are skipped because
  // the band's edge at 21 differs too. The text rectangle ends at 200 - 15 = 185, so the result
  // must lie from 180 to 185, which leaves a few pixels for the last letter's own spacing.
  int rightmostInk = -1;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 24; ++y)
      if (Px(accel, x, y) != C(0xFCE5C1) && x > 22) rightmostInk = std::max(rightmostInk, x);
  EXPECT_GT(rightmostInk, 200 - 15 - 6);
  EXPECT_LT(rightmostInk, 200 - 15 + 1);
  // Separators: an etched line, grey over white, in the middle of the text area.
  MENUITEMINFO info;
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  menu.GetMenuItemInfo(3, &info, TRUE);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&dc, 100, 5);
  dc.SelectObject(&bmp);
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_MENU;
  dis.itemID = 0;
  dis.hDC = dc.GetSafeHdc();
  dis.rcItem = CRect(0, 0, 100, 5);
  dis.itemData = info.dwItemData;
  EXPECT_TRUE(p.DrawItem(&dis));
  QImage sep = bmp.Image()->copy();
  // In a separator 5 pixels high the grey line lies in row 2 and the white one right under it in
  // row 3; row 0 is still background.
  EXPECT_EQ(Px(sep, 50, 2), C(GetSysColor(COLOR_GRAYTEXT)));
  EXPECT_EQ(Px(sep, 50, 3), qRgb(255, 255, 255) & 0xFFFFFF);
  EXPECT_EQ(Px(sep, 50, 0), C(0xFCE5C1));
  p.RestoreMenu(menu.m_hMenu);
}

TEST_F(ImageMenuTest, UpdateGreysUnhandledItemsIntoSubmenus) {
  class CHandler : public CSpyWnd {
   public:
    BOOL HasCommandHandler(UINT id) override { return id == kPlain; }
  } target;
  ASSERT_TRUE(target.CreateTop(CRect(0, 0, 10, 10)));
  // The target handles kPlain alone. kSubItem sits one level down, so it turns grey only if the
  // update descends into the sub-menu.
  owner.painter.UpdateMenuUI(&menu, &target);
  EXPECT_FALSE(menu.GetMenuState(kPlain, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(menu.GetMenuState(kTick, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(menu.GetMenuState(kSubItem, MF_BYCOMMAND) & MF_GRAYED);
  target.DestroyWindow();
}

TEST_F(ImageMenuTest, RealPopupRunChoosesByKeyboardAndGivesStringsBack) {
  CMenu small;
  ASSERT_TRUE(small.CreatePopupMenu());
  small.AppendMenu(MF_STRING, kPlain, "普通");
  small.AppendMenu(MF_STRING, kAccel, "复制\tCtrl+C");
  small.AppendMenu(MF_STRING, kTick, "勾选");
  int step = 0;
  QTimer driver;
  driver.setInterval(0);
  // TrackPopupMenu does not return until the popup closes, so the keys have to come from a timer
  // that runs in the popup's own loop. Each turn sends one key: the first Down reaches the first
  // entry, the second Down kAccel, and Return chooses it.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return};
    if (step >= 3) return;
    QKeyEvent e(QEvent::KeyPress, keys[step++], Qt::NoModifier);
    QApplication::sendEvent(popup, &e);
  });
  QTimer guard;
  guard.setSingleShot(true);
  // Should the keys never end the popup, this closes it after 10 seconds, and the test fails
  // instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, [] {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  // Without a test driver, TrackPopupMenu opens a real popup.
  SetPopupMenuDriverForTest(nullptr);
  driver.start();
  guard.start(10000);
  owner.drawn.clear();
  // TPM_RETURNCMD makes the call answer the chosen command's id instead of sending the command.
  EXPECT_EQ(small.TrackPopupMenu(TPM_RETURNCMD, 20, 20, &owner), static_cast<BOOL>(kAccel));
  driver.stop();
  guard.stop();
  bool drawnSelected = false;
  for (auto [id, state] : owner.drawn) drawnSelected |= id == kAccel && (state & ODS_SELECTED);
  EXPECT_TRUE(drawnSelected);
  EXPECT_EQ(owner.painter.GetRecordCount(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(small.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_OWNERDRAW);
  CString s;
  small.GetMenuString(1, s, MF_BYPOSITION);
  EXPECT_EQ(s, CString("复制\tCtrl+C"));
}


// ---- choosing with the mouse ----------------------------------------------------------------------

constexpr int kSubMenuEntry = 1, kSeparatorEntry = 2;  // entries found by kind, not by command

// The entry of the open popup that `what` names: a command id, the sub-menu's entry or the separator.
QAction* EntryOf(QMenu* popup, int what) {
  // Answers the first match, or null. An owner-drawn separator is an ordinary action marked by a
  // property, so both forms are tested. Entries with a sub-menu never match a command id. The two
  // kinds, 1 and 2, lie far below the command ids and cannot be mistaken for them.
  for (QAction* a : popup->actions()) {
    const bool match = what == kSubMenuEntry     ? a->menu() != nullptr
                       : what == kSeparatorEntry ? (a->isSeparator() || a->property("ownerDrawnSeparator").toBool())
                                                 : (!a->menu() && a->data().toUInt() == static_cast<UINT>(what));
    if (match) return a;
  }
  return nullptr;
}

// Runs `track` (a popup's whole run) with `drive` called on every turn of the popup's loop; the
// popups close after 10 s should the test never end them. What `track` answers.
BOOL TrackDriven(const std::function<void()>& drive, const std::function<BOOL()>& track) {
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, drive);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  // Both timers have to run before track is called, because it blocks until the popup has closed.
  driver.start();
  guard.start(10000);
  const BOOL answer = track();
  driver.stop();
  guard.stop();
  return answer;
}

struct ClickCase {
  const char* what;
  bool ownerDrawn;        // the owner turns the items into owner-drawn ones, as the terminal's windows do
  std::vector<int> path;  // the entries clicked (a sub-menu's: pointed at) in turn, each in the popup open then
  UINT command;           // the command run; 0: none, and the popup stays open after the click
};

TEST_F(ImageMenuTest, RealPopupRunAnswersAClickOnEveryKindOfEntry) {
  const ClickCase cases[] = {
      {"plain entry", false, {static_cast<int>(kAccel)}, kAccel},
      {"plain entry of a sub-menu", false, {kSubMenuEntry, static_cast<int>(kSubItem)}, kSubItem},
      {"plain greyed entry", false, {static_cast<int>(kGrey)}, 0},
      {"plain separator", false, {kSeparatorEntry}, 0},
      {"owner-drawn entry", true, {static_cast<int>(kPlain)}, kPlain},
      {"owner-drawn ticked entry", true, {static_cast<int>(kTick)}, kTick},
      {"owner-drawn entry of a sub-menu", true, {kSubMenuEntry, static_cast<int>(kSubItem)}, kSubItem},
      {"owner-drawn greyed entry", true, {static_cast<int>(kGrey)}, 0},
      {"owner-drawn separator", true, {kSeparatorEntry}, 0},
  };
  // This owner does not convert the items, so the same menu also runs with entries that are not
  // owner-drawn.
  CSpyWnd plainOwner;
  ASSERT_TRUE(plainOwner.CreateTop(CRect(0, 0, 300, 200)));
  SetPopupMenuDriverForTest(nullptr);
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    size_t step = 0;
    int ticksAfterLastClick = 0;
    bool openAfterClick = false;
    QMenu* top = nullptr;
    // Called again and again while the popup is open. It makes at most one step of the path per
    // turn and returns without counting it when the popup is not ready, so the step is tried again
    // on the next turn.
    const auto drive = [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      if (!top) top = popup;
      if (step < c.path.size()) {
        // The first step belongs to the popup that opened first, later ones to another popup. With
        // step 1 and the top popup still active, the sub-menu is not there yet.
        if ((step == 0) != (popup == top)) return;  // the sub-menu is not open yet
        QAction* entry = EntryOf(popup, c.path[step]);
        // A failed assertion leaves only this lambda. The step then stays uncounted, the 10 second
        // guard closes the popup, and the check of step after the run fails too.
        ASSERT_NE(entry, nullptr);
        const QRect r = popup->actionGeometry(entry);
        if (r.isEmpty()) return;
        // Through the popup's window, as the pointer's press and release arrive; near the entry's
        // left end (the plain popup's long entry makes it wider than the screen).
        const QPoint at(r.left() + 30, r.center().y());
        QTest::mouseMove(popup->windowHandle(), at);
        // A sub-menu opens as the pointer rests on its entry.
        if (c.path[step] != kSubMenuEntry) QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        ++step;
        return;
      }
      // A click that chooses nothing leaves the popup open; then the user presses Escape.
      if (++ticksAfterLastClick < 20) return;
      // Reached only if the popup outlived 20 turns after the last click, which gives a wrongly
      // accepted click time to close it first.
      openAfterClick = popup->isVisible();
      while (QWidget* open = QApplication::activePopupWidget()) open->close();
    };
    // The fixture's owner converts the items as the popup opens and restores them as it closes, so
    // one menu serves all the cases in turn.
    CWnd& owner = c.ownerDrawn ? static_cast<CWnd&>(this->owner) : static_cast<CWnd&>(plainOwner);
    const BOOL chosen = TrackDriven(drive, [&] { return menu.TrackPopupMenu(TPM_RETURNCMD, 20, 20, &owner); });
    EXPECT_EQ(step, c.path.size());
    EXPECT_EQ(chosen, static_cast<BOOL>(c.command));
    if (c.command == 0) {
      EXPECT_TRUE(openAfterClick);
    }
  }
  plainOwner.DestroyWindow();
}

TEST_F(ImageMenuTest, AReleaseWithoutAPressOnAnOwnerDrawnEntryChoosesNothing) {
  // As the button that opened the popup comes up over an entry.
  SetPopupMenuDriverForTest(nullptr);
  bool released = false, openAfterRelease = false;
  int ticks = 0;
  const auto drive = [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    QAction* entry = EntryOf(popup, static_cast<int>(kPlain));
    if (!entry || popup->actionGeometry(entry).isEmpty()) return;
    if (!released) {
      QTest::mouseMove(popup->windowHandle(), popup->actionGeometry(entry).center());
      // The right button is used because the popup is opened with TPM_RIGHTBUTTON, which lets that
      // button choose too; only the missing press may keep the entry from being chosen.
      QTest::mouseRelease(popup->windowHandle(), Qt::RightButton, Qt::NoModifier, popup->actionGeometry(entry).center());
      released = true;
      return;
    }
    if (++ticks < 20) return;
    openAfterRelease = popup->isVisible();
    while (QWidget* open = QApplication::activePopupWidget()) open->close();
  };
  EXPECT_EQ(TrackDriven(drive, [&] { return menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 20, 20, &owner); }), 0);
  EXPECT_TRUE(released);
  EXPECT_TRUE(openAfterRelease);
}

TEST_F(ImageMenuTest, AClickOnAnOwnerDrawnEntryPostsItsCommand) {
  SetPopupMenuDriverForTest(nullptr);
  bool clicked = false;
  const auto drive = [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup || clicked) return;
    QAction* entry = EntryOf(popup, static_cast<int>(kPlain));
    if (!entry || popup->actionGeometry(entry).isEmpty()) return;
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, popup->actionGeometry(entry).center());
    clicked = true;
  };
  owner.Clear();
  // Without TPM_RETURNCMD the answer only tells success, and the command arrives as a posted
  // WM_COMMAND. Hence the Pump before the log is read, and the Clear above, which leaves no older
  // command to be found.
  EXPECT_TRUE(TrackDriven(drive, [&] { return menu.TrackPopupMenu(TPM_LEFTALIGN, 20, 20, &owner); }));
  Pump();
  const Logged* command = owner.Last(WM_COMMAND);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(LOWORD(command->wParam), kPlain);
}

}  // namespace
