// The skinned slider, the transparent slider and the level meter, with coded skin fixtures whose
// colours say which image a pixel came from.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "db_slider_ctrl.h"
#include "skin_manifest.h"
#include "skin_path_table.h"
#include "skin_progress_ctrl.h"
#include "skin_resources.h"
#include "trans_slider_ctrl.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

const QRgb kLeft = qRgb(200, 30, 30);     // channel before the thumb
const QRgb kRight = qRgb(30, 30, 200);    // channel after the thumb
// The two pattern colours differ from each other and from the channel and thumb colours, so a
// pixel names its image.
const QRgb kPatternA = qRgb(240, 240, 40);
const QRgb kPatternB = qRgb(40, 240, 240);
// Frames 0 to 3 get a red of 20, 80, 140 and 200; the green of 160 keeps them apart from both
// channel colours.
QRgb ThumbColour(int frame) { return qRgb(20 + frame * 60, 160, 20); }

// The paths are relative to the program folder and use backslashes, while SkinFolder writes the
// same files with forward slashes.
const char* const kChannelLeft = "Skins\\Test\\Left.bmp";
const char* const kChannelRight = "Skins\\Test\\Right.bmp";
const char* const kThumb = "Skins\\Test\\Thumb.bmp";       // four 9 x 4 frames
const char* const kTallThumb = "Skins\\Test\\Tall.bmp";    // four 9 x 14 frames

// Builds the skin set on the first call and returns the same folder afterwards. A slider must not
// be created before this has run, since it also points the program folder at the new files.
const std::string& SkinFolder() {
  static std::string folder = [] {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a literal.
    char tmpl[] = "/tmp/ui_sliders_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string error;
    // EXPECT is used throughout, because a fatal ASSERT contains a bare return and cannot stand in
    // a lambda that returns a string.
    EXPECT_TRUE(WriteSkinSet(dir, &error)) << error;
    fs::create_directories(dir + "/Skins/Test");
    auto solid = [&](const char* name, int w, int h, QRgb c) {
      QImage img(w, h, QImage::Format_RGB32);
      img.fill(c);
      EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/" + name, img));
    };
    // As wide as the 55-pixel test slider and 6 high; the height of these images gives the channel
    // its height.
    solid("Left.bmp", 55, 6, kLeft);
    solid("Right.bmp", 55, 6, kRight);
    for (auto [name, h] : {std::pair{"Thumb.bmp", 4}, std::pair{"Tall.bmp", 14}}) {
      QImage strip(36, h, QImage::Format_RGB32);
      // The strip is 36 wide, so x / 9 gives the frame number: columns 0 to 8 are frame 0 and 27
      // to 35 frame 3.
      for (int x = 0; x < 36; ++x)
        for (int y = 0; y < h; ++y) strip.setPixel(x, y, ThumbColour(x / 9));
      EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Test/" + name, strip));
    }
    // The background pattern every skinned slider loads: a 2 x 2 checker.
    QImage pattern(2, 2, QImage::Format_RGB32);
    // Equal colours lie on the diagonals, so a tiled pixel has colour A exactly when x + y is
    // even.
    pattern.setPixel(0, 0, kPatternA);
    pattern.setPixel(1, 1, kPatternA);
    pattern.setPixel(1, 0, kPatternB);
    pattern.setPixel(0, 1, kPatternB);
    // Written after WriteSkinSet, so nothing from that set can replace the checker.
    EXPECT_TRUE(WriteBmpFile(dir + "/Skins/Spliterbk.bmp", pattern));
    SetProgramFolderForTest(dir + "/");
    // atexit takes a plain function, so the lambda cannot capture the path. This static exists
    // before the handler is registered and is therefore destroyed after it has run, whereas the
    // outer folder string is finished later and is gone by then.
    static std::string removeAtExit;
    removeAtExit = dir;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return dir;
  }();
  return folder;
}

QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }
QRgb FromColorref(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
void CursorAway() { SetCursorPos(5000, 5000); }

// Qt drops a move to the point it last saw the pointer at; step beside it first.
void MoveTo(CWnd& top, QPoint p) {
  QTest::mouseMove(top.GetWidget(), p + QPoint(1, 1));
  QTest::mouseMove(top.GetWidget(), p);
  Pump();
}

// One WM_HSCROLL as the parent received it, split into its code and position.
struct Scroll {
  UINT code;
  int pos;
};

// ---- CDBSliderCtrl ------------------------------------------------------------------------------

class DBSliderTest : public ::testing::Test {
 protected:
  static constexpr UINT kId = 601;
  const CPoint origin{20, 20};  // the slider's place in the parent
  void SetUp() override {
    // Has to come before any slider is created, so that the skin paths resolve to the coded
    // images.
    SkinFolder();
    CursorAway();
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 100)));
    Pump();
  }
  void TearDown() override {
    // A hovered or dragged slider holds the mouse capture; left in place, it would reach into the
    // next test.
    ReleaseCapture();
    CursorAway();
  }
  // Creates the slider at 55 x 14 and then empties the parent's log, so later counts contain just
  // what the test itself causes.
  void Make(CDBSliderCtrl& s, const char* thumb = kThumb) {
    ASSERT_TRUE(s.Create(kChannelLeft, kChannelRight, thumb, CRect(origin, CSize(55, 14)), &parent, kId, TRUE));
    Pump();
    parent.Clear();
  }
  // The WM_HSCROLL notifications the parent got, each checked to carry the slider's handle.
  std::vector<Scroll> Scrolls(const CDBSliderCtrl& s) const {
    std::vector<Scroll> out;
    for (const Logged& e : parent.log) {
      if (e.message != WM_HSCROLL) continue;
      EXPECT_EQ(e.lParam, reinterpret_cast<LPARAM>(s.m_hWnd));
      // The code sits in the low word and the position in the high word, so a position arrives
      // with no more than 16 bits.
      out.push_back({LOWORD(static_cast<DWORD>(e.wParam)), HIWORD(static_cast<DWORD>(e.wParam))});
    }
    return out;
  }
  QPoint At(int x, int y) const { return QPoint(origin.x + x, origin.y + y); }
  // Presses go to the widget they are given: the slider's own, at its client point.
  void Press(int x, int y) {
    // The pointer moves there first, so the slider goes through its hover handling before the
    // press, as with a real mouse.
    MoveTo(parent, At(x, y));
    QTest::mousePress(parent.GetDlgItem(kId)->GetWidget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, y));
    Pump();
  }
  void Drag(int x, int y) {
    // The move is given to the parent's widget; the capture the slider holds brings it to the
    // slider, even for points beyond its edge such as x = 70.
    QTest::mouseMove(parent.GetWidget(), At(x, y));
    Pump();
  }
  void Release(int x, int y) {
    QTest::mouseRelease(parent.GetWidget(), Qt::LeftButton, Qt::NoModifier, At(x, y));
    Pump();
  }
  CSpyWnd parent;
};

TEST_F(DBSliderTest, ThumbCentreFollowsThePositionAndStaysInsideTheChannel) {
  CDBSliderCtrl s;
  Make(s);
  // The strip is 36 pixels wide and holds four frames, which makes 9 for one thumb.
  EXPECT_EQ(s.m_cxThumb, 9);
  EXPECT_EQ(s.m_cyThumb, 4);
  // The 6-pixel channel is centred in the height of 14: (14 - 6) / 2 = 4, so it covers rows 4 to
  // 9.
  EXPECT_EQ(s.GetChannelRect(), CRect(0, 4, 55, 10));
  // The thumb travels 55 - 9 = 46 pixels and its centre starts at 4, so it stands at 46 * pos /
  // 100 + 4 with the fraction dropped: 50 gives 27 and 100 gives 50. Position 150 would give 73
  // and is held at 51, the last place where the thumb still fits.
  struct Case {
    int min, max, pos, centre;
  } cases[] = {
      {0, 100, 0, 4},   {0, 100, 50, 27},  {0, 100, 100, 50},
      {0, 100, 150, 51}, {0, 100, -20, 4},  // out of range: stored, drawn inside
      {30, 30, 30, 4},  {30, 30, 99, 4},    // an empty range: the start, no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.pos);
    s.SetRange(c.min, c.max, TRUE);
    s.SetPos(c.pos);
    EXPECT_EQ(s.GetPos(), c.pos);
    // The vertical centre is half of the height of 14 and does not depend on the position.
    EXPECT_EQ(s.GetThumbCenter(), CPoint(c.centre, 7));
    QImage img = RenderToImage(&s);
    EXPECT_EQ(Rgb(img.pixel(c.centre, 7)), Rgb(ThumbColour(0)));
  }
  EXPECT_TRUE(Scrolls(s).empty());  // SetPos sends nothing

  // Clamp keeps the position in the range, a reversed one as [max, min].
  s.SetRange(100, 0, FALSE);
  for (auto [pos, clamped] : {std::pair{150, 100}, std::pair{-5, 0}, std::pair{40, 40}}) {
    // SetPos stores the value as given, even outside the range; it is Clamp that brings it back.
    s.SetPos(pos);
    s.Clamp();
    EXPECT_EQ(s.GetPos(), clamped);
  }
  // The range comes back in the order it was set: clamping does not swap reversed ends.
  int lo = 0, hi = 0;
  s.GetRange(lo, hi);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 0);
  // An empty range or a channel no longer than the thumb maps every point to the minimum.
  s.SetRange(7, 7, FALSE);
  EXPECT_EQ(s.PosFromCoord(40), 7);
}

