// The bitmap scroll bar: geometry, range and page rules, the mouse (arrow and page repeats, thumb
// drag, capture loss) and its painting from coded skin fixtures, on a plain host window that hands
// its messages to the bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "bmp_scroll_bar.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// Coded fixtures: an arrow pixel carries its picture's tag in red and its own column and row in
// green and blue; a thumb body has one colour per slice (first 2, middle, last 2 along the bar).
constexpr int kArrowTag[4] = {0x20, 0x38, 0x50, 0x68};  // arrow 1, arrow 1 pressed, arrow 2, arrow 2 pressed
constexpr int kBodyTag[2] = {0x80, 0xB0};               // normal, pressed
constexpr QRgb kGripper = 0xFF10F0F0;
// Multiplying by 15 keeps the coordinates within a byte: the last column or row, 15, gives 225.
// One pixel read back therefore tells which picture was drawn and which source pixel landed there.
QRgb ArrowPixel(int tag, int x, int y) { return qRgb(tag, x * 15, y * 15); }
// The first slice has green and blue both low, the middle one raises green to 0x90 and the last
// one raises blue, so a slice drawn in the wrong place changes the colour.
QRgb BodySlice(int tag, int slice) { return qRgb(tag, slice == 1 ? 0x90 : 0x10, slice == 2 ? 0x90 : 0x10); }
const QRgb kTrack = qRgb(226, 238, 246);

struct BarFiles {
  std::string arrow[4];
  std::string body[2];
  std::string gripper;
};

// One skin folder for the program with the fixtures of both orientations.
const std::string& SkinFolder() {
  // The lambda runs once, on the first call. Later calls return the same folder, so the bitmaps
  // are written and the program folder is set a single time for the whole run.
  static std::string folder = [] {
    char tmpl[] = "/tmp/ui_scrollbar_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/Skins/Test");
    for (const char* axis : {"V", "H"}) {
      // Both axes get the same colours. The arrows are square, so just the body differs in shape:
      // 16 x 50 for V and 50 x 16 for H.
      bool vertical = axis[0] == 'V';
      for (int a = 0; a < 4; ++a) {
        QImage img(16, 16, QImage::Format_RGB32);
        for (int x = 0; x < 16; ++x)
          for (int y = 0; y < 16; ++y) img.setPixel(x, y, ArrowPixel(kArrowTag[a], x, y));
        EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/" + axis + "Arrow" + std::to_string(a) + ".bmp", img));
      }
      for (int b = 0; b < 2; ++b) {
        QImage img(vertical ? 16 : 50, vertical ? 50 : 16, QImage::Format_RGB32);
        for (int x = 0; x < img.width(); ++x)
          for (int y = 0; y < img.height(); ++y) {
            // Slices are cut along the length of the bar: positions 0 and 1 are the first, 2 to 47
            // the middle, 48 and 49 the last.
            int along = vertical ? y : x;
            img.setPixel(x, y, BodySlice(kBodyTag[b], along < 2 ? 0 : along < 48 ? 1 : 2));
          }
        EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/" + axis + "Body" + std::to_string(b) + ".bmp", img));
      }
    }
    QImage grip(8, 8, QImage::Format_RGB32);
    grip.fill(kGripper);
    EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/Gripper.bmp", grip));
    SetProgramFolderForTest(dir + "/");
    // The exit handler is a lambda without captures, as std::atexit needs, so the path has to sit
    // in a static. It is constructed before the handler is registered, which means it is still
    // alive when the handler runs.
    static std::string removeAtExit;
    removeAtExit = dir;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return dir;
  }();
  return folder;
}

BarFiles Files(bool vertical) {
  // Called for its side effect: the bitmaps must exist and the program folder must be set before a
  // bar is given these relative names.
  SkinFolder();
  std::string axis = vertical ? "V" : "H";
  BarFiles f;
  for (int a = 0; a < 4; ++a) f.arrow[a] = "Skins\\Test\\" + axis + "Arrow" + std::to_string(a) + ".bmp";
  for (int b = 0; b < 2; ++b) f.body[b] = "Skins\\Test\\" + axis + "Body" + std::to_string(b) + ".bmp";
  f.gripper = "Skins\\Test\\Gripper.bmp";
  return f;
}

// Forces the alpha byte to opaque, so that pixels compare equal to qRgb values whatever alpha the
// image returned.
QRgb Rgb(QRgb c) { return c | 0xFF000000u; }

// A top-level host at (100, 100) that hands every message to its bars first and, when following,
// answers their scroll messages as a scrolling window would (one unit per line).
class CBarHost : public CWnd {
 public:
  CBmpScrollBar hBar, vBar;
  // Scroll messages in order of arrival, from both bars. The message field tells them apart:
  // WM_HSCROLL or WM_VSCROLL.
  std::vector<Logged> scrolls;
  // When false the host records the messages but leaves the position alone, so a test sees what
  // the bar does by itself.
  bool follow = true;

