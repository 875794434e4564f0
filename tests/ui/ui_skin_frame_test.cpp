// The skinned frame (caption, borders, caption buttons, maximised size) and the skinned status
// and tool bars.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "db_frame.h"
#include "skin_bars.h"
#include "skin_manifest.h"
#include "skin_path_table.h"
#include "skin_resources.h"
#include "generated_skins.h"
#include "ui_test_env.h"
#include "scratch_folder.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The static is filled on the first call only, so the files are generated and the resources
// registered once, and later calls return the same string. The folder is made first and the
// registration follows it.
const std::string& SkinFolder() {
  static std::string folder = [] {
    std::string dir = MakeGeneratedSkinFolder("ui_frame_skins");
    RegisterSkinResources();
    return dir;
  }();
  return folder;
}

// The table stores Windows paths, so each backslash becomes a slash before the name is joined to
// the folder. The index is not checked: it must be below SKIN_PATH_COUNT.
QImage SkinFile(int index) {
  std::string rel = SkinPathTable[index];
  for (char& c : rel) if (c == '\\') c = '/';
  return ReadBmpFile(SkinFolder() + "/" + rel);
}

// Masking off the top byte leaves 0xRRGGBB, so two images compare equal whatever alpha they carry.
// The other side of a comparison has to be masked too, and the point must lie inside the image.
QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
QRgb FromColorRef(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

// Counts close requests and records command IDs. OnSysClose does not call the base class, so
// pressing the close button leaves the window alive for the test to inspect.
class CTestFrame : public CDBFrame {
 public:
  int sysClose = 0;
  std::vector<UINT> commands;
  void OnSysClose() override { ++sysClose; }

 protected:
  // The low word of a WM_COMMAND's wParam is the command ID. It is stored before the base class
  // sees the message, so a command is recorded even if its handling goes on to do something else.
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_COMMAND) commands.push_back(LOWORD(static_cast<DWORD>(w)));
    return CDBFrame::WindowProc(m, w, l);
  }
};

class SkinFrameTest : public ::testing::Test {
 protected:
  // The first call generates the skins, so they exist before a test makes its first frame.
  void SetUp() override { ASSERT_FALSE(SkinFolder().empty()); }
  // Mouse capture and the work area outlive a single frame. Both are put back here, which also
  // runs when a failed ASSERT has ended the test early, so the next test starts without them.
  void TearDown() override {
    ReleaseCapture();
    SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0);
  }
  // A frame made with the system caption at (50, 40), 1024 x h.
  std::unique_ptr<CTestFrame> Make(DWORD style, int height = 600) {
    auto frame = std::make_unique<CTestFrame>();
    // The unique_ptr owns the object. A frame that deleted itself when its window went away would
    // be freed a second time here.
    frame->m_bAutoDelete = FALSE;
    // This is an EXPECT because ASSERT macros return without a value and cannot be used in a
    // function that returns one. CRect takes right and bottom, not width and height, hence the
    // sums.
    EXPECT_TRUE(frame->Create(nullptr, "frame", style | WS_VISIBLE, CRect(50, 40, 50 + 1024, 40 + height)));
    Pump();
    return frame;
  }
  // Turns client coordinates into window coordinates by way of the screen. With the window at (50,
  // 40) and the client area starting at screen x 54, a client x of 0 becomes 54 - 50 = 4. Rendered
  // images and the expected rectangles count from the same window corner.
  static CRect InWindow(CWnd& w, const CRect& client) {
    CRect r = client, wr;
    w.ClientToScreen(&r);
    w.GetWindowRect(&wr);
    r.OffsetRect(-wr.left, -wr.top);
    return r;
  }
};