TEST_F(DBSliderTest, GrabShowsTheChannelSplitAtTheThumbCentreOverThePattern) {
  CDBSliderCtrl s;
  Make(s);
  s.SetPos(50);
  QImage img = RenderToImage(&s);
  ASSERT_EQ(img.size(), QSize(55, 14));
  // Channel rows 4..9; the thumb (rows 5..8) leaves rows 4 and 9 showing the split at x = 27.
  for (int y : {4, 9}) {
    // The split is half-open: the left image ends at column 26, and the centre column 27 already
    // belongs to the right one.
    EXPECT_EQ(Rgb(img.pixel(26, y)), Rgb(kLeft));
    EXPECT_EQ(Rgb(img.pixel(27, y)), Rgb(kRight));
    EXPECT_EQ(Rgb(img.pixel(0, y)), Rgb(kLeft));
    EXPECT_EQ(Rgb(img.pixel(54, y)), Rgb(kRight));
  }
  // With its centre at (27, 7), the thumb covers columns 23 to 31 and rows 5 to 8; these two
  // points are opposite corners.
  EXPECT_EQ(Rgb(img.pixel(23, 5)), Rgb(ThumbColour(0)));
  EXPECT_EQ(Rgb(img.pixel(31, 8)), Rgb(ThumbColour(0)));
  // Above and below the channel: the checker pattern.
  for (int y : {0, 1, 12, 13})
    for (int x : {0, 1, 30}) {
      // The checker is tiled from the slider's own top left corner, so the colour follows from x +
      // y alone.
      QRgb expected = (x + y) % 2 == 0 ? kPatternA : kPatternB;
      EXPECT_EQ(Rgb(img.pixel(x, y)), Rgb(expected)) << x << "," << y;
    }
}

// The state number is also the number of the frame drawn: 0 at rest, 1 while pressed, 2 under the
// pointer and 3 when disabled.
TEST_F(DBSliderTest, ThumbFramesFollowHoverDragAndDisabledStates) {
  CDBSliderCtrl s;
  Make(s);
  s.SetPos(50);
  // Reads the frame from a pixel inside the thumb. The position has to stay at 50 for that, which
  // is why the presses on the enabled slider are at the exact centre.
  auto frameShown = [&] {
    QImage img = RenderToImage(&s);
    for (int f = 0; f < 4; ++f)
      if (Rgb(img.pixel(27, 6)) == Rgb(ThumbColour(f))) return f;
    return -1;
  };
  EXPECT_EQ(frameShown(), 0);
  MoveTo(parent, At(27, 7));
  EXPECT_EQ(s.m_nState, 2);
  // The capture lets the slider see the pointer go away from the thumb; without it a fast move out
  // of the control would leave the hover look behind.
  EXPECT_EQ(CWnd::GetCapture(), &s);  // hovering holds the capture
  EXPECT_EQ(frameShown(), 2);
  // x = 45 is still in the slider but outside the thumb's columns 23 to 31, which is enough to end
  // the hover.
  MoveTo(parent, At(45, 7));
  EXPECT_EQ(s.m_nState, 0);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(frameShown(), 0);
  MoveTo(parent, At(27, 7));
  Press(27, 7);
  EXPECT_EQ(frameShown(), 1);
  Release(27, 7);
  EXPECT_EQ(s.m_nState, 2);  // released over the thumb: hover again
  // The release ended over the thumb, so the hover has kept the capture; it is given up before the
  // slider is disabled.
  ReleaseCapture();

  s.EnableWindow(FALSE);
  EXPECT_EQ(s.m_nState, 3);
  EXPECT_EQ(frameShown(), 3);
  parent.Clear();
  Press(45, 7);
  Drag(50, 7);
  Release(50, 7);
  EXPECT_EQ(s.GetPos(), 50);  // the mouse is ignored
  EXPECT_TRUE(Scrolls(s).empty());
  s.EnableWindow(TRUE);
  // Enabling starts again from the resting state, not from the one held before.
  EXPECT_EQ(s.m_nState, 0);
}