  BOOL Make(int width, int height) {
    // A popup without a frame: the client area fills the whole window until a bar takes its
    // thickness from it, and window and client coordinates share their origin.
    return CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(CPoint(100, 100), CSize(width, height)), nullptr,
                    0);
  }
  void Bind(CBmpScrollBar& bar, bool vertical) {
    BarFiles f = Files(vertical);
    // The arrow pictures go in pairs, normal then pressed, first for arrow 1 and then for arrow 2.
    // The final TRUE shows the bar at once, before any range is set.
    bar.Init(this, vertical, f.arrow[0].c_str(), f.arrow[1].c_str(), f.arrow[2].c_str(), f.arrow[3].c_str(),
             f.body[0].c_str(), f.body[1].c_str(), f.gripper.c_str(), TRUE);
  }
  // Sets range, page and position in a single call, so the three are judged together and not
  // against leftovers of an earlier range.
  static void Range(CBmpScrollBar& bar, int min, int max, int page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = min;
    si.nMax = max;
    si.nPage = static_cast<UINT>(page);
    si.nPos = pos;
    bar.SetScrollInfo(&si, TRUE);
  }
  int Count(UINT code) const {
    int n = 0;
    // The code is in the low word only. SB_THUMBTRACK carries a position in the high word, so
    // comparing the whole wParam would miss it.
    for (const Logged& e : scrolls) n += LOWORD(static_cast<DWORD>(e.wParam)) == code;
    return n;
  }
  // Turns window coordinates into screen coordinates, which WM_NCHITTEST and the non-client mouse
  // messages carry in lParam. It starts from the window rectangle, so it also holds for points on
  // the bars, outside the client area.
  CPoint Screen(CPoint window) const {
    CRect r;
    GetWindowRect(&r);
    return CPoint(r.left + window.x, r.top + window.y);
  }
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    MSG msg;
    msg.hwnd = m_hWnd;
    msg.message = m;
    msg.wParam = w;
    msg.lParam = l;
    // The procedure's arguments carry no cursor position, so it is taken from the message being
    // dispatched, when there is one.
    if (const MSG* cur = GetCurrentMessage()) msg.pt = cur->pt;
    LRESULT result = 0;
    // The horizontal bar is asked first, and the vertical one sees just what the first did not
    // take. A message that either takes ends here with that bar's result and does not reach the
    // default handling.
    if (hBar.RelayMessage(&msg, &result) || vBar.RelayMessage(&msg, &result)) return result;
    if (m == WM_HSCROLL || m == WM_VSCROLL) {
      scrolls.push_back(Logged{m_hWnd, m, w, l});
      CBmpScrollBar& bar = m == WM_VSCROLL ? vBar : hBar;
      UINT code = LOWORD(static_cast<DWORD>(w));
      if (follow) {
        // Read once, before any change, so each step is relative to the position at which the
        // message arrived. SetPos clamps, so stepping past either end is harmless.
        int pos = bar.GetPos();
        if (code == SB_LINEUP) bar.SetPos(pos - 1, TRUE);
        if (code == SB_LINEDOWN) bar.SetPos(pos + 1, TRUE);
        if (code == SB_PAGEUP) bar.SetPos(pos - bar.m_nPage, TRUE);
        if (code == SB_PAGEDOWN) bar.SetPos(pos + bar.m_nPage, TRUE);
        // The high word holds 16 bits, so following a drag this way works for positions up to
        // 65535. A test with a larger range has to turn follow off.
        if (code == SB_THUMBTRACK) bar.SetPos(HIWORD(static_cast<DWORD>(w)), TRUE);
      }
      return 0;
    }
    return CWnd::WindowProc(m, w, l);
  }
};