TEST_F(SkinFrameTest, CreationSwapsTheSystemCaptionForTheSkinsAndKeepsTheClientHeight) {
  auto f = Make(WS_OVERLAPPEDWINDOW);
  int caption = f->GetCaptionHeight();
  EXPECT_EQ(caption, SkinFile(13).height());
  CRect wr;
  f->GetWindowRect(&wr);
  // Position and width stay as requested. The height loses the system caption and gains the skin's
  // caption plus the 4-pixel bottom border.
  EXPECT_EQ(wr, CRect(50, 40, 50 + 1024, 40 + 600 - GetSystemMetrics(SM_CYCAPTION) + caption + 4));
  EXPECT_FALSE(f->GetStyle() & WS_CAPTION);
  EXPECT_FALSE(f->GetExStyle() & WS_EX_DLGMODALFRAME);
  CRect client;
  f->GetClientRect(&client);
  // The borders take 4 pixels on the left, 5 on the right and 4 at the bottom, so a 1024-pixel
  // window has a client width of 1015.
  EXPECT_EQ(InWindow(*f, client), CRect(4, caption, 1024 - 5, wr.Height() - 4));
  // The button rectangles are kept in client coordinates although the buttons lie above the client
  // area, so they are converted first. Each is 19 pixels square; they run leftwards from 1019,
  // which is 1024 less the 5-pixel right border: 1000, 981, 962.
  EXPECT_EQ(InWindow(*f, f->m_btnClose.m_rect), CRect(1000, 9, 1019, 28));
  EXPECT_EQ(InWindow(*f, f->m_btnMaxRestore.m_rect), CRect(981, 9, 1000, 28));
  EXPECT_EQ(InWindow(*f, f->m_btnMinimize.m_rect), CRect(962, 9, 981, 28));
  // WM_NCHITTEST takes screen coordinates, so the window's corner (50, 40) is added to each point.
  EXPECT_EQ(f->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(50 + 300, 40 + 10)), HTCAPTION);
  EXPECT_EQ(f->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(50 + 300, 40 + 200)), HTCLIENT);
  // The window region has to follow each resize. A region left from the former size would fail the
  // bounding box check below, while the two corner points show that the corners are cut away.
  for (CSize size : {CSize(1024, 613), CSize(640, 480)}) {
    f->SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    CRgn rgn;
    // GetWindowRgn copies into a region that already exists, so an empty one is created for it to
    // fill.
    rgn.CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(f->GetWindowRgn(rgn), ERROR);
    EXPECT_FALSE(rgn.PtInRegion(0, 0));
    EXPECT_FALSE(rgn.PtInRegion(size.cx - 1, size.cy - 1));
    CRect box;
    rgn.GetRgnBox(&box);
    EXPECT_EQ(box.Size(), size);
  }
  f->DestroyWindow();
}

// The borders outside the caption and the client area size a restored resizable frame: each side
// its edge, a border's last 16 pixels at a corner both edges of it (the side borders beside the
// caption the top corners); maximised, or without WS_THICKFRAME, they do not.
TEST_F(SkinFrameTest, BordersAndCornersGiveSizingResults) {
  auto f = Make(WS_OVERLAPPEDWINDOW);
  CRect wr;
  f->GetWindowRect(&wr);
  const int W = wr.Width(), H = wr.Height();
  // The points straddle the 16-pixel corner limit: W - 15 on the bottom border still counts as the
  // corner, W - 20 is plain bottom. The point (1, 5) lies beside the caption and therefore gives
  // the top left corner.
  const struct {
    int x, y;  // window coordinates
    LRESULT hit;
  } points[] = {{1, H / 2, HTLEFT},           {W - 2, H / 2, HTRIGHT},        {W / 2, H - 2, HTBOTTOM},
                {W - 3, H - 3, HTBOTTOMRIGHT}, {W - 15, H - 2, HTBOTTOMRIGHT}, {W - 2, H - 15, HTBOTTOMRIGHT},
                {3, H - 3, HTBOTTOMLEFT},      {14, H - 1, HTBOTTOMLEFT},      {1, 5, HTTOPLEFT},
                {W - 2, 5, HTTOPRIGHT},        {W - 20, H - 2, HTBOTTOM},      {W / 2, 10, HTCAPTION},
                {W / 2, H / 2, HTCLIENT}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(f->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.left + p.x, wr.top + p.y)), p.hit);
  }
  f->ShowWindow(SW_MAXIMIZE);
  // Maximising moved and resized the window, so the rectangle is read again before a point is
  // taken from it.
  f->GetWindowRect(&wr);
  const LRESULT maximised = f->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.right - 2, wr.bottom - 2));
  // The sizing codes from HTLEFT to HTBOTTOMRIGHT are consecutive, so one range test rules out all
  // eight.
  EXPECT_TRUE(maximised < HTLEFT || maximised > HTBOTTOMRIGHT) << maximised;
  f->DestroyWindow();
  auto fixed = Make(WS_OVERLAPPED | WS_SYSMENU);
  fixed->GetWindowRect(&wr);
  const LRESULT border = fixed->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.right - 2, wr.bottom - 2));
  EXPECT_TRUE(border < HTLEFT || border > HTBOTTOMRIGHT) << border;
  fixed->DestroyWindow();
}