TEST_F(DBSliderTest, DraggingKeepsTheGrabbedPointAndReportsEveryMoveThenPositionAndEnd) {
  CDBSliderCtrl s;
  Make(s);
  s.SetPos(50);
  MoveTo(parent, At(29, 7));
  parent.Clear();
  Press(29, 7);  // two pixels right of the centre
  EXPECT_TRUE(s.m_bDragging);
  // The offset is the press point minus the thumb's centre, (29, 7) - (27, 7). It is taken off
  // each later pointer position, so the thumb does not jump when grabbed off-centre.
  EXPECT_EQ(s.m_ptGrab, CPoint(2, 0));
  EXPECT_TRUE(Scrolls(s).empty());
  Drag(39, 7);
  // The pointer at 39 wants the centre at 37: (37 - 4) * 100 / 46 gives position 71, which is
  // drawn at 46 * 71 / 100 + 4 = 36. Rounding down twice costs a pixel, hence the tolerance.
  EXPECT_NEAR(s.GetThumbCenter().x + 2, 39, 1);
  Drag(39, 8);  // same position: still reported
  Drag(70, 8);  // beyond the end: clamped
  EXPECT_EQ(s.GetPos(), 100);
  Release(70, 8);
  std::vector<Scroll> got = Scrolls(s);
  // Three moves give three track messages; the release adds the final position and then the end of
  // scrolling. The press itself adds none.
  ASSERT_EQ(got.size(), 5u);
  int first = got[0].pos;
  EXPECT_EQ(got[0].code, static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(first, 71);  // 50 + 10 px of a 46-px track
  EXPECT_EQ(got[1].code, static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(got[1].pos, first);
  EXPECT_EQ(got[2].code, static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(got[2].pos, 100);
  EXPECT_EQ(got[3].code, static_cast<UINT>(SB_THUMBPOSITION));
  EXPECT_EQ(got[3].pos, 100);
  EXPECT_EQ(got[4].code, static_cast<UINT>(SB_ENDSCROLL));
  EXPECT_FALSE(s.m_bDragging);
  // The pointer was let go at x = 70, off the thumb, so the slider returns to rest instead of to
  // hover.
  EXPECT_EQ(s.m_nState, 0);
}

TEST_F(DBSliderTest, ChannelPressJumpsTheCentreToTheCursorAndSendsNothingYet) {
  CDBSliderCtrl s;
  Make(s);
  s.SetPos(50);
  parent.SetFocus();
  // Remembers who has the focus, so the check after the press can show that it did not move.
  CWnd* focus = CWnd::GetFocus();
  Press(45, 7);
  // (45 - 4) * 100 / 46 is 89.1, stored as 89; the thumb is then drawn at 44, one pixel short of
  // the cursor.
  EXPECT_EQ(s.GetPos(), 89);
  EXPECT_NEAR(s.GetThumbCenter().x, 45, 1);
  // The thumb has been centred on the cursor, so a drag that starts here has no offset to keep.
  EXPECT_EQ(s.m_ptGrab, CPoint(0, 0));
  EXPECT_EQ(s.m_nState, 1);
  EXPECT_TRUE(Scrolls(s).empty());
  EXPECT_EQ(CWnd::GetFocus(), focus);  // a click never takes the focus
  Release(45, 7);
  std::vector<Scroll> got = Scrolls(s);
  // Without a move there is no track message, and the parent learns the new position from the
  // release.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, static_cast<UINT>(SB_THUMBPOSITION));
  EXPECT_EQ(got[0].pos, 89);
  EXPECT_EQ(got[1].code, static_cast<UINT>(SB_ENDSCROLL));
  // Keys do nothing.
  parent.Clear();
  s.SendMessage(WM_KEYDOWN, VK_RIGHT);
  s.SendMessage(WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(s.GetPos(), 89);
  EXPECT_TRUE(Scrolls(s).empty());
}

TEST_F(DBSliderTest, SetPosNotifyPostsTheLow16BitsAndRepaintsTheThumb) {
  CDBSliderCtrl s;
  Make(s);
  s.SetPosNotify(70);
  // Checked before the queue is pumped: the new position is already stored while the parent has
  // heard nothing.
  EXPECT_TRUE(Scrolls(s).empty());  // posted, not sent
  EXPECT_EQ(s.GetPos(), 70);
  QImage img = RenderToImage(&s);
  int centre = 46 * 70 / 100 + 4;
  EXPECT_EQ(Rgb(img.pixel(centre, 6)), Rgb(ThumbColour(0)));
  // Column 4 was the thumb's centre at position 0; showing the channel there proves that the old
  // place was repainted too.
  EXPECT_EQ(Rgb(img.pixel(4, 6)), Rgb(kLeft));  // the old thumb is gone
  Pump();
  // The value needs more than 16 bits. The message can carry only the low word, 0x2345, while
  // GetPos returns the full number.
  s.SetPosNotify(0x12345);
  Pump();
  std::vector<Scroll> got = Scrolls(s);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(got[0].pos, 70);
  EXPECT_EQ(got[1].pos, 0x2345);
  EXPECT_EQ(s.GetPos(), 0x12345);
}

// Both ways out of a drag must close it with one position message and one end message, and what
// follows must not repeat them.
TEST_F(DBSliderTest, ALostCaptureOrAMoveWithoutTheButtonEndsTheDragOnce) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "capture lost" : "move without the button");
    CDBSliderCtrl s;
    Make(s);
    s.SetPos(50);
    Press(27, 7);
    ASSERT_TRUE(s.m_bDragging);
    if (way == 0) {
      // Another window taking the capture is what ends the drag here; the parent gives it up at
      // once to leave the mouse free.
      parent.SetCapture();
      ReleaseCapture();
    } else {
      // A wParam of 0 says that the left button is up, as when it was released where the slider
      // could not see it.
      s.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(40, 7));
    }
    EXPECT_FALSE(s.m_bDragging);
    EXPECT_EQ(s.m_nState, 0);
    EXPECT_NE(CWnd::GetCapture(), &s);
    // Hovering afterwards changes nothing.
    s.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(45, 7));
    // A late button-up finds no drag in progress, so it must not send a second pair of messages.
    s.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(45, 7));
    // The buttonless move to x = 40 ends the drag but is not taken as a new position.
    EXPECT_EQ(s.GetPos(), 50);
    std::vector<Scroll> got = Scrolls(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, static_cast<UINT>(SB_THUMBPOSITION));
    EXPECT_EQ(got[0].pos, 50);
    EXPECT_EQ(got[1].code, static_cast<UINT>(SB_ENDSCROLL));
    ReleaseCapture();
  }
}