class ScrollBarTest : public ::testing::Test {
 protected:
  // Sets the program folder even for a test that does not go through Files().
  void SetUp() override { SkinFolder(); }
  // A failed ASSERT can leave a test in the middle of a press. Dropping the capture here keeps it
  // from leaking into the next test.
  void TearDown() override { ReleaseCapture(); }
  // Presses, moves and releases the left button at window coordinates of the host.
  void Press(CBarHost& host, CPoint p) {
    QTest::mousePress(host.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  }
  // Each move is handled, with what it posted, before the next one.
  void Move(CBarHost& host, CPoint p) {
    QTest::mouseMove(host.GetWidget(), QPoint(p.x, p.y));
    Pump();
  }
  void Release(CBarHost& host, CPoint p) {
    QTest::mouseRelease(host.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  }
  // Reads the window's backing store in window coordinates, so the bars beside the client area can
  // be sampled too.
  QRgb Pixel(CBarHost& host, CPoint p) { return Rgb(GetBackingStore(&host).pixel(p.x, p.y)); }
  static CPoint Centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
};

// ---- geometry ----------------------------------------------------------------------------------

struct GeometryCase {
  const char* name;
  int length;  // of the host's client area along the bar
  int min, max, page, pos;
  int arrow, thumb, offset;  // expected along the bar; thumb 0: none
};

TEST_F(ScrollBarTest, GeometryAlongTheBarInBothOrientations) {
  // The track is the length less two arrows. The thumb is track x page / (max - min), cut to whole
  // pixels and at least 10; the offset is the room left x (pos - min) / (max - min - page). Length
  // 150 with page 50 of 0..99: track 118, thumb 59, room 59, so position 49, the limit, gives 59.
  // Position 495 of 989 gives 54 of 108. A thumb needs a track longer than 10 pixels.
  const GeometryCase cases[] = {
      {"half page at the start", 150, 0, 99, 50, 0, 16, 59, 0},
      {"half page at the end", 150, 0, 99, 50, 49, 16, 59, 59},
      {"small page: the minimum thumb", 150, 0, 999, 10, 0, 16, 10, 0},
      {"small page in the middle", 150, 0, 999, 10, 495, 16, 10, 54},
      {"offset range", 150, 100, 199, 50, 149, 16, 59, 59},
      {"track of 11 px keeps a thumb", 43, 0, 99, 10, 0, 16, 10, 0},
      {"track of 10 px: no thumb", 42, 0, 99, 10, 0, 16, 0, 0},
      {"track of 8 px: no thumb", 40, 0, 99, 10, 0, 16, 0, 0},
      {"shorter than two arrows: halved", 20, 0, 99, 10, 0, 10, 0, 0},
      {"odd length under two arrows", 31, 0, 99, 10, 0, 15, 0, 0},
  };
  for (bool vertical : {true, false}) {
    for (const GeometryCase& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical, " : "horizontal, ") + c.name);
      CBarHost host;
      // The side across the bar is fixed, 200 or 150, so a 16-pixel bar sits at 184..200 or
      // 134..150 in every case.
      ASSERT_TRUE(vertical ? host.Make(200, c.length) : host.Make(c.length, 150));
      CBmpScrollBar& bar = vertical ? host.vBar : host.hBar;
      host.Bind(bar, vertical);
      // Twice: a new range that leaves the old position outside hides the bar until set again.
      CBarHost::Range(bar, c.min, c.max, c.page, c.pos);
      CBarHost::Range(bar, c.min, c.max, c.page, c.pos);
      Pump();
      ASSERT_TRUE(bar.IsVisible());
      CRect client;
      host.GetClientRect(&client);
      // The bar took its thickness from the client area.
      EXPECT_EQ(vertical ? client.Width() : client.Height(), vertical ? 184 : 134);
      // Turns a span along the bar into a window rectangle, so one set of expected numbers serves
      // both orientations.
      auto along = [&](int from, int to) { return vertical ? CRect(184, from, 200, to) : CRect(from, 134, to, 150); };
      EXPECT_EQ(bar.GetStripRect(), along(0, c.length));
      EXPECT_EQ(bar.GetArrowRect(CBmpScrollBar::kPartArrow1), along(0, c.arrow));
      EXPECT_EQ(bar.GetArrowRect(CBmpScrollBar::kPartArrow2), along(c.length - c.arrow, c.length));
      int trackEnd = c.length - c.arrow;
      if (c.thumb) {
        EXPECT_EQ(bar.GetThumbRect(), along(c.arrow + c.offset, c.arrow + c.offset + c.thumb));
        EXPECT_EQ(bar.GetPageRect(CBmpScrollBar::kPartPageBefore), along(c.arrow, c.arrow + c.offset));
        EXPECT_EQ(bar.GetPageRect(CBmpScrollBar::kPartPageAfter), along(c.arrow + c.offset + c.thumb, trackEnd));
        EXPECT_EQ(bar.HitTest(Centre(bar.GetThumbRect())), CBmpScrollBar::kHitThumb);
        CRect after = bar.GetPageRect(CBmpScrollBar::kPartPageAfter);
        // With the thumb at the end of the track (16 + 59 + 59 = 134, where arrow 2 begins) this
        // area is empty, and its centre would lie outside it.
        if (!after.IsRectEmpty()) {
          EXPECT_EQ(bar.HitTest(Centre(after)), CBmpScrollBar::kPartPageAfter);
        }
      } else {
        EXPECT_TRUE(bar.GetThumbRect().IsRectEmpty());
        // Only the arrows respond: the track is dead.
        for (int p = c.arrow; p < trackEnd; ++p)
          EXPECT_EQ(bar.HitTest(vertical ? CPoint(190, p) : CPoint(p, 140)), CBmpScrollBar::kHitNone) << p;
      }
      EXPECT_EQ(bar.HitTest(Centre(bar.GetArrowRect(CBmpScrollBar::kPartArrow1))), CBmpScrollBar::kPartArrow1);
      EXPECT_EQ(bar.HitTest(Centre(bar.GetArrowRect(CBmpScrollBar::kPartArrow2))), CBmpScrollBar::kPartArrow2);
    }
  }
}

TEST_F(ScrollBarTest, HostHitTestsClientBarsAndLeavesTheCornerToTheHost) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.hBar, false);
  host.Bind(host.vBar, true);
  CBarHost::Range(host.hBar, 0, 999, 100, 0);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  Pump();
  CRect client;
  host.GetClientRect(&client);
  // Each bar shortens the other's room: the client area loses 16 pixels on both sides, and the 16
  // x 16 square left over belongs to neither strip.
  EXPECT_EQ(client, CRect(0, 0, 184, 134));
  EXPECT_EQ(host.vBar.GetCornerRect(), CRect(184, 134, 200, 150));
  EXPECT_EQ(host.hBar.GetCornerRect(), host.vBar.GetCornerRect());
  auto hit = [&](CPoint window) {
    CPoint s = host.Screen(window);
    return host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y));
  };
  EXPECT_EQ(hit(CPoint(0, 0)), HTCLIENT);
  // The last client pixel: rectangles exclude their right and bottom edges, so 184 and 134 already
  // lie outside.
  EXPECT_EQ(hit(CPoint(183, 133)), HTCLIENT);
  EXPECT_EQ(hit(CPoint(190, 60)), HTVSCROLL);
  EXPECT_EQ(hit(CPoint(90, 140)), HTHSCROLL);
  EXPECT_EQ(hit(CPoint(190, 140)), HTNOWHERE);  // the host's own answer for its frame
  // Both bars paint the corner square in the track colour.
  EXPECT_EQ(Pixel(host, CPoint(186, 136)), kTrack);
  EXPECT_EQ(Pixel(host, CPoint(199, 149)), kTrack);
}