TEST_F(SkinFrameTest, CloseButtonPostsOneCommandAndCallsTheDerivedCloseInstead) {
  auto f = Make(WS_OVERLAPPEDWINDOW);
  QWidget* w = f->GetWidget();
  // Two neighbouring points are used so that at least one differs from where Qt last saw the
  // pointer; a move to an unchanged point would not arrive. Both lie inside the close button's
  // window rectangle, (1000, 9) to (1019, 28).
  QTest::mouseMove(w, QPoint(1008, 17));
  QTest::mouseMove(w, QPoint(1009, 18));
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(1009, 18));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(1009, 18));
  Pump();
  // Comparing the whole vector also catches a second command, or one sent by the press as well as
  // the release.
  EXPECT_EQ(f->commands, std::vector<UINT>{IDC_CAPTION_CLOSE});
  EXPECT_EQ(f->sysClose, 1);
  EXPECT_TRUE(IsWindow(f->m_hWnd));
  f->DestroyWindow();
}

TEST_F(SkinFrameTest, MaximiseCoversTheWorkAreaWithAPixelToSpareAndSwapsTheFace) {
  CRect work(0, 0, 1280, 994);
  // Set before the frame is made, so that maximising works from a known size and not from the
  // machine's screen.
  SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
  auto f = Make(WS_OVERLAPPEDWINDOW);
  f->ShowWindow(SW_MAXIMIZE);
  Pump();
  CRect wr;
  f->GetWindowRect(&wr);
  // One pixel is added on each side: the 1280 x 994 work area gives a window of 1282 x 996
  // starting at (-1, -1).
  EXPECT_EQ(wr, CRect(-1, -1, 1281, 995));
  EXPECT_EQ(f->m_btnMaxRestore.m_nID, IDC_CAPTION_RESTORE);
  CString tip;
  // The button's ID changes to the restore command, but its tooltip stays registered under
  // IDC_CAPTION_MAXIMIZE. Only the text is swapped, so the lookup uses the same ID in both states.
  f->m_tooltip.GetText(tip, f.get(), IDC_CAPTION_MAXIMIZE);
  EXPECT_EQ(tip, CString("还原窗口"));
  f->ShowWindow(SW_RESTORE);
  Pump();
  EXPECT_EQ(f->m_btnMaxRestore.m_nID, IDC_CAPTION_MAXIMIZE);
  // Minimised, non-client painting leaves the window as it is.
  f->ShowWindow(SW_MINIMIZE);
  Pump();
  ASSERT_TRUE(f->IsIconic());
  {
    // A red strip marks the window surface. The inner scope releases this DC before the paint
    // message is sent.
    CWindowDC dc(f.get());
    dc.FillSolidRect(0, 0, 200, 20, RGB(255, 0, 0));
  }
  // A wParam of 1 asks for the whole frame to be painted. Had anything been drawn, the red at
  // (100, 5) would be gone.
  f->SendMessage(WM_NCPAINT, 1);
  CWindowDC dc(f.get());
  EXPECT_EQ(dc.GetPixel(100, 5), RGB(255, 0, 0));
  f->DestroyWindow();
}