TEST_F(DBSliderTest, MissingSkinFilesGiveAnEmptyThumbAndNoCrash) {
  CDBSliderCtrl s;
  ASSERT_TRUE(s.Create("Skins\\Test\\None.bmp", "Skins\\Test\\None.bmp", "Skins\\Test\\None.bmp",
                       CRect(origin, CSize(55, 14)), &parent, kId, TRUE));
  // A thumb that cannot be loaded counts as 0 x 0. Painting and the mouse handlers have to cope
  // with that size, so each is run once below.
  EXPECT_EQ(s.m_cxThumb, 0);
  EXPECT_EQ(s.m_cyThumb, 0);
  s.SetPos(50);
  QImage img = RenderToImage(&s);
  EXPECT_EQ(img.size(), QSize(55, 14));
  Press(27, 7);
  Release(27, 7);
}

TEST(SliderSkins, TheLeftPanelsChannelImagesAreCutAlongXAtTenAndTwenty) {
  for (int index : {28, 29}) {
    SCOPED_TRACE(SkinPathTable[index]);
    const SkinFileSpec* spec = nullptr;
    // Entries are matched by their index field, so the order of the manifest does not matter; a
    // null result means the index is not listed.
    for (const SkinFileSpec& s : SkinManifest())
      if (s.index == index) spec = &s;
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->axis, 'x');
    EXPECT_EQ(spec->cut1, 10);
    EXPECT_EQ(spec->cut2, 20);
  }
}