TEST_F(ScrollBarTest, ShowingTakesItsThicknessFromTheClientAndHidingGivesItBack) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CRect client;
  host.GetClientRect(&client);
  // Init alone has made the bar visible and taken the 16 pixels; no range has been set yet.
  EXPECT_EQ(client.Width(), 184);
  // The bar's own copy of the client rectangle has to follow each show and hide, as checked again
  // after ShowBar.
  EXPECT_EQ(host.vBar.m_rcClient, CRect(0, 0, 184, 150));
  host.vBar.ShowBar(FALSE);
  host.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 200);
  EXPECT_EQ(host.vBar.m_rcClient, CRect(0, 0, 200, 150));
  EXPECT_FALSE(host.vBar.IsVisible());
  // A hidden bar leaves the host's own hit test alone.
  CPoint s = host.Screen(CPoint(190, 60));
  EXPECT_EQ(host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y)), HTCLIENT);
  host.vBar.ShowBar(TRUE);
  host.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 184);
  // An unbound bar has no host and neither shows nor takes room.
  CBmpScrollBar loose;
  EXPECT_FALSE(loose.HasHost());
  loose.ShowBar(TRUE);
  EXPECT_FALSE(loose.IsVisible());
}

// ---- range, page and position ------------------------------------------------------------------

TEST_F(ScrollBarTest, RangePageAndPositionRules) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  CBmpScrollBar& bar = host.vBar;
  host.Bind(bar, true);
  // The rows run in order on one bar, each starting from the state the row before left behind, so
  // moving or removing one changes what later rows expect. Columns that the mask does not name are
  // just filler.
  struct Step {
    const char* name;
    UINT mask;
    int min, max, page, pos;
    bool visible;
    int expectPage, expectPos;
  };
  // After the first row the limit is 99 - 20 = 79, which is what 500 is clamped to. A page of 150
  // is cut to the range, 99, and hides the bar. The range 500..600 pulls position 0 up to 500 but
  // hides the bar for that call; the same range again finds 500 inside and shows it.
  const Step steps[] = {
      {"range with a small page", SIF_RANGE | SIF_PAGE, 0, 99, 20, 0, true, 20, 0},
      {"position clamped to the limit", SIF_POS, 0, 0, 0, 500, true, 20, 79},
      {"position clamped to the minimum", SIF_POS, 0, 0, 0, -5, true, 20, 0},
      {"page equal to the range alone keeps the bar", SIF_PAGE, 0, 0, 99, 0, true, 99, 0},
      {"page over the range alone hides it", SIF_PAGE, 0, 0, 150, 0, false, 99, 0},
      {"a fitting range shows it again", SIF_RANGE | SIF_PAGE, 0, 199, 50, 0, true, 50, 0},
      {"page equal to the range through the range hides it", SIF_RANGE, 0, 50, 0, 0, false, 50, 0},
      {"a range that leaves the position outside hides the bar", SIF_RANGE, 500, 600, 0, 0, false, 50, 500},
      {"set again, it shows", SIF_RANGE, 500, 600, 0, 0, true, 50, 500},
      {"reversed range collapses to its minimum", SIF_RANGE | SIF_PAGE, 30, 10, 0, 0, false, 0, 30},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    SCROLLINFO si;
    si.fMask = s.mask;
    si.nMin = s.min;
    si.nMax = s.max;
    si.nPage = static_cast<UINT>(s.page);
    si.nPos = s.pos;
    // The call reports success even in the rows where the new values hide the bar.
    EXPECT_TRUE(bar.SetScrollInfo(&si, TRUE));
    EXPECT_EQ(bar.IsVisible(), s.visible ? TRUE : FALSE);
    EXPECT_EQ(bar.m_nPage, s.expectPage);
    EXPECT_EQ(bar.GetPos(), s.expectPos);
  }
  // A null info changes nothing.
  CBarHost::Range(bar, 0, 99, 20, 40);
  EXPECT_FALSE(bar.SetScrollInfo(nullptr, TRUE));
  EXPECT_EQ(bar.GetPos(), 40);
  // The limit is max less page, 99 - 20, the highest position the bar accepts.
  EXPECT_EQ(bar.GetScrollLimit(), 79);
  // SetRange with min > max changes nothing; a page covering the new range hides the bar.
  bar.SetRange(50, 10, TRUE);
  EXPECT_EQ(bar.m_nMin, 0);
  EXPECT_EQ(bar.m_nMax, 99);
  EXPECT_TRUE(bar.IsVisible());
  bar.SetRange(0, 10, TRUE);
  // The old page of 20 is cut to the new range of 10. That leaves a limit of 0, so position 40
  // drops to 0 and the bar hides.
  EXPECT_EQ(bar.m_nPage, 10);
  EXPECT_EQ(bar.GetPos(), 0);
  EXPECT_FALSE(bar.IsVisible());
  bar.SetRange(0, 300, TRUE);
  EXPECT_TRUE(bar.IsVisible());
  // SetPos answers the previous position and clamps.
  EXPECT_EQ(bar.SetPos(1000, TRUE), 0);
  // The page is still 10 from the shorter range, so the limit is 300 - 10 = 290.
  EXPECT_EQ(bar.GetPos(), 290);
}

