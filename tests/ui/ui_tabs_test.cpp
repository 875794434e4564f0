// The layer's tab control (image lists, hit-test flags, arrow keys, transparent empty parts),
// CopyImage for icons, and the skinned tab controls: pages, the left panel's tabs, the data
// pane's strip with its buttons and the CanOperate veto with the layout notification.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "data_tab_ctrl.h"
#include "left_tab_ctrl.h"
#include "login_info.h"
#include "member_table.h"
#include "skin_colors.h"
#include "skin_manifest.h"
#include "skin_resources.h"
#include "generated_skins.h"
#include "ui_test_env.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The first tests drive the layer's own tab control and CopyImage; the fixtures then build the
// skinned controls on skins generated once for the process. Clicks and keys go in through QTest,
// Pump lets their messages run, and the outcome is read from the control's state, its pages or the
// rendered pixels. The data pane's tests also set this object's main window, which is where the
// layout notification goes.
CWinApp g_app("confdesk");

// The folder is made on the first call and reused after that. The fixtures call this before
// creating a control and ignore the result, because what they need is the generated skins being in
// place.
const std::string& SkinFolder() {
  static std::string folder = MakeGeneratedSkinFolder("ui_tabs");
  return folder;
}

QImage Skin(const char* name) { return QImage(QString::fromStdString(SkinFolder() + "/Skins/" + name)); }

// Compares red, green and blue one by one and leaves alpha out. With the default tolerance 230
// matches 218 but not 217.
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
// COLORREF keeps red in the lowest byte and QRgb in the third, so the channels are swapped:
// 0xB39A98 becomes red 0x98, green 0x9A, blue 0xB3.
QRgb FromColorref(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
// Clips the rectangle to the image, with right and bottom excluded, so one lying wholly outside
// counts 0 instead of reading past the pixels.
int CountNear(const QImage& img, const CRect& r, QRgb color, int tolerance = 12) {
  int n = 0;
  for (int y = std::max(0, int(r.top)); y < std::min(img.height(), int(r.bottom)); ++y)
    for (int x = std::max(0, int(r.left)); x < std::min(img.width(), int(r.right)); ++x)
      n += Near(img.pixel(x, y), color, tolerance);
  return n;
}

// A 32 x 32 icon of one colour.
HICON SolidIcon(QRgb colour) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(colour);
  return CreateIconFromImage(img);
}

void Click(CWnd& w, CPoint p) {
  QTest::mouseClick(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  Pump();
}

CPoint Centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

void SetOperate(bool allowed) {
  // Emptying the table first leaves a single entry for user 42 however often this is called. The
  // two outcomes differ in the data control state alone: 2 when allowed, 0 when not.
  g_MemberTable.RemoveAll();
  g_LoginInfo.ownUserId = 42;
  g_LoginInfo.ownRole = 2;
  g_LoginInfo.meetingMode = 2;
  g_MemberTable.AddMember(42, "自己", 2);
  g_MemberTable.SetDataControlState(42, allowed ? 2 : 0);
}

// ---- the layer's tab control and CopyImage ----------------------------------------------------

TEST(UiTabCtrl, IconsComeFromTheImageListAndHitTestsTellIconLabelAndEmptyParts) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 200)));
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 390, 190), &parent, 7));
  CImageList images;
  images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1);
  HICON red = SolidIcon(qRgb(230, 0, 0));
  images.Add(red);
  // The icon is destroyed before anything is painted, so the red found on the tab later has to
  // come from the list's own copy.
  DestroyIcon(red);
  EXPECT_EQ(tabs.SetImageList(&images), nullptr);
  EXPECT_EQ(tabs.GetImageList(), &images);
  tabs.InsertItem(TCIF_TEXT | TCIF_IMAGE, 0, "带图标的页", 0, 0);
  tabs.InsertItem(1, "第二页");
  Pump();
  CRect item;
  ASSERT_TRUE(tabs.GetItemRect(0, &item));
  QImage shot = RenderToImage(&tabs);
  // A 16 x 16 image has 256 pixels, so more than 200 means nearly the whole icon is there.
  EXPECT_GT(CountNear(shot, item, qRgb(230, 0, 0)), 200) << "the icon is drawn on its tab";

  // Walk along the first tab's middle row: the icon, then the label, then nothing of either.
  TCHITTESTINFO info;
  std::vector<UINT> seen;
  for (int x = item.left; x < item.right; ++x) {
    info.pt = CPoint(x, Centre(item).y);
    EXPECT_EQ(tabs.HitTest(&info), 0);
    // Adds a flag when it differs from the one before, so the list holds the order of the zones
    // along the row and not a value per pixel.
    if (seen.empty() || seen.back() != info.flags) seen.push_back(info.flags);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), TCHT_ONITEMICON), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), TCHT_ONITEMLABEL), seen.end());
  EXPECT_LT(std::find(seen.begin(), seen.end(), TCHT_ONITEMICON), std::find(seen.begin(), seen.end(), TCHT_ONITEMLABEL));
  info.pt = CPoint(300, 150);
  EXPECT_EQ(tabs.HitTest(&info), -1);
  EXPECT_EQ(info.flags, TCHT_NOWHERE);

  // The pointer passes through the empty parts to the parent, not over a tab.
  CPoint onTab = Centre(item), empty(300, 150);
  // WM_NCHITTEST carries screen coordinates, so both points are converted before being packed.
  tabs.ClientToScreen(&onTab);
  tabs.ClientToScreen(&empty);
  EXPECT_EQ(tabs.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(onTab.x, onTab.y)), HTCLIENT);
  EXPECT_EQ(tabs.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(empty.x, empty.y)), HTTRANSPARENT);
  // images is declared after tabs and so destroyed first; the control has to let go of it here.
  tabs.SetImageList(nullptr);
}