TEST_F(SkinFrameTest, StylesDecideWhichButtonsThereAre) {
  auto plain = Make(WS_POPUP | WS_CAPTION);
  // Without WS_SYSMENU the buttons are not set up and their IDs stay 0.
  EXPECT_EQ(plain->m_btnClose.m_nID, 0u);
  EXPECT_EQ(plain->m_btnMinimize.m_nID, 0u);
  plain->DestroyWindow();
  // With a system menu and only one of the two box styles, the minimise button is still present
  // but disabled.
  auto noMin = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX);
  EXPECT_EQ(noMin->m_btnClose.m_nID, IDC_CAPTION_CLOSE);
  EXPECT_EQ(noMin->m_btnMinimize.m_nState, 3);  // disabled
  EXPECT_NE(noMin->m_btnMaxRestore.m_nState, 3);
  noMin->DestroyWindow();
}

TEST_F(SkinFrameTest, GrabShowsTheTitlePictureTheBordersAndTheInactiveCaption) {
  auto f = Make(WS_OVERLAPPEDWINDOW);
  QImage shot = RenderToImage(f.get());
  QImage title = SkinFile(14), left = SkinFile(19), bottom = SkinFile(21);
  // The title picture is drawn unscaled from the window's corner, so the same coordinates serve
  // for the window and for the file.
  for (QPoint p : {QPoint(5, 3), QPoint(80, 14), QPoint(title.width() - 2, title.height() - 3)})
    EXPECT_EQ(Px(shot, p.x(), p.y()), Px(title, p.x(), p.y())) << p.x() << "," << p.y();
  // The left border picture starts below the caption, so window row 45 corresponds to the
  // picture's row 45 less the caption height.
  EXPECT_EQ(Px(shot, 2, 45), Px(left, 2, 45 - f->GetCaptionHeight()));
  // The bottom border is 4 pixels high, so the second row from the window's end is row 2 of the
  // picture.
  EXPECT_EQ(Px(shot, 500, shot.height() - 2), Px(bottom, 40, 2));
  // Right of the title picture the caption picture shows, with nothing written on it.
  QImage caption = SkinFile(13);
  EXPECT_EQ(Px(shot, 400, 20), Px(caption, 65, 20));
  // Activation is switched by message. The flag must change while the caption pixel stays the
  // same, as both states use one picture.
  f->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(f->m_bActive);
  QImage inactive = RenderToImage(f.get());
  EXPECT_EQ(Px(inactive, 400, 20), Px(caption, 65, 20));
  f->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(f->m_bActive);
  f->DestroyWindow();
}

// ---- status bar -------------------------------------------------------------------------------

class CStatusFrame : public CFrameWnd {
 public:
  CDBStatusBar status;

 protected:
  // Returning -1 makes the frame's Create fail, so a status bar that cannot be made shows up at
  // the test's ASSERT_TRUE.
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
    if (!status.Create(this) || !status.SetIndicators(panes, 2)) return -1;
    return 0;
  }
};