// ---- arrows ------------------------------------------------------------------------------------

TEST_F(ScrollBarTest, ArrowPressSendsOnceThenRepeatsAfter400MsWhileTheCursorStaysOnIt) {
  CBarHost host;
  host.follow = false;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  Pump();
  CRect down = host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow2);
  // The second point lies in the client area, well away from the bar.
  CPoint on = Centre(down), off(90, 60);
  Press(host, on);
  // One line at once, synchronously, and the arrow drawn pressed.
  ASSERT_EQ(host.scrolls.size(), 1u);
  EXPECT_EQ(host.scrolls[0].message, static_cast<UINT>(WM_VSCROLL));
  // The whole wParam is compared, so the high word must be 0 for a line step.
  EXPECT_EQ(host.scrolls[0].wParam, static_cast<WPARAM>(SB_LINEDOWN));
  EXPECT_EQ(host.scrolls[0].lParam, 0);
  EXPECT_EQ(GetCapture(), host.m_hWnd);
  // Column 3, row 4 of the pressed picture of arrow 2: red 0x68, green 45, blue 60.
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[3], 3, 4));
  // Seven ticks, up to 350 ms after the press, must stay silent. The one at 400 sends the second
  // line, and from there each 50 ms sends another.
  for (int t = 50; t < 400; t += 50) {
    Advance(50);
    EXPECT_EQ(host.scrolls.size(), 1u) << t;
  }
  Advance(50);
  EXPECT_EQ(host.Count(SB_LINEDOWN), 2);
  Advance(50);
  EXPECT_EQ(host.Count(SB_LINEDOWN), 3);
  // Off the arrow: drawn normal, the steps pause.
  Move(host, off);
  Pump();
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[2], 3, 4));
  for (int i = 0; i < 3; ++i) Advance(50);
  EXPECT_EQ(host.Count(SB_LINEDOWN), 3);
  // Back on it: pressed again, the steps resume.
  Move(host, on);
  Pump();
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[3], 3, 4));
  Advance(50);
  EXPECT_EQ(host.Count(SB_LINEDOWN), 4);
  // The release sends nothing, draws the arrow normal and stops the timer.
  Release(host, on);
  Pump();
  EXPECT_EQ(host.scrolls.size(), 4u);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(host.vBar.m_bTracking);
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[2], 3, 4));
  // 600 ms, longer than the first delay of 400, so a timer left running would have had time to
  // send again.
  for (int i = 0; i < 12; ++i) Advance(50);
  EXPECT_EQ(host.scrolls.size(), 4u);
  // KillTimer fails when no such timer exists: 1001 is the vertical bar's timer, and the release
  // must already have removed it.
  EXPECT_FALSE(host.KillTimer(1001));
}

TEST_F(ScrollBarTest, HorizontalArrowsSendLineUpAndLineDownWithTheirOwnTimer) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.hBar, false);
  CBarHost::Range(host.hBar, 0, 999, 100, 500);
  Pump();
  CPoint left = Centre(host.hBar.GetArrowRect(CBmpScrollBar::kPartArrow1));
  Press(host, left);
  ASSERT_EQ(host.scrolls.size(), 1u);
  EXPECT_EQ(host.scrolls[0].message, static_cast<UINT>(WM_HSCROLL));
  EXPECT_EQ(host.scrolls[0].wParam, static_cast<WPARAM>(SB_LINEUP));
  // This succeeds only if the press started the timer, and it also removes it, so the release that
  // follows has to cope with a timer already gone.
  EXPECT_TRUE(host.KillTimer(1000));  // the horizontal bar's timer is 1000
  Release(host, left);
  Press(host, Centre(host.hBar.GetArrowRect(CBmpScrollBar::kPartArrow2)));
  EXPECT_EQ(host.Count(SB_LINEDOWN), 1);
  EXPECT_EQ(host.hBar.GetPos(), 500);  // -1 then +1 (the host follows)
}

TEST_F(ScrollBarTest, PressThroughNonClientMessagesEndsAtATickThatFindsTheButtonUp) {
  CBarHost host;
  host.follow = false;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  Pump();
  CRect down = host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow2);
  CPoint s = host.Screen(Centre(down));
  // The cursor is placed on the arrow, so the button being up is what ends the press at the tick;
  // a cursor elsewhere would merely pause the steps.
  SetCursorPos(s.x, s.y);
  EXPECT_EQ(host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y)), HTVSCROLL);
  // Sent straight to the window, this starts a press without any button being held down.
  host.SendMessage(WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(s.x, s.y));
  ASSERT_EQ(host.Count(SB_LINEDOWN), 1);
  EXPECT_TRUE(host.vBar.m_bTracking);
  EXPECT_EQ(GetCapture(), host.m_hWnd);
  // No button is held (the release went elsewhere): the next tick ends the press.
  Advance(50);
  EXPECT_FALSE(host.vBar.m_bTracking);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(host.KillTimer(1001));
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[2], 3, 4));
  for (int i = 0; i < 12; ++i) Advance(50);
  EXPECT_EQ(host.scrolls.size(), 1u);
}