TEST(UiTabCtrl, ArrowKeysChangeTheTabThroughTheSameVetoAsClicks) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 200)));
  bool veto = false;
  // Answers TCN_SELCHANGING and returns false for other messages, so that they take their normal
  // course. A result of TRUE refuses the change, and veto is read by reference, so setting it
  // later takes effect at once.
  parent.onMessage = [&](UINT m, WPARAM, LPARAM l, LRESULT* r) {
    if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != TCN_SELCHANGING) return false;
    *r = veto ? TRUE : FALSE;
    return true;
  };
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 390, 190), &parent, 7));
  for (int i = 0; i < 3; ++i) tabs.InsertItem(i, "页");
  tabs.SetFocus();
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Right);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Left);
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Left);  // already the first: nothing
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0);
  veto = true;
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Right);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0) << "refused by TCN_SELCHANGING";
}

TEST(UiTabCtrl, CopyImageScalesAnIconAndConsumesTheSourceOnlyWhenAsked) {
  HICON source = SolidIcon(qRgb(0, 200, 0));
  HICON kept = CopyImage(source, IMAGE_ICON, 16, 16, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->image.size(), QSize(16, 16));
  EXPECT_EQ(source->image.size(), QSize(32, 32)) << "the icon copied from is still the caller's";
  // A size of 0 x 0 keeps the source's 32 x 32. source is gone after this call, so it is not among
  // the icons destroyed at the end.
  HICON consumed = CopyImage(source, IMAGE_ICON, 0, 0, LR_COPYDELETEORG);  // frees the source icon (ASan)
  ASSERT_NE(consumed, nullptr);
  EXPECT_EQ(consumed->image.size(), QSize(32, 32));
  EXPECT_EQ(CopyImage(kept, IMAGE_BITMAP, 16, 16, 0), nullptr);
  HICON stock = LoadIcon(nullptr, IDI_QUESTION);
  // Stock icons are shared, so the delete flag must leave this one alone; loading it again has to
  // give a usable icon.
  HICON fromStock = CopyImage(stock, IMAGE_ICON, 16, 16, LR_COPYDELETEORG);
  EXPECT_EQ(LoadIcon(nullptr, IDI_QUESTION)->image.size(), QSize(32, 32)) << "a stock icon stays";
  for (HICON icon : {kept, consumed, fromStock}) DestroyIcon(icon);
}

// ---- CPageTabCtrl -----------------------------------------------------------------------------

class PageTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 500, 400)));
    Pump();
  }
  void MakePages(CWnd& tabs, int n) {
    // The pages start hidden and 10 x 10, so one that is visible or larger was made so by the tab
    // control. n can be at most 3, the size of the array.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(pages[i].CreateChild(&tabs, CRect(0, 0, 10, 10), 300 + i, WS_CHILD));
  }
  CSpyWnd parent;
  CSpyWnd pages[3];
};