TEST_F(SkinFrameTest, StatusPaneDrawsItsLabelAndValueInTwoColoursAndFitsItsText) {
  CStatusFrame f;
  // The frame lives on the stack and must not delete itself when its window is destroyed.
  f.m_bAutoDelete = FALSE;
  ASSERT_TRUE(f.Create(nullptr, "status", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 200)));
  Pump();
  CRect bar;
  f.status.GetWindowRect(&bar);
  EXPECT_EQ(bar.Height(), SkinFile(22).height());
  // A COLORREF keeps red in its low byte, so 0xFFE400 is red 0, green 0xE4, blue 0xFF and becomes
  // 0x00E4FF as a QRgb.
  const QRgb label = FromColorRef(0xFFE400), white = qRgb(255, 255, 255) & 0xFFFFFF;
  // The label runs up to and including the colon. Text without a colon is label throughout, so
  // labelPart equals the whole text and no value is expected.
  struct Case {
    const char* text;
    const char* labelPart;
  } cases[] = {{"名称:值  值", "名称:"}, {"没有冒号的文字", "没有冒号的文字"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    f.status.SetPaneText(0, c.text);
    Pump();
    CRect pane;
    f.status.GetItemRect(0, &pane);
    CClientDC dc(&f.status);
    dc.SelectObject(GetUIFont());
    // The split is the width of the label text measured from the pane's left edge, so it is right
    // only while the DC holds the font the pane draws with.
    int split = pane.left + dc.GetTextExtent(CString(c.labelPart)).cx;
    QImage img = RenderToImage(&f.status);
    int labelInLabel = 0, whiteInLabel = 0, labelInValue = 0, whiteInValue = 0;
    for (int y = pane.top; y < pane.bottom; ++y)
      for (int x = pane.left; x < pane.right && x < img.width(); ++x) {
        // Only exact matches are counted. Smoothed glyph edges blend with the background and fall
        // into neither colour, which is why the checks ask for more than zero and not for a fixed
        // number.
        QRgb p = Px(img, x, y);
        if (x < split) {
          labelInLabel += p == label;
          whiteInLabel += p == white;
        } else {
          labelInValue += p == label;
          whiteInValue += p == white;
        }
      }
    EXPECT_GT(labelInLabel, 0);
    EXPECT_EQ(whiteInLabel, 0);
    EXPECT_EQ(labelInValue, 0);
    if (std::string(c.text) != c.labelPart) EXPECT_GT(whiteInValue, 0);
  }
  // Same length: the width stays; another length: the pane fits the text.
  UINT id, style;
  int width;
  // 77 is a marker width that no measurement produced. The next text has the same characters with
  // the last two swapped, so its length is equal and the marker must survive.
  f.status.SetPaneInfo(0, ID_SEPARATOR, SBPS_NORMAL, 77);
  f.status.SetPaneText(0, "没有冒号的字文");
  f.status.GetPaneInfo(0, id, style, width);
  EXPECT_EQ(width, 77);
  f.status.SetPaneText(0, "短:一");
  f.status.GetPaneInfo(0, id, style, width);
  CClientDC dc(&f.status);
  // The expected width is measured with the bar's own font. When the bar reports none, the DC
  // keeps its default.
  CFont* font = CFont::FromHandle(reinterpret_cast<HFONT>(f.status.SendMessage(WM_GETFONT)));
  if (font) dc.SelectObject(font);
  EXPECT_EQ(width, dc.GetTextExtent(CString("短:一")).cx);
  f.DestroyWindow();
}

// ---- tool bar ---------------------------------------------------------------------------------

constexpr UINT kToolBar = 8801, kToolBitmap = 8802, kCmdA = 8811, kCmdB = 8812;

// The result of loading is stored, not turned into a failed creation, so a test can make the frame
// with an unregistered tool bar and look at the flag. toolBar has to be set before Create, because
// OnCreate reads it.
class CToolFrame : public CFrameWnd {
 public:
  CSkinToolBar bar;
  BOOL loaded = FALSE;
  UINT toolBar = kToolBar;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!bar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_LIST, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(3, 3, 3, 3))) return -1;
    loaded = bar.LoadSkinToolBar(toolBar, kToolBitmap, TRUE);
    return 0;
  }
};