TEST_F(ScrollBarTest, CaptureTakenByAnotherWindowEndsTrackingAndTheRepeats) {
  CBarHost host;
  host.follow = false;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(400, 400, 450, 450)));
  Pump();
  CRect down = host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow2);
  Press(host, Centre(down));
  ASSERT_TRUE(host.vBar.m_bTracking);
  // The checks follow without a Pump: losing the capture must end the tracking, and redraw the
  // arrow as normal, within this call.
  other.SetCapture();
  EXPECT_FALSE(host.vBar.m_bTracking);
  EXPECT_EQ(Pixel(host, down.TopLeft() + CSize(3, 4)), ArrowPixel(kArrowTag[2], 3, 4));
  EXPECT_FALSE(host.KillTimer(1001));
  for (int i = 0; i < 12; ++i) Advance(50);
  EXPECT_EQ(host.scrolls.size(), 1u);
  // While ending its press the bar must not release the capture, since it now belongs to the other
  // window.
  EXPECT_EQ(GetCapture(), other.m_hWnd);
}

// ---- page areas --------------------------------------------------------------------------------

TEST_F(ScrollBarTest, PagePressPaintsBlackRepeatsAndStopsWhenTheThumbReachesTheCursor) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  Pump();
  // Track 118 px, thumb 11 px: pages of 100 move it about 12 px each.
  ASSERT_EQ(host.vBar.GetThumbRect(), CRect(184, 16, 200, 27));
  // Page 100 of 999 gives a thumb of 11 pixels, with 107 of room for 899 positions. At 600 the
  // thumb spans 87 to 98, short of y = 100; at 700 it starts at 16 + 83 = 99 and covers it.
  CPoint cursor(190, 100);
  Press(host, cursor);
  ASSERT_EQ(host.Count(SB_PAGEDOWN), 1);
  EXPECT_EQ(host.vBar.GetPos(), 100);
  // After the first page the thumb spans 27 to 38, so the cursor is still over the pressed page
  // area.
  EXPECT_EQ(Pixel(host, cursor), qRgb(0, 0, 0));
  // 350 ms: the page repeat waits for the same first delay as the arrows.
  for (int i = 0; i < 7; ++i) Advance(50);
  EXPECT_EQ(host.Count(SB_PAGEDOWN), 1);
  for (int i = 0; i < 20; ++i) Advance(50);
  // Pages 200 .. 700: at 700 the thumb covers the cursor and the steps stop.
  EXPECT_EQ(host.Count(SB_PAGEDOWN), 7);
  EXPECT_EQ(host.vBar.GetPos(), 700);
  EXPECT_TRUE(host.vBar.GetThumbRect().PtInRect(cursor));
  // The button is still held here. Reaching the cursor is enough to draw the page area as normal
  // again.
  EXPECT_FALSE(host.vBar.m_bShownDown);
  CPoint inPage = Centre(host.vBar.GetPageRect(CBmpScrollBar::kPartPageAfter));
  EXPECT_EQ(Pixel(host, inPage), kTrack);
  Release(host, cursor);
  Pump();
  EXPECT_EQ(host.Count(SB_PAGEDOWN), 7);
  EXPECT_EQ(host.scrolls.size(), 7u);
}

// ---- thumb -------------------------------------------------------------------------------------

TEST_F(ScrollBarTest, ThumbDragTracksOnlyChangedPositionsAndThePressDoesNotMoveIt) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 108, 10, 49);
  Pump();
  // Track 118, thumb 10 (range 108, page 10): room 108 px for 98 positions.
  CRect thumb = host.vBar.GetThumbRect();
  ASSERT_EQ(thumb, CRect(184, 16 + 54, 200, 16 + 64));
  host.vBar.m_nDragOffset = 3;  // where an earlier drag left it
  // Four pixels into the thumb. The press must replace the old drag offset of 3 with this 4, or
  // every tracked position would be computed one pixel off.
  CPoint grab(190, thumb.top + 4);
  Press(host, grab);
  EXPECT_TRUE(host.vBar.m_bTracking);
  EXPECT_EQ(host.vBar.GetThumbRect(), thumb);
  EXPECT_TRUE(host.scrolls.empty());
  EXPECT_EQ(GetCapture(), host.m_hWnd);
  // Drawn pressed where it stands.
  EXPECT_EQ(Pixel(host, CPoint(185, thumb.top + 5)), BodySlice(kBodyTag[1], 1));
  // Moves that keep the position send nothing.
  Move(host, grab + CSize(5, 0));
  Pump();
  EXPECT_TRUE(host.scrolls.empty());
  Move(host, grab + CSize(0, 22));
  Pump();
  ASSERT_EQ(host.scrolls.size(), 1u);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(host.scrolls[0].wParam)), static_cast<WORD>(SB_THUMBTRACK));
  EXPECT_EQ(HIWORD(static_cast<DWORD>(host.scrolls[0].wParam)), 69);  // 76 / 108 x 98, rounded
  EXPECT_EQ(host.vBar.GetPos(), 69);
  // The thumb is placed from the position, not from the cursor: 69 x 108 / 98 is 76 in whole
  // pixels, the same offset the drag asked for.
  EXPECT_EQ(host.vBar.GetThumbRect().top, 16 + 76);
  Move(host, grab + CSize(0, 22));
  // A sideways move does not change the position along the bar, so it sends nothing either.
  Move(host, grab + CSize(3, 22));
  Pump();
  EXPECT_EQ(host.scrolls.size(), 1u);
  // Past the end: the limit, once.
  Move(host, grab + CSize(0, 500));
  Move(host, grab + CSize(0, 600));
  Pump();
  ASSERT_EQ(host.scrolls.size(), 2u);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(host.scrolls[1].wParam)), 98);
  // The release sends nothing: the last tracked position stays.
  Release(host, grab + CSize(0, 600));
  Pump();
  EXPECT_EQ(host.scrolls.size(), 2u);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(host.vBar.GetPos(), 98);
  EXPECT_EQ(Pixel(host, CPoint(185, host.vBar.GetThumbRect().top + 5)), BodySlice(kBodyTag[0], 1));
}