TEST_F(PageTabTest, AddPageAppendsAtCountFailsBeyondAndCopiesTheIcon) {
  CPageTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 410, 310), &parent, 9));
  MakePages(tabs, 3);
  EXPECT_TRUE(tabs.AddPage(pages[0], 0, "一", nullptr));
  EXPECT_TRUE(tabs.AddPage(pages[1], 1, "二", SolidIcon(qRgb(0, 0, 230))));  // consumed (ASan)
  EXPECT_FALSE(tabs.AddPage(pages[2], 3, "三", nullptr)) << "count + 1";
  EXPECT_FALSE(tabs.AddPage(pages[2], -1, "三", nullptr));
  EXPECT_EQ(tabs.GetItemCount(), 2);
  // Two pages exist, so 0 to 2 are valid positions. Inserting at 0 moves the others up: the order
  // is now pages[2], pages[0], pages[1].
  EXPECT_TRUE(tabs.AddPage(pages[2], 0, "三", nullptr));
  EXPECT_EQ(tabs.GetPage(0), pages[2].m_hWnd);
  EXPECT_EQ(tabs.GetPage(2), pages[1].m_hWnd);
  ASSERT_NE(tabs.GetImageList(), nullptr);
  int cx = 0, cy = 0;
  tabs.GetImageList()->GetIconSize(&cx, &cy);
  EXPECT_EQ(CSize(cx, cy), CSize(16, 16));
  EXPECT_EQ(tabs.GetImageList()->GetImageCount(), 1);
  TCITEM item;
  item.mask = TCIF_IMAGE;
  tabs.GetItem(2, &item);
  EXPECT_EQ(item.iImage, 0);
}

TEST_F(PageTabTest, SelectPageShowsFocusesAndFitsItsPageAndHidesTheOthersAndResizeRefits) {
  CPageTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 410, 310), &parent, 9));
  MakePages(tabs, 3);
  for (int i = 0; i < 3; ++i) tabs.AddPage(pages[i], i, "页", nullptr);
  // The order starts away from tab 0 and goes both ways, so each step must also hide the page
  // shown before it.
  for (int i : {2, 0, 1}) {
    tabs.SelectPage(i);
    Pump();
    EXPECT_EQ(tabs.GetCurSel(), i);
    CRect want;
    tabs.GetPageRect(&want);
    EXPECT_EQ(ChildRect(tabs, pages[i]), want);
    EXPECT_EQ(CWnd::GetFocus(), &pages[i]);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pages[j].IsWindowVisible() != FALSE, i == j) << i << " " << j;
  }
  // MoveWindow takes position, width and height, so the control is now 300 wide and the page area
  // ends at 298. The page on show, pages[1], has to follow without a new selection.
  tabs.MoveWindow(10, 10, 300, 200);
  Pump();
  CRect want;
  tabs.GetPageRect(&want);
  EXPECT_EQ(want.right, 300 - 2) << "the layer's display area";
  EXPECT_EQ(ChildRect(tabs, pages[1]), want);
  // A click on another tab is the reflected TCN_SELCHANGE: its page comes up.
  CRect r;
  tabs.GetItemRect(2, &r);
  Click(tabs, Centre(r));
  EXPECT_EQ(tabs.GetCurSel(), 2);
  EXPECT_TRUE(pages[2].IsWindowVisible());
  EXPECT_FALSE(pages[1].IsWindowVisible());
}

TEST_F(PageTabTest, CaptionsAreReadUpToTenTwentyFourCharactersOnACharacterBoundary) {
  CPageTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 410, 310), &parent, 9));
  std::string long1500;
  for (int i = 0; i < 1500; ++i) long1500 += "页";  // 3 bytes each
  // 1500 characters of 3 bytes make 4500 bytes. The limit counts characters, so the caption read
  // back is 1024 * 3 = 3072 bytes long and ends on a whole character. AddPage takes a null page
  // here, unlike AddTab.
  tabs.AddPage(nullptr, 0, long1500.c_str(), nullptr);
  tabs.AddPage(nullptr, 1, "白板", nullptr);
  CString caption = tabs.GetItemCaption(0);
  EXPECT_EQ(caption.GetLength(), 1024 * 3);
  EXPECT_EQ(caption.str(), long1500.substr(0, 1024 * 3));
  EXPECT_STREQ(tabs.GetItemCaption(1), "白板");
}

// ---- CLeftTabCtrl -----------------------------------------------------------------------------

