// The whiteboard replay: record blocks through the player's page set into page views that fit the
// window's width and paint backgrounds embedded under (page id, sub-page) under the objects.
#include <gtest/gtest.h>

#include <map>

#include "draw_obj.h"
#include "replay_files.h"
#include "twb_frame.h"
#include "twb_view.h"
#include "twb_view_man_view.h"
#include "ui_test_env.h"
#include "wb_picture_samples.h"
#include "wb_records.h"

using namespace uitest;

namespace {

// Keeps embedded pictures in memory for the frame under test, keyed by (page id, sub-page). A
// missing key gives no length and a failed read, which is how a test sets up a page without a
// background.
class CFakeFiles : public IReplayFiles {
 public:
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> files;
  // Counts calls of ReadEmbedded only, failed ones included; asking for a length leaves it alone.
  int reads = 0;
  std::optional<uint32_t> EmbeddedLength(uint32_t k1, uint32_t k2) override {
    auto it = files.find({k1, k2});
    if (it == files.end()) return std::nullopt;
    return static_cast<uint32_t>(it->second.size());
  }
  // A buffer smaller than the picture is refused before anything is copied; in a larger one the
  // bytes past the picture stay untouched.
  bool ReadEmbedded(uint32_t k1, uint32_t k2, uint8_t* buffer, uint32_t size) override {
    ++reads;
    auto it = files.find({k1, k2});
    if (it == files.end() || size < it->second.size()) return false;
    std::copy(it->second.begin(), it->second.end(), buffer);
    return true;
  }
};

// Gives one record as a byte string, so tests join several with + into a block. Width and height
// are the page's size at 100 % zoom.
std::string NewPage(DWORD id, int w, int h, int subPages) {
  WBNewPageInfo info;
  info.pageId = id;
  info.size = WBSize{w, h};
  info.subPageCount = subPages;
  info.title = "page";
  return BuildNewPageRecord(info);
}

// A green filled rectangle on a sub-page.
std::string AddRect(DWORD page, int subPage, DWORD id, WBRect r) {
  auto obj = CreateDrawObj(WBOBJ_RECTFILL, id);
  obj->SetRect(r);
  obj->SetColor(RGB(0, 200, 0));
  return BuildViewOpRecord(page, BuildAddObjectOp(subPage, *obj));
}

// The color tests leave a margin around the pure colors: the fill RGB(0, 200, 0) passes with green
// 200 over 150.
bool Green(QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; }
bool Red(QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; }
bool White(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }

// The frame keeps a pointer to `files` and is a child of `host`, so both are declared before it
// and outlive it.
struct ReplayFixture : ::testing::Test {
  CFakeFiles files;
  CSpyWnd host;
  std::unique_ptr<TWBFrame> frame;