TEST_F(ScrollBarTest, ThumbTrackCarriesTheLow16BitsOfThePosition) {
  CBarHost host;
  // A following host would set the truncated 16-bit value as its position, and the check that the
  // position stays at 0 would fail.
  host.follow = false;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 100000, 1000, 0);
  Pump();
  CRect thumb = host.vBar.GetThumbRect();
  ASSERT_EQ(thumb, CRect(184, 16, 200, 26));
  CPoint grab(190, 20);
  Press(host, grab);
  Move(host, CPoint(190, 20 + 80));  // offset 80 of 108: position 73333
  Pump();
  ASSERT_EQ(host.scrolls.size(), 1u);
  // The thumb has its minimum of 10 pixels, so 80 of 108 pixels of room x the limit of 99000 gives
  // 73333. Less 65536 that leaves 7797 in the message.
  EXPECT_EQ(HIWORD(static_cast<DWORD>(host.scrolls[0].wParam)), 73333 & 0xFFFF);
  // The whole position, for the host: the tracking position.
  SCROLLINFO info;
  ASSERT_TRUE(host.vBar.GetScrollInfo(&info, SIF_TRACKPOS | SIF_POS));
  EXPECT_EQ(info.nTrackPos, 73333);
  EXPECT_EQ(info.nPos, 0) << "the host did not follow";
  Release(host, CPoint(190, 100));
}

// ---- painting ----------------------------------------------------------------------------------

TEST_F(ScrollBarTest, PaintsArrowsThumbAndGripperFromTheSkin) {
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    CBarHost host;
    // A square host gives both orientations the same length of 200, so one set of numbers along
    // the bar fits both.
    ASSERT_TRUE(host.Make(200, 200));
    CBmpScrollBar& bar = vertical ? host.vBar : host.hBar;
    host.Bind(bar, vertical);
    CBarHost::Range(bar, 0, 199, 50, 0);
    Pump();
    QImage img = GetBackingStore(&host);
    // Arrows unstretched from their pictures' top-left corner.
    CRect a1 = bar.GetArrowRect(CBmpScrollBar::kPartArrow1);
    CRect a2 = bar.GetArrowRect(CBmpScrollBar::kPartArrow2);
    // Steps of 5 sample columns and rows 0, 5, 10 and 15, which includes all four corners of each
    // picture.
    for (int x = 0; x < 16; x += 5)
      for (int y = 0; y < 16; y += 5) {
        EXPECT_EQ(Rgb(img.pixel(a1.left + x, a1.top + y)), ArrowPixel(kArrowTag[0], x, y));
        EXPECT_EQ(Rgb(img.pixel(a2.left + x, a2.top + y)), ArrowPixel(kArrowTag[2], x, y));
      }
    // Thumb: 2 px first slice, repeated middle, 2 px last slice along the bar; the 8 x 8 gripper
    // centred and over the body.
    CRect t = bar.GetThumbRect();
    int length = vertical ? t.Height() : t.Width();
    ASSERT_EQ(length, 42);  // 50 / 199 of a 168 px track
    // Reads a thumb pixel by its distance along and across the bar, so the slice and gripper
    // checks below need no separate version for each orientation.
    auto at = [&](int along, int across) {
      return Rgb(vertical ? img.pixel(t.left + across, t.top + along) : img.pixel(t.left + along, t.top + across));
    };
    EXPECT_EQ(at(0, 1), BodySlice(kBodyTag[0], 0));
    EXPECT_EQ(at(1, 1), BodySlice(kBodyTag[0], 0));
    EXPECT_EQ(at(2, 1), BodySlice(kBodyTag[0], 1));
    EXPECT_EQ(at(length - 3, 1), BodySlice(kBodyTag[0], 1));
    EXPECT_EQ(at(length - 2, 1), BodySlice(kBodyTag[0], 2));
    EXPECT_EQ(at(length - 1, 1), BodySlice(kBodyTag[0], 2));
    // (42 - 8) / 2 = 17 along the bar and (16 - 8) / 2 = 4 across it, so the gripper covers 17 to
    // 24 and 4 to 11.
    int gAlong = (length - 8) / 2;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(at(gAlong + i, 4 + i), Rgb(kGripper)) << i;
      // The pixels just before and just after the gripper must still show the body, which pins
      // down its edges along the bar.
      EXPECT_EQ(at(gAlong - 1, 4 + i), BodySlice(kBodyTag[0], 1)) << i;
      EXPECT_EQ(at(gAlong + 8, 4 + i), BodySlice(kBodyTag[0], 1)) << i;
    }
    EXPECT_EQ(at(gAlong, 3), BodySlice(kBodyTag[0], 1));
    EXPECT_EQ(at(gAlong, 12), BodySlice(kBodyTag[0], 1));
    // The track around the thumb.
    CRect after = bar.GetPageRect(CBmpScrollBar::kPartPageAfter);
    EXPECT_EQ(Rgb(img.pixel(after.left + 2, after.top + 2)), kTrack);
    // Pressed pictures while held.
    Press(host, Centre(a1));
    // The arrow press also sends a line up, but the position is already 0 and is clamped there, so
    // the thumb stays where it was.
    EXPECT_EQ(Pixel(host, a1.TopLeft() + CSize(5, 5)), ArrowPixel(kArrowTag[1], 5, 5));
    Release(host, Centre(a1));
    Press(host, Centre(bar.GetThumbRect()));
    t = bar.GetThumbRect();
    QImage pressed = GetBackingStore(&host);
    // One pixel across keeps clear of the gripper and five along is past the 2-pixel first slice,
    // so this is plain middle body.
    CPoint body = vertical ? CPoint(t.left + 1, t.top + 5) : CPoint(t.left + 5, t.top + 1);
    EXPECT_EQ(Rgb(pressed.pixel(body.x, body.y)), BodySlice(kBodyTag[1], 1));
    Release(host, Centre(t));
  }
}