TEST_F(PageTabTest, LeftTabsCoverTheWidthInTheirSkinsWithWhiteAndYellowCaptionsAndAFramedPage) {
  CLeftTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_FIXEDWIDTH, CRect(10, 10, 250, 350), &parent, 9));
  MakePages(tabs, 2);
  tabs.AddPage(pages[0], 0, "成员", SolidIcon(qRgb(0, 160, 0)));
  tabs.AddPage(pages[1], 1, "会议", nullptr);
  tabs.MoveWindow(10, 10, 241, 340);  // the left panel's layout sizes the tabs
  tabs.SelectPage(0);
  Pump();
  QImage shot = RenderToImage(&tabs);
  QImage normal = Skin("LeftTabCtrlBtn0.bmp"), selected = Skin("LeftTabCtrlBtn1.bmp");
  ASSERT_FALSE(normal.isNull());
  ASSERT_FALSE(selected.isNull());
  int tabHeight = normal.height();
  int y = tabHeight / 2;
  // The first tab starts at 0 and the last ends at the right edge, each in its own skin.
  EXPECT_TRUE(Near(shot.pixel(1, y), selected.pixel(1, y))) << std::hex << shot.pixel(1, y);
  EXPECT_TRUE(Near(shot.pixel(shot.width() - 2, y), normal.pixel(normal.width() - 2, y)));
  CRect first, second;
  tabs.GetItemRect(0, &first);
  tabs.GetItemRect(1, &second);
  // The two tabs share 241 pixels, so the search areas meet at 241 / 2 = 120.
  CRect firstArea(0, 0, shot.width() / 2, tabHeight), secondArea(shot.width() / 2, 0, shot.width(), tabHeight);
  QRgb white = qRgb(255, 255, 255), yellow = FromColorref(SKIN_COLOR_HIGHLIGHT_TEXT);
  EXPECT_GT(CountNear(shot, firstArea, white, 40), 5) << "the selected caption is white";
  EXPECT_GT(CountNear(shot, secondArea, yellow, 40), 5) << "the other caption is yellow";
  EXPECT_GT(CountNear(shot, firstArea, qRgb(0, 160, 0), 20), 100) << "the first tab's icon";
  // The light grey ground and the frame round the page.
  CRect page;
  tabs.GetPageRect(&page);
  // The control is 241 x 340, and the page leaves one pixel free for the frame. Right and bottom
  // are exclusive, which puts the frame at x = 0 and 240 and at y = tabHeight and 339.
  EXPECT_EQ(page, CRect(1, tabHeight + 1, 240, 339));
  for (CPoint p : {CPoint(0, tabHeight + 20), CPoint(page.right, tabHeight + 20), CPoint(page.right, page.bottom),
                   CPoint(100, page.bottom)})
    EXPECT_TRUE(Near(shot.pixel(p.x, p.y), FromColorref(0xB39A98), 2)) << p.x << "," << p.y;
  // The page would cover the ground at (100, 100), so it is hidden for this picture and shown
  // again afterwards.
  tabs.ShowWindow(SW_HIDE);
  pages[0].ShowWindow(SW_HIDE);
  tabs.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_TRUE(Near(RenderToImage(&tabs).pixel(100, 100), FromColorref(0xEFEFEF), 2)) << "the ground";
  pages[0].ShowWindow(SW_SHOW);
  EXPECT_EQ(ChildRect(tabs, pages[0]), page);

  // Over an empty part (the frame ring) the control itself takes the pointer.
  CPoint ring(0, tabHeight + 20);
  tabs.ClientToScreen(&ring);
  // The plain CTabCtrl answers HTTRANSPARENT over its empty parts and lets the parent have the
  // click; this control must not.
  EXPECT_EQ(tabs.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(ring.x, ring.y)), HTCLIENT);
  parent.Clear();
  Click(tabs, CPoint(0, tabHeight + 20));
  EXPECT_EQ(parent.Count(WM_LBUTTONDOWN), 0) << "the click stays with the control";

  // The hand over a tab, the arrow elsewhere.
  for (auto [p, cursor] : {std::pair{Centre(second), LoadCursor(nullptr, IDC_HAND_CURSOR)},
                           std::pair{CPoint(0, tabHeight + 20), LoadCursor(nullptr, IDC_ARROW)}}) {
    CPoint screen = p;
    tabs.ClientToScreen(&screen);
    // WM_SETCURSOR carries no position, so the pointer is moved first for the control to find out
    // what it is over.
    SetCursorPos(screen.x, screen.y);
    tabs.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(tabs.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), cursor);
  }
}