  void SetUp() override {
    ASSERT_TRUE(host.CreateTop(CRect(0, 0, 600, 400)));
    frame = std::make_unique<TWBFrame>(&files, nullptr);
    ASSERT_TRUE(frame->CreateFrame(&host));
    frame->MoveWindow(0, 0, 600, 400);
    frame->ShowWindow(SW_SHOW);
    Pump();
  }
  // The child frame goes before its parent window, and the last Pump handles messages still
  // queued. A test may already have reset the frame; a second reset does nothing.
  void TearDown() override {
    frame.reset();
    host.DestroyWindow();
    Pump();
  }
  // Hands the block straight to the frame, past the message queue, so its effects can be checked
  // without a Pump.
  void Apply(const std::string& block) {
    frame->OnBoardData(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  }
  TWBViewManView* Man() { return frame->GetManager(); }
  TWBView* Active() { return Man()->GetActivePage(); }
  QImage Shot() { return RenderToImage(Active()); }
};

TEST_F(ReplayFixture, ABlockWithACutMiddleRecordAppliesOnlyTheFirst) {
  // A view operation that claims 1000 bytes and holds 3.
  const std::string second("\x01\x01\x00\x00\x00\xE8\x03\x01\x02\x03", 10);
  // Page 3 is a whole record, but it follows the cut one: reading ends there, while page 1,
  // applied before it, stays.
  Apply(NewPage(1, 800, 500, 1) + second + NewPage(3, 800, 500, 1));
  EXPECT_EQ(Man()->GetPageCount(), 1);
  EXPECT_NE(Man()->FindPage(1), nullptr);
  EXPECT_EQ(Man()->FindPage(3), nullptr);
  EXPECT_EQ(Active(), Man()->FindPage(1));
  EXPECT_TRUE(Active()->IsWindowVisible());
}

TEST_F(ReplayFixture, FitsTheWidthAfterTheFirstTickAndPaintsAtThatScale) {
  files.files[{7, 0}] = SamplePngRectangle();  // red over the top-left 80 %
  Apply(NewPage(7, 800, 500, 2) + AddRect(7, 0, 11, WBRect{400, 200, 600, 300}));
  ASSERT_NE(Active(), nullptr);
  // The fit waits for a timer. Then 600 / 800 gives 75 %, and the height is 500 * 0.75 = 375,
  // which is under the window's 400.
  Advance(TWBView::kFitDelay);
  EXPECT_EQ(Active()->GetZoom(), 75);
  EXPECT_EQ(frame->GetZoom(), 75);
  EXPECT_EQ(Active()->GetTotalWidth(), 600);
  EXPECT_EQ(Active()->GetTotalHeight(), 375);
  const QImage img = Shot();
  // The object at three quarters: (300, 150) to (450, 225), over the picture.
  EXPECT_TRUE(Green(img.pixel(375, 190)));
  // Just inside the scaled corner (300, 150); drawn unscaled, the object would start at (400, 200)
  // and miss this pixel.
  EXPECT_TRUE(Green(img.pixel(305, 155)));
  EXPECT_FALSE(Green(img.pixel(460, 190)));
  // The picture stretched over 600 x 375: red up to (480, 300).
  EXPECT_TRUE(Red(img.pixel(470, 290)));
  EXPECT_TRUE(White(img.pixel(490, 290)));
  EXPECT_TRUE(White(img.pixel(470, 310)));
  EXPECT_EQ(qRed(img.pixel(10, 390)), 0) << "below the page: black";
}

TEST_F(ReplayFixture, ZoomRecordsOutsideTheRulesAreIgnoredAndOthersRefit) {
  Apply(NewPage(7, 800, 500, 1));
  Advance(TWBView::kFitDelay);
  ASSERT_EQ(frame->GetZoom(), 75);
  // Base 50 is refused, and the zoom of 200 that comes with it is dropped too. The next record has
  // the accepted base 100 but a refused zoom of 500.
  Apply(BuildZoomRecord(200, 50));
  EXPECT_EQ(frame->GetZoomBase(), 100);
  EXPECT_EQ(frame->GetZoom(), 75);
  Apply(BuildZoomRecord(500, 100));
  EXPECT_EQ(frame->GetZoom(), 75);
  Apply(BuildZoomRecord(200, 100));
  EXPECT_EQ(frame->GetZoom(), 75) << "refitted to the window's width";
  EXPECT_EQ(Active()->GetZoom(), 75);
}

TEST_F(ReplayFixture, InvalidatesOnlyWhatChangedOnTheShownSubPage) {
  Apply(NewPage(7, 800, 500, 2) + AddRect(7, 0, 11, WBRect{400, 200, 600, 300}));
  Advance(TWBView::kFitDelay);
  // Painting empties the update area, so whatever shows up in it later comes from the record
  // applied in between.
  Shot();
  CRect update;
  ASSERT_FALSE(Active()->GetUpdateRect(&update));
  Apply(BuildViewOpRecord(7, BuildDeleteObjectsOps(0, {999})[0]));
  EXPECT_FALSE(Active()->GetUpdateRect(&update)) << "an unknown id invalidates nothing";
  // Objects for the hidden sub-page: nothing to repaint until it is shown.
  Apply(AddRect(7, 1, 12, WBRect{0, 0, 100, 100}));
  EXPECT_FALSE(Active()->GetUpdateRect(&update));
  EXPECT_FALSE(Green(Shot().pixel(30, 30)));
  // At 75 % the 100 x 100 object covers 75 x 75 pixels, so (30, 30) is inside it. (375, 190) lies
  // in the object of sub-page 0, which must no longer show.
  Apply(BuildSubPageRecord(7, 1));
  EXPECT_TRUE(Green(Shot().pixel(30, 30)));
  EXPECT_FALSE(Green(Shot().pixel(375, 190)));
  // Deleting a shown object repaints its area, and it is gone.
  Apply(BuildViewOpRecord(7, BuildDeleteObjectsOps(1, {12})[0]));
  // The update area has to be read before the next Shot, which would empty it.
  ASSERT_TRUE(Active()->GetUpdateRect(&update));
  EXPECT_TRUE(update.PtInRect(CPoint(30, 30)));
  EXPECT_FALSE(Green(Shot().pixel(30, 30)));
}

TEST_F(ReplayFixture, BackgroundsByPageAndSubPageAndWhiteWhenMissingOrCut) {
  files.files[{7, 1}] = SampleEmfRectangle();
  std::vector<uint8_t> cut = SamplePngRectangle();
  // The fake still reports and copies the remaining half, so the read succeeds and it is the
  // decoding that fails.
  cut.resize(cut.size() / 2);
  files.files[{8, 0}] = cut;
  Apply(NewPage(7, 800, 500, 2));
  Advance(TWBView::kFitDelay);
  EXPECT_TRUE(White(Shot().pixel(100, 100))) << "no picture under (7, 0)";
  Apply(BuildSubPageRecord(7, 1));
  EXPECT_TRUE(Red(Shot().pixel(100, 100))) << "the EMF under (7, 1)";
  Apply(NewPage(8, 800, 500, 1));
  Advance(TWBView::kFitDelay);
  EXPECT_EQ(Active(), Man()->FindPage(8));
  EXPECT_TRUE(White(Shot().pixel(100, 100))) << "a cut picture gives white";
  // Taken after the first paint of page 8, so the failed attempt is already counted. The
  // Invalidate forces a real repaint.
  const int reads = files.reads;
  Shot();
  Active()->Invalidate();
  Shot();
  EXPECT_EQ(files.reads, reads) << "a picture that failed is not read again at every paint";
}

TEST_F(ReplayFixture, HugeZoomKeepsTheBackgroundBounded) {
  files.files[{7, 0}] = SamplePngRectangle();
  Apply(NewPage(7, 1, 100, 1));
  Advance(TWBView::kFitDelay);
  // A page 1 wide in a 600 pixel window fits at up to 60000 %; the limit of 50000 leaves room for
  // the vertical bar's width. At 600 x 60000 pixels and 4 bytes each, a full background would take
  // 144,000,000 bytes.
  EXPECT_GE(Active()->GetZoom(), 50000);
  EXPECT_GT(Active()->GetTotalWidth() * Active()->GetTotalHeight() * 4, TWBView::kMaxBackgroundBytes);
  const QImage img = Shot();
  EXPECT_TRUE(Red(img.pixel(10, 10))) << "drawn from a bounded picture into the update area";
  // The vertical bar came with the fit and stays.
  EXPECT_TRUE(Active()->GetStyle() & WS_VSCROLL);
  Active()->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  EXPECT_GT(Active()->GetScrollY(), 50000);
  // At the bottom the window shows about 400 of some 60000 rows, well within the last fifth.
  EXPECT_TRUE(White(Shot().pixel(10, 10))) << "the picture's white bottom fifth";
}

TEST_F(ReplayFixture, PostedBlocksAreOwnedByTheFrameUntilApplied) {
  const std::string a = NewPage(1, 800, 500, 1), b = NewPage(2, 800, 500, 1);
  ASSERT_TRUE(frame->QueueBlock(reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size())));
  ASSERT_TRUE(PostMessage(frame->m_hWnd, kMsgBoardRemoveAll));
  ASSERT_TRUE(frame->QueueBlock(reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size())));
  // Posting applies nothing by itself; both blocks wait for the Pump.
  EXPECT_EQ(frame->PendingBlocks(), 2u);
  Pump();
  EXPECT_EQ(frame->PendingBlocks(), 0u);
  // Page 1 is added, everything is removed, then page 2 is added. A removal run first would leave
  // 2 pages, one run last would leave 0.
  EXPECT_EQ(Man()->GetPageCount(), 1) << "applied in posting order with 0x5F5";
  EXPECT_NE(Man()->FindPage(2), nullptr);
  // Blocks whose message never arrives go with the frame.
  ASSERT_TRUE(frame->QueueBlock(reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size())));
  // Destroys the frame with a block still pending; the Pump after it must cope with a message
  // whose window is gone.
  frame.reset();
  Pump();
}

}  // namespace