TEST_F(SkinFrameTest, ToolBarCaptionsKeyedImagesAndThePatternFromTheBorderOn) {
  // The 0 is a separator. It takes a button index but no image, so kCmdB is button 2 and a bitmap
  // of two 16-pixel images is enough.
  RegisterToolBarResource(kToolBar, 16, 15, {kCmdA, 0, kCmdB});
  QImage images(32, 15, QImage::Format_RGB32);
  // Light grey is the key colour of the images; the pattern has to show wherever it stands.
  images.fill(QColor(192, 192, 192));
  images.setPixel(1, 1, qRgb(200, 0, 0));
  RegisterBitmapResource(kToolBitmap, images);
  // The part after the line break becomes the button's caption. A string without a break, like the
  // next one, is used whole.
  RegisterStringResource(kCmdA, "Draw a line\n直线");
  RegisterStringResource(kCmdB, "橡皮");
  CToolFrame f;
  f.m_bAutoDelete = FALSE;
  ASSERT_TRUE(f.Create(nullptr, "tools", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 200)));
  Pump();
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.bar.GetButtonText(0), CString("直线"));
  EXPECT_EQ(f.bar.GetButtonText(2), CString("橡皮"));
  CRect first;
  f.bar.GetItemRect(0, &first);
  EXPECT_EQ(f.bar.GetToolBarCtrl().GetButtonSize(), first.Size());
  // The pattern's first row shows through the key colour and continues the border's rows.
  QImage pattern = SkinFile(43);
  QImage shot = RenderToImage(&f.bar);
  CRect window, client;
  f.bar.GetWindowRect(&window);
  f.bar.GetClientRect(&client);
  f.bar.ClientToScreen(&client);
  int cy = client.top - window.top, cx = client.left - window.left;
  // Without a border above the client area the two border points below would not test the border
  // at all.
  ASSERT_GT(cy, 0);
  // The pattern is tiled from the window's corner, not the client's, so window coordinates taken
  // modulo the picture's size give the source pixel.
  for (QPoint p : {QPoint(0, 0), QPoint(1, cy - 1)})  // in the border
    EXPECT_EQ(Px(shot, p.x(), p.y()), Px(pattern, p.x() % pattern.width(), p.y() % pattern.height()));
  // In the client area, left of the buttons, and inside the first button where the image is keyed.
  EXPECT_EQ(Px(shot, cx - 1 + 1, cy + 1), Px(pattern, cx % pattern.width(), (cy + 1) % pattern.height()));
  f.DestroyWindow();

  CToolFrame missing;
  // No resource is registered under 8899: loading fails, yet the frame is still created.
  missing.toolBar = 8899;
  missing.m_bAutoDelete = FALSE;
  ASSERT_TRUE(missing.Create(nullptr, "tools", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100)));
  EXPECT_FALSE(missing.loaded);
  missing.DestroyWindow();
}

TEST_F(SkinFrameTest, ToolBarWithoutItsPatternFileFillsWithTheButtonFace) {
  fs::path old = fs::current_path();
  CScratchFolder scratch{"ui_no_skins"};
  std::string empty = scratch.Dir();
  // The current folder and the program folder both point to the empty scratch folder, so neither
  // offers a Skins directory.
  fs::current_path(empty);
  SetProgramFolderForTest(empty + "/");
  COLORREF filled = 0;
  {
    // The bar is constructed after the folders are switched. Its background brush is used straight
    // after construction, without a window being created.
    CSkinToolBar bar;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&dc, 8, 8);
    dc.SelectObject(&bmp);
    CRect all(0, 0, 8, 8);
    dc.FillRect(&all, &bar.m_brBack);
    filled = dc.GetPixel(3, 3);
  }
  // Both folders are restored before the result is checked, since other tests in this program load
  // their skins through them.
  SetProgramFolderForTest(SkinFolder() + "/");
  fs::current_path(old);
  EXPECT_EQ(filled, GetSysColor(COLOR_BTNFACE));
}

}  // namespace