// ---- CMiddleTabCtrl and CDataTabCtrl ----------------------------------------------------------

class CStubMainFrame : public CFrameWnd, public ILayoutBroadcaster {
 public:
  // The frame is a member of the fixture, so it must not delete itself when its window goes away.
  CStubMainFrame() { m_bAutoDelete = FALSE; }
  int BroadcastLayout() override {
    // The selection is read during the broadcast, so the new tab is recorded only if the switch
    // came first. -2 marks a call with no tab control attached, distinct from the -1 of no
    // selection.
    seen.push_back(tabs ? tabs->GetCurSel() : -2);
    return 0;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back({LOWORD(static_cast<DWORD>(wParam)), reinterpret_cast<HWND>(lParam)});
    return TRUE;
  }
  CDataTabCtrl* tabs = nullptr;
  std::vector<int> seen;
  std::vector<std::pair<UINT, HWND>> commands;
};

// Gives each test a recording frame and a data tab control with four pages. SetOperate changes the
// process-wide login data and member table, so TearDown puts back the saved login data and empties
// the table.
class DataTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    saved = g_LoginInfo;
    ASSERT_TRUE(frame.Create(nullptr, "主窗口", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 700, 500)));
    g_app.m_pMainWnd = &frame;
    frame.tabs = &tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_BOTTOM | TCS_FIXEDWIDTH, CRect(0, 0, 600, 400), &frame, 10));
    const char* captions[4] = {"白板", "文档共享", "协同浏览", "屏幕广播"};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(pages[i].CreateChild(&tabs, CRect(0, 0, 10, 10), 400 + i, WS_CHILD));
      ASSERT_TRUE(tabs.AddTab(pages[i], captions[i]));
    }
    // Tests expect frame.seen to be empty after SetUp, so SelectPage must switch without a layout
    // notification, unlike SelectTab.
    tabs.SelectPage(0);
    tabs.MoveWindow(0, 0, 600, 400);
    Pump();
  }
  void TearDown() override {
    g_app.m_pMainWnd = nullptr;
    g_MemberTable.RemoveAll();
    g_LoginInfo = saved;
  }
  CPoint TabCentre(int i) {
    CRect r;
    tabs.GetItemRect(i, &r);
    return Centre(r);
  }
  LoginInfo saved;
  CStubMainFrame frame;
  CDataTabCtrl tabs;
  CSpyWnd pages[4];
};

TEST_F(DataTabTest, AClickChangesTheTabOnlyWhenCanOperateAndThenNotifiesOnceAfterTheSwitch) {
  // The refusal has to hold for the mouse and the keys alike and leave frame.seen empty: a refused
  // change is not announced.
  SetOperate(false);
  Click(tabs, TabCentre(2));
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_TRUE(pages[0].IsWindowVisible());
  EXPECT_FALSE(pages[2].IsWindowVisible());
  EXPECT_TRUE(frame.seen.empty());
  tabs.SetFocus();
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Right);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0) << "the arrow keys obey the same veto";
  EXPECT_TRUE(frame.seen.empty());

  SetOperate(true);
  Click(tabs, TabCentre(2));
  EXPECT_EQ(tabs.GetCurSel(), 2);
  EXPECT_TRUE(pages[2].IsWindowVisible());
  EXPECT_FALSE(pages[0].IsWindowVisible());
  EXPECT_EQ(frame.seen, std::vector<int>({2})) << "once, reading the new tab";
  tabs.SetFocus();
  QTest::keyClick(tabs.GetWidget(), Qt::Key_Right);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 3);
  EXPECT_EQ(frame.seen, std::vector<int>({2, 3}));
  Click(tabs, TabCentre(3));  // the current tab: no change
  EXPECT_EQ(frame.seen.size(), 2u);
}

TEST_F(DataTabTest, SelectTabSwitchesRegardlessOfCanOperateAndIgnoresCurrentAndOutOfRange) {
  SetOperate(false);
  tabs.SelectTab(3);
  EXPECT_EQ(tabs.GetCurSel(), 3);
  EXPECT_TRUE(pages[3].IsWindowVisible());
  EXPECT_EQ(frame.seen, std::vector<int>({3}));
  // 3 is the current tab and the others lie outside 0 to 3; none of them may add a second
  // broadcast.
  for (int index : {3, -1, 4, 100}) tabs.SelectTab(index);
  EXPECT_EQ(tabs.GetCurSel(), 3);
  EXPECT_EQ(frame.seen.size(), 1u);
  EXPECT_FALSE(tabs.AddTab(nullptr, "无"));
  EXPECT_EQ(tabs.GetItemCount(), 4);
  // A main window that is no broadcaster is simply not told.
  g_app.m_pMainWnd = &pages[0];
  tabs.SelectTab(1);
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(frame.seen.size(), 1u);
}