TEST_F(ScrollBarTest, GripperIsClippedTwoPixelsInsideAShortThumb) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 150));
  host.Bind(host.vBar, true);
  CBarHost::Range(host.vBar, 0, 9999, 10, 0);
  Pump();
  CRect t = host.vBar.GetThumbRect();
  // Page 10 of 9999 would give less than a pixel, so the thumb has its minimum length. Its rows
  // are 2 of first slice, 6 of middle and 2 of last slice.
  ASSERT_EQ(t.Height(), 10);
  QImage img = GetBackingStore(&host);
  // The 8 px gripper starts 1 px into the thumb; rows 2 to 7 show it, rows 1 and 8 the body.
  EXPECT_EQ(Rgb(img.pixel(t.left + 7, t.top + 1)), BodySlice(kBodyTag[0], 0));
  // Column 7 lies inside the gripper's columns 4 to 11, so what is tested here is the clipping
  // along the bar alone.
  for (int row = 2; row < 8; ++row) EXPECT_EQ(Rgb(img.pixel(t.left + 7, t.top + row)), Rgb(kGripper)) << row;
  EXPECT_EQ(Rgb(img.pixel(t.left + 7, t.top + 8)), BodySlice(kBodyTag[0], 2));
}

TEST_F(ScrollBarTest, ShortBarStretchesHalvedArrows) {
  CBarHost host;
  ASSERT_TRUE(host.Make(200, 20));
  host.Bind(host.vBar, true);
  Pump();
  // Two 16-pixel arrows do not fit in 20 pixels, so each gets 10, and no track is left between
  // them.
  EXPECT_EQ(host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow1), CRect(184, 0, 200, 10));
  EXPECT_EQ(host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow2), CRect(184, 10, 200, 20));
  QImage img = GetBackingStore(&host);
  // The whole 16 px picture squeezed into 10 rows: its first rows at the top, its last ones at
  // the bottom.
  EXPECT_EQ(Rgb(img.pixel(184, 0)), ArrowPixel(kArrowTag[0], 0, 0));
  EXPECT_EQ(qRed(img.pixel(184, 9)), kArrowTag[0]);
  // Blue is the source row x 15, so this asks for row 13 or later at the bottom edge. A picture
  // cut off instead of squeezed would show row 9, which is 135. The exact row depends on how the
  // stretch rounds.
  EXPECT_GE(qBlue(img.pixel(184, 9)), 13 * 15);
  EXPECT_EQ(Rgb(img.pixel(184, 10)), ArrowPixel(kArrowTag[2], 0, 0));
}

TEST_F(ScrollBarTest, MissingSkinFilesKeepSixteenPixelArrowsAndTheBarWorks) {
  CBarHost host;
  host.follow = false;
  ASSERT_TRUE(host.Make(200, 150));
  host.vBar.Init(&host, TRUE, "Skins\\Test\\None.bmp", nullptr, nullptr, nullptr, "Skins\\Test\\None.bmp", nullptr,
                 nullptr, TRUE);
  CBarHost::Range(host.vBar, 0, 999, 100, 0);
  Pump();
  // Without any picture to measure, the arrows fall back to 16 x 16, so layout and hit tests keep
  // their usual numbers.
  EXPECT_EQ(host.vBar.GetSize(), CSize(16, 16));
  Press(host, Centre(host.vBar.GetArrowRect(CBmpScrollBar::kPartArrow2)));
  EXPECT_EQ(host.Count(SB_LINEDOWN), 1);
  // This point is still inside arrow 2, which spans 134 to 150, so the press ends on the part
  // where it began.
  Release(host, CPoint(190, 140));
}

}  // namespace