// ---- CTransSliderCtrl -----------------------------------------------------------------------------

// A parent that paints stripes of a colour it can change.
class CStripedParent : public CSpyWnd {
 public:
  // Read at each paint, so a new value shows after the next Invalidate.
  QRgb colour = qRgb(250, 120, 0);
  void OnPaint() override {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    // The stripes are one pixel high, odd rows coloured and even rows white, so a background
    // copied one row too high or too low has the wrong colour.
    for (int y = 0; y < c.bottom; ++y)
      dc.FillSolidRect(0, y, c.right, 1, y % 2 ? RGB(qRed(colour), qGreen(colour), qBlue(colour)) : RGB(255, 255, 255));
  }
};

TEST(TransSlider, ShowsTheParentsCurrentPatternAroundTheChannelAndFollowsItsChanges) {
  CStripedParent parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 80)));
  CTransSliderCtrl s;
  // The top of 21 is odd on purpose for the check: the slider's row 0 lies on a coloured parent
  // row, so a pattern taken from the slider's own origin would come out inverted.
  ASSERT_TRUE(s.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, CRect(10, 21, 150, 51), &parent, 701));
  Pump();
  // The second colour would catch a slider that keeps the background from its first paint.
  for (QRgb colour : {qRgb(250, 120, 0), qRgb(0, 90, 220)}) {
    parent.colour = colour;
    parent.Invalidate();
    Pump();
    // The slider is repainted after the parent, so that it picks up the stripes the parent shows
    // now.
    s.Invalidate();
    Pump();
    QImage img = RenderToImage(&s);
    // Corner rows: the parent's stripes as they lie under the slider (parent row = row + 21).
    for (int y : {0, 1, 2})
      for (int x : {0, 70, 139}) {
        QRgb expected = (y + 21) % 2 ? colour : qRgb(255, 255, 255);
        EXPECT_EQ(Rgb(img.pixel(x, y)), Rgb(expected)) << x << "," << y;
      }
  }
  // Arrow keys still move it and report to the parent.
  parent.Clear();
  s.SendMessage(WM_KEYDOWN, VK_RIGHT);
  // One press of the arrow key moves the position by one and reaches the parent as two messages.
  EXPECT_EQ(parent.Count(WM_HSCROLL), 2);
  EXPECT_EQ(s.GetPos(), 1);
}

// ---- CSkinProgressCtrl ----------------------------------------------------------------------------

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 60))); }
  // Invalidates and pumps first, so that the picture shows the current range and position.
  QImage Shot(CSkinProgressCtrl& m) {
    m.Invalidate();
    Pump();
    return RenderToImage(&m);
  }
  CSpyWnd parent;
};