TEST_F(DataTabTest, TheButtonsSitAtTheHeadersRightEndAndReachTheFrameOnlyWhenCanOperate) {
  CRect header = tabs.GetHeaderRect();
  EXPECT_EQ(header.bottom, 400);
  EXPECT_EQ(header.top, 400 - tabs.m_tabNormal.GetHeight() - 5);
  // Both buttons take the same place, 5 pixels from the right end and centred in height; at the
  // start the full screen button is the one on show.
  for (CSkinButton* b : {&tabs.m_btnFullScreen, &tabs.m_btnRestore}) {
    CRect r = ChildRect(tabs, *b);
    EXPECT_EQ(r.right, header.right - 5);
    EXPECT_EQ(r.top, header.top + (header.Height() - r.Height()) / 2);
  }
  EXPECT_STREQ(tabs.m_btnFullScreen.GetWindowText(), "全屏");
  EXPECT_STREQ(tabs.m_btnRestore.GetWindowText(), "恢复");
  EXPECT_TRUE(tabs.m_btnFullScreen.IsWindowVisible());
  EXPECT_FALSE(tabs.m_btnRestore.IsWindowVisible());

  for (bool allowed : {false, true}) {
    SetOperate(allowed);
    frame.commands.clear();
    CRect r;
    tabs.m_btnFullScreen.GetClientRect(&r);
    Click(tabs.m_btnFullScreen, Centre(r));
    // The restore button is hidden, so it is pressed by message and not by a mouse click.
    tabs.m_btnRestore.SendMessage(BM_CLICK);
    Pump();
    if (!allowed) {
      EXPECT_TRUE(frame.commands.empty());
      continue;
    }
    ASSERT_EQ(frame.commands.size(), 2u);
    EXPECT_EQ(frame.commands[0], std::make_pair(IDC_DATA_FULL_SCREEN, tabs.m_btnFullScreen.m_hWnd));
    EXPECT_EQ(frame.commands[1], std::make_pair(IDC_DATA_RESTORE, tabs.m_btnRestore.m_hWnd));
  }
}

TEST_F(DataTabTest, TheHeaderIsPaintedFromItsSkinWithBlackCaptionsAndTheHandShowsOverTabs) {
  QImage shot = RenderToImage(&tabs);
  CRect header = tabs.GetHeaderRect();
  QImage headerSkin = Skin("MiddleTabCtrlHeaderBkgnd.bmp"), selected = Skin("MiddleTabCtrlBtn1.bmp");
  ASSERT_FALSE(headerSkin.isNull());
  CRect last;
  tabs.GetItemRect(3, &last);
  // Between the last tab and the button the strip shows the header skin.
  int x = (last.right + ChildRect(tabs, tabs.m_btnFullScreen).left) / 2;
  EXPECT_TRUE(Near(shot.pixel(x, header.top + 2), headerSkin.pixel(headerSkin.width() / 2, 2)))
      << std::hex << shot.pixel(x, header.top + 2);
  CRect first;
  tabs.GetItemRect(0, &first);
  // SetUp selected tab 0, so it wears the selected skin. The sample sits one pixel from the left
  // edge at half height.
  EXPECT_TRUE(Near(shot.pixel(first.left + 1, first.top + first.Height() / 2),
                   selected.pixel(1, selected.height() / 2)));
  EXPECT_GT(CountNear(shot, first, qRgb(0, 0, 0), 60), 5) << "black captions";

  // The second point is the gap between the last tab and the button: inside the header but over no
  // tab, so the arrow is expected.
  for (auto [p, cursor] : {std::pair{TabCentre(1), LoadCursor(nullptr, IDC_HAND_CURSOR)},
                           std::pair{CPoint(x, header.top + 2), LoadCursor(nullptr, IDC_ARROW)}}) {
    CPoint screen = p;
    tabs.ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    tabs.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(tabs.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), cursor);
  }
}

}  // namespace