TEST_F(MeterTest, LeftPanelMeterShowsFieldEdgeAndThreePixelSegmentsColouredByPlace) {
  CSkinProgressCtrl m;
  ASSERT_TRUE(m.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 65, 15), &parent, 801));
  m.SetRange(0, 100);
  CRect client;
  m.GetClientRect(&client);
  // WS_BORDER was asked for, yet the client area has the full 55 x 5 of the window.
  EXPECT_EQ(client, CRect(0, 0, 55, 5));  // no border: the client area is the window
  const QRgb white = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);
  const QRgb green = FromColorref(SKIN_METER_GREEN), yellow = FromColorref(SKIN_METER_YELLOW),
             red = FromColorref(SKIN_METER_RED);

  // At zero there is just the sunken field: grey along the top and left, white along the bottom
  // and right, and white inside.
  m.SetPos(0);
  QImage img = Shot(m);
  ASSERT_EQ(img.size(), QSize(55, 5));
  EXPECT_EQ(Rgb(img.pixel(10, 0)), Rgb(grey));
  EXPECT_EQ(Rgb(img.pixel(0, 2)), Rgb(grey));
  EXPECT_EQ(Rgb(img.pixel(54, 2)), Rgb(white));
  EXPECT_EQ(Rgb(img.pixel(10, 4)), Rgb(white));
  for (int x = 1; x < 54; ++x)
    for (int y = 1; y < 4; ++y) ASSERT_EQ(Rgb(img.pixel(x, y)), Rgb(white)) << x << "," << y;

  m.SetPos(100);
  img = Shot(m);
  // Segments start at x = 1 and repeat every 4 pixels, 3 filled and 1 blank: 1 to 3, blank 4, then
  // 5 to 7, and so on up to 33 to 35 with blank 36. The colour depends on the place along the bar,
  // so a full meter shows all three.
  struct Place {
    int x;
    QRgb c;
  } full[] = {{1, green}, {3, green}, {4, white}, {5, green}, {30, green},
              {33, yellow}, {35, yellow}, {36, white}, {41, red}, {53, red}};
  for (const Place& p : full)
    for (int y = 1; y < 4; ++y) EXPECT_EQ(Rgb(img.pixel(p.x, y)), Rgb(p.c)) << p.x << "," << y;
  EXPECT_EQ(Rgb(img.pixel(10, 0)), Rgb(grey));  // the edge stays

  m.SetPos(50);  // 27 of 55 pixels
  img = Shot(m);
  // The fill may end inside a segment: x = 25 to 27 is one segment, of which 25 and 26 are drawn
  // and 27 is not.
  EXPECT_EQ(Rgb(img.pixel(26, 2)), Rgb(green));
  EXPECT_EQ(Rgb(img.pixel(27, 2)), Rgb(white));
  EXPECT_EQ(Rgb(img.pixel(40, 2)), Rgb(white));

  // An empty range fills nothing, whatever the position.
  m.SetRange32(40, 40);
  img = Shot(m);
  for (int x = 1; x < 54; ++x) ASSERT_EQ(Rgb(img.pixel(x, 2)), Rgb(white)) << x;
}

TEST_F(MeterTest, FillIsThePositionWithinTheRangeClampedToTheBar) {
  // The width is (pos - lower) * width / (upper - lower), rounded down and held between 0 and the
  // full width. So 50 of 0..100 on 55 pixels gives 27, and 60 in 20..120 on 100 pixels gives 40. A
  // reversed range works as well, since both differences are negative: -70 * 55 / -100 gives 38.
  // Equal ends give 0.
  struct Case {
    int pos, lower, upper, width, filled;
  } cases[] = {{0, 0, 100, 55, 0},     {50, 0, 100, 55, 27},  {100, 0, 100, 55, 55}, {150, 0, 100, 55, 55},
               {-10, 0, 100, 55, 0},   {60, 20, 120, 100, 40}, {5, 5, 5, 55, 0},      {30, 100, 0, 55, 38}};
  for (const Case& c : cases)
    EXPECT_EQ(CSkinProgressCtrl::FilledWidth(c.pos, c.lower, c.upper, c.width), c.filled)
        << c.pos << " in " << c.lower << ".." << c.upper;
}

TEST_F(MeterTest, TallMeterShowsAllThreeColoursWithWiderSegments) {
  CSkinProgressCtrl m;
  // 12 pixels high less the edge line at the top and the bottom gives the inner height of 10 that
  // sets the segment width.
  ASSERT_TRUE(m.Create(WS_CHILD | WS_VISIBLE, CRect(10, 20, 210, 32), &parent, 802));
  m.SetRange(0, 100);
  m.SetPos(100);
  QImage img = Shot(m);
  ASSERT_EQ(img.size(), QSize(200, 12));
  // Inner height 10: segments 8 wide with a 1-pixel gap.
  EXPECT_EQ(Rgb(img.pixel(8, 5)), Rgb(FromColorref(SKIN_METER_GREEN)));
  // The pattern repeats every 9 pixels from x = 1, so 9 is the first blank and 10 opens the second
  // segment.
  EXPECT_EQ(Rgb(img.pixel(9, 5)), Rgb(qRgb(255, 255, 255)));
  EXPECT_EQ(Rgb(img.pixel(10, 5)), Rgb(FromColorref(SKIN_METER_GREEN)));
  // 140 and 190 both fall inside segments, as 139 and 189 leave remainders of 4 and 0 when divided
  // by 9, so neither point hits a blank.
  EXPECT_EQ(Rgb(img.pixel(140, 5)), Rgb(FromColorref(SKIN_METER_YELLOW)));
  EXPECT_EQ(Rgb(img.pixel(190, 5)), Rgb(FromColorref(SKIN_METER_RED)));
}

}  // namespace
