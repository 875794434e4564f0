// Skin set: path table, generated files, three-slice images, memory DCs and the skinned dialog.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

#include "memory_dc.h"
#include "skin_bitmap.h"
#include "skin_check.h"
#include "skin_dialog.h"
#include "skin_manifest.h"
#include "skin_path_table.h"
#include "generated_skins.h"
#include "ui_test_env.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// One generated skin set for the whole program, found through the program-folder rule.
const std::string& SkinFolder() {
  static std::string folder = MakeGeneratedSkinFolder("ui_skins");
  return folder;
}

// An off-screen target filled with one known colour, so a pixel that still has the fill colour was
// not painted.
struct MemDC {
  CDC dc;
  CBitmap bmp;
  MemDC(int w, int h, COLORREF fill) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, w, h, fill);
  }
  QRgb At(int x, int y) { return bmp.Image()->pixel(x, y) & 0xFFFFFF; }
};

// Tests and the manifest address files by index, so an entry inserted or moved would silently
// shift the pictures. The names checked lie at the ends of the table and around its group
// boundaries.
TEST(SkinTable, NinetyThreeEntriesInOrder) {
  EXPECT_EQ(SKIN_PATH_COUNT, 93);
  EXPECT_STREQ(SkinPathTable[0], "Skins\\CommonButton.bmp");
  EXPECT_STREQ(SkinPathTable[1], "Skins\\caption.bmp");
  EXPECT_STREQ(SkinPathTable[9], "Skins\\SysBorderBottom.bmp");
  EXPECT_STREQ(SkinPathTable[45], "Skins\\Spliterbk.bmp");
  EXPECT_STREQ(SkinPathTable[46], "Skins\\BmpScrollBar\\HScrollBody.bmp");
  EXPECT_STREQ(SkinPathTable[59], "Skins\\BmpScrollBar\\VScrollGripper.bmp");
  EXPECT_STREQ(SkinPathTable[60], "Skins\\DlgSysInfoTipBkgnd.bmp");
  EXPECT_STREQ(SkinPathTable[77], "Skins\\VideoControl_Close.bmp");
  EXPECT_STREQ(SkinPathTable[78], "Skins\\relayout\\back.bmp");
  EXPECT_STREQ(SkinPathTable[92], "Skins\\relayout\\sixteen_fullscreen.bmp");
  // A set drops duplicates, so a size of 93 proves that no path occurs twice.
  std::set<std::string> distinct(SkinPathTable, SkinPathTable + SKIN_PATH_COUNT);
  EXPECT_EQ(distinct.size(), 93u);
}

TEST(SkinSet, EveryGeneratedFileLoadsAndKeepsItsUsersRules) {
  const std::string& dir = SkinFolder();
  // Collects the indexes met. Repeated entries count once, so the final size of 93 shows that the
  // manifest reaches every table entry.
  std::set<int> seen;
  for (const SkinFileSpec& s : SkinManifest()) {
    SCOPED_TRACE(SkinPathTable[s.index]);
    seen.insert(s.index);
    std::string rel = SkinPathTable[s.index];
    for (char& c : rel) if (c == '\\') c = '/';
    std::string error;
    QImage img = ReadBmpFile(dir + "/" + rel, &error);
    ASSERT_FALSE(img.isNull()) << error;
    EXPECT_EQ(img.size(), QSize(s.width, s.height));
    // A four-frame picture holds its cells side by side. Each pair of cells is compared, six in
    // all, so that no two button states look alike.
    int frameWidth = s.frames == 4 ? s.width / 4 : s.width;
    if (s.frames == 4) {
      EXPECT_EQ(s.width % 4, 0);
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
          EXPECT_NE(img.copy(a * frameWidth, 0, frameWidth, s.height), img.copy(b * frameWidth, 0, frameWidth, s.height));
    }
    if (s.axis) {
      // The cuts apply to one cell, not to the whole strip, and must leave all three slices at
      // least one pixel. A cell cut at 8 and 12 therefore has to be 13 wide or more.
      int length = s.axis == 'x' ? frameWidth : s.height;
      EXPECT_TRUE(0 < s.cut1 && s.cut1 < s.cut2 && s.cut2 < length);
      if (s.frames == 1) {
        CSkinBitmap b;
        // The object is new, so a refused load leaves it empty and the next line catches it.
        b.Load(SkinPathTable[s.index], s.cut1, s.cut2, s.axis == 'x');
        EXPECT_FALSE(b.IsEmpty());
      }
    }
    // Pure black is transparent to the users of the keyed files, and only they hold it.
    int black = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) black += (img.pixel(x, y) & 0xFFFFFF) == 0;
    if (s.blackKey) EXPECT_GT(black, 0);
    else EXPECT_EQ(black, 0);
  }
  EXPECT_EQ(seen.size(), 93u);
  QImage caption = ReadBmpFile(dir + "/Skins/caption.bmp");
  EXPECT_GE(caption.width(), 71);
  EXPECT_GE(caption.height(), 31);
  // The layout chooser: fourteen 91 x 93 buttons on one background; the camera bar's pictures are
  // single faces with black around the glyph.
  QImage back = ReadBmpFile(dir + "/Skins/relayout/back.bmp");
  EXPECT_GE(back.width(), 487);
  EXPECT_GE(back.height(), 300);
  for (const SkinFileSpec& s : SkinManifest()) {
    std::string name = SkinPathTable[s.index];
    // Index 78 is the background itself, which leaves 79 to 92, the fourteen buttons.
    if (name.find("relayout\\") != std::string::npos && s.index != 78) EXPECT_EQ(QSize(s.width, s.height), QSize(91, 93));
    if (name.find("VideoControl_") != std::string::npos) {
      EXPECT_EQ(s.frames, 1) << name;
      EXPECT_TRUE(s.blackKey) << name;
    }
  }
}

// A 200-pixel image whose pixel colour says its source column.
QImage CodedStrip(int length, bool alongX, int across) {
  QImage img(alongX ? length : across, alongX ? across : length, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      int along = alongX ? x : y, other = alongX ? y : x;
      // Red holds the low eight bits of the position along the axis and green the bits above them;
      // position 300 gives red 44, green 1. Blue is 100 plus the position across, so that must
      // stay below 156 to fit in a byte.
      img.setPixel(x, y, qRgb(along & 0xFF, along >> 8, 100 + other));
    }
  return img;
}

// Reverses the coding of CodedStrip: red 44 and green 1 give 44 + 256 = 300. Blue is left out, so
// the result does not depend on the row across.
int SourceAlong(QRgb p) { return static_cast<int>(qRed(p) | (qGreen(p) << 8)); }

// The start-up check refuses a picture that reads as a bitmap but whose size cannot serve its
// control, and names the size it has and the size it needs; the generated set passes whole, and a
// picture larger than it needs passes too.
TEST(SkinCheck, RefusesPicturesTooSmallForTheirControls) {
  const std::string& dir = SkinFolder();
  const std::vector<std::string> all(SkinPathTable, SkinPathTable + SKIN_PATH_COUNT);
  // The untouched set has to pass first. Only then can the single problem counted in each case
  // below be put down to the one file replaced there.
  const SkinCheckResult whole = CheckSkinFiles("Skins", all);
  EXPECT_TRUE(whole.Ok()) << DescribeSkinProblems(whole, "confdesk");
  // The needed sizes follow from cells and cuts. The common button has four cells whose second cut
  // is 12, so each must be 13 wide: 4 x 13 = 52, and 51 is one too few. The caption button needs
  // four cells of 19, which is 76. A side border with its second cut at 60 needs 61 rows.
  const struct {
    int index;
    int width, height;
    const char* refused;  // the need named in the box; nullptr: the picture passes
  } cases[] = {
      {35, 1, 1, "31×18"},   // menu bar button: an empty bar a click does nothing on
      {35, 30, 22, "31×18"},  // its text area one pixel narrower than two characters
      {35, 31, 18, nullptr},
      {0, 1, 1, "52×1"},      // common button: fewer cells than its four, each cut at 8 and 12
      {0, 51, 24, "52×1"},
      {13, 200, 20, "71×28"},  // the main window's caption too low for its buttons
      {19, 4, 40, "1×61"},     // a side border shorter than its second cut
      {15, 19, 19, "76×19"},   // one cell of a caption button's four
      {69, 1, 1, nullptr},     // a row background, stretched: any size serves
  };
  for (const auto& c : cases) {
    const std::string path = SkinPathTable[c.index];
    SCOPED_TRACE(path + " at " + std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string file = path;
    std::replace(file.begin(), file.end(), '\\', '/');
    file = dir + "/" + file;
    // The skin folder is shared by every test in this program, so the file's bytes are kept in
    // memory before it is overwritten.
    std::ifstream in(file, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable original stops the test before the file is replaced, as there would be nothing
    // to put back.
    ASSERT_FALSE(original.empty());
    QImage small(c.width, c.height, QImage::Format_RGB32);
    small.fill(qRgb(120, 160, 205));
    ASSERT_TRUE(WriteBmpFile(file, small));
    const SkinCheckResult result = CheckSkinFiles("Skins", all);
    // The original goes back as soon as the check has run and before the result is examined,
    // because the ASSERT below may leave the function. The temporary stream is closed at the end
    // of this statement.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    if (!c.refused) {
      EXPECT_TRUE(result.Ok()) << DescribeSkinProblems(result, "confdesk");
      continue;
    }
    // The other files are intact, so exactly one problem is expected, and it is then safe to read
    // problems[0].
    ASSERT_EQ(result.problems.size(), 1u) << DescribeSkinProblems(result, "confdesk");
    const std::string text = DescribeSkinProblems(result, "confdesk");
    // The message has to name the size found as well as the size needed, so both are looked for in
    // the same text.
    const std::string has = std::to_string(c.width) + "×" + std::to_string(c.height);
    EXPECT_NE(text.find(result.problems[0].path), std::string::npos) << text;
    EXPECT_NE(text.find("尺寸 " + has), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("至少需要 ") + c.refused), std::string::npos) << text;
  }
}

// A skin file that does not read as a bitmap: the box gives the reason in the user's words, with
// no word of the reader's own (which goes to the log as the problem's detail).
TEST(SkinCheck, ABitmapThatDoesNotReadIsToldInTheUsersWords) {
  // This name is not in the path table, so the shared set stays complete while the faulty contents
  // are written.
  const std::string file = SkinFolder() + "/Skins/check-fault.bmp";
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(qRgb(120, 160, 205));
  const std::vector<uint8_t> encoded = EncodeBmp(picture);
  // The file header takes 14 bytes and the information header 40, so more than 54 bytes means that
  // pixel rows follow and that each offset patched below exists.
  ASSERT_GT(encoded.size(), 54u);
  const std::string good(encoded.begin(), encoded.end());
  // Returns a changed copy and leaves the good file as it was, so each case has a single fault.
  // The position is passed by value and moves on with each byte written.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::string spoiled = good;
    for (uint8_t b : bytes) spoiled[at++] = static_cast<char>(b);
    return spoiled;
  };
  // Numbers in a bitmap header are stored low byte first. Offset 18 holds the width, four bytes,
  // and offset 28 the bits per pixel, so {16, 0} reads as 16. The last case keeps both headers
  // valid and drops 8 bytes of pixels.
  const struct {
    const char* name;
    std::string content;
    const char* reason;  // in the box
  } cases[] = {
      {"too short", "BM", "文件太短"},
      {"not a bitmap", patched(0, {'P', 'K'}), "不是位图文件"},
      {"zero width", patched(18, {0, 0, 0, 0}), "宽度或高度不对"},
      {"16 bits a pixel", patched(28, {16, 0}), "位图格式不受支持"},
      {"rows cut short", good.substr(0, good.size() - 8), "位图数据不完整"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncating removes the tail of a longer earlier case, and the stream is closed at the end of
    // the statement, so the check reads the complete new content.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    const SkinCheckResult result = CheckSkinFiles("Skins", {"Skins\\check-fault.bmp"});
    ASSERT_EQ(result.problems.size(), 1u);
    const SkinFileProblem& problem = result.problems[0];
    EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
    EXPECT_FALSE(problem.detail.empty()) << "the reader's reason is kept for the log";
    // Counts Latin letters byte by byte. The cast keeps isalpha defined for the bytes of the
    // Chinese text, which are negative where char is signed.
    EXPECT_EQ(std::count_if(problem.reason.begin(), problem.reason.end(),
                            [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }),
              0)
        << "Latin words in: " << problem.reason;
    const std::string shown = DescribeSkinProblems(result, "confdesk");
    EXPECT_NE(shown.find(problem.path + "：" + problem.reason), std::string::npos) << shown;
  }
  // The folder is used by other tests, so the extra file does not stay behind.
  fs::remove(file);
}

TEST(SkinBitmap, ThreeSlicesAlongXRepeatTheMiddleAndHandleShortTargets) {
  CSkinBitmap b;
  HBITMAP src = CreateBitmapFromImage(CodedStrip(200, true, 4));
  // Columns 0 to 59 are the first slice, 60 to 69 the repeated middle and 70 to 199 the last, 130
  // wide. The source handle is deleted before anything is drawn, so the test also shows that
  // drawing does not need it.
  b.SetBitmap(src, 60, 70, TRUE);
  DeleteObject(src);
  ASSERT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.GetWidth(), 200);
  // Each case maps a target column to its source column. At width 500 the last slice starts at 500
  // - 130 = 370, and column 369 repeats the middle as 60 + 309 % 10 = 69. At 150 there is no room
  // for a middle: the first slice stays whole and column 60 shows source 110, the last slice
  // losing its start. At 100 each end gets half, so column 50 shows source 150.
  struct Case { int width; std::function<int(int)> expected; };
  std::vector<Case> cases = {
      {500, [](int c) { return c < 60 ? c : c < 370 ? 60 + (c - 60) % 10 : 70 + (c - 370); }},
      {150, [](int c) { return c < 60 ? c : 70 + (c - 20); }},
      {100, [](int c) { return c < 50 ? c : 100 + c; }},
  };
  for (const Case& k : cases) {
    MemDC m(k.width, 8, RGB(1, 1, 1));
    b.Draw(&m.dc, 0, 0, k.width, 8);
    // An ASSERT stops at the first wrong column; one misplaced slice would otherwise report
    // hundreds of them.
    for (int c = 0; c < k.width; ++c) ASSERT_EQ(SourceAlong(m.At(c, 0)), k.expected(c)) << k.width << " col " << c;
    // Stretched across the axis: 4 rows drawn 8 high.
    EXPECT_EQ(qBlue(m.At(5, 7)), 103);
    // Blue is 100 plus the source row, so target row 0 must show row 0 and the last row, checked
    // above, source row 3.
    EXPECT_EQ(qBlue(m.At(5, 0)), 100);
  }
}

TEST(SkinBitmap, AlongYStretchesOnlyAcrossTheAxis) {
  CSkinBitmap b;
  // The strip is 5 wide and 100 high, coded from top to bottom. With cuts at 10 and 20 the last
  // slice is 80 rows, so in a 300-pixel target it starts at 220.
  HBITMAP src = CreateBitmapFromImage(CodedStrip(100, false, 5));
  b.SetBitmap(src, 10, 20, FALSE);
  DeleteObject(src);
  MemDC m(15, 300, RGB(1, 1, 1));
  b.Draw(&m.dc, 0, 0, 15, 300);
  for (int y = 0; y < 300; ++y) {
    // Row 219, the last of the repeated part, shows source row 10 + 209 % 10 = 19, directly before
    // the last slice's first row.
    int expected = y < 10 ? y : y < 220 ? 10 + (y - 10) % 10 : 20 + (y - 220);
    ASSERT_EQ(SourceAlong(m.At(0, y)), expected) << y;
  }
  EXPECT_EQ(qBlue(m.At(14, 50)), 104);  // column 4 of 5, three times as wide
  // Target column 3 divided by the factor of three is source column 1, hence blue 101.
  EXPECT_EQ(qBlue(m.At(3, 50)), 101);
}

TEST(SkinBitmap, EmptyNonPositiveAndFailedLoads) {
  // Called for its effect: the relative paths loaded below are found through the generated folder.
  SkinFolder();
  MemDC m(20, 20, RGB(1, 2, 3));
  CSkinBitmap empty;
  EXPECT_TRUE(empty.IsEmpty());
  // An object without a picture fills the rectangle with the button face colour instead of leaving
  // it as it was.
  empty.Draw(&m.dc, 0, 0, 10, 10);
  EXPECT_EQ(m.At(5, 5), ColorRefToArgb(GetSysColor(COLOR_BTNFACE)) & 0xFFFFFF);
  // A width of zero and a negative height draw nothing. The point (13, 13) lies outside the first
  // 10 x 10 fill, so it must still have the original colour.
  empty.Draw(&m.dc, 12, 12, 0, 5);
  empty.Draw(&m.dc, 12, 12, 5, -1);
  EXPECT_EQ(m.At(13, 13), 0x010203u);

  CSkinBitmap b;
  b.Load("Skins\\caption.bmp", 60, 70, TRUE);
  ASSERT_FALSE(b.IsEmpty());
  int w = b.GetWidth();
  // A failed load keeps the picture held before, so the width is compared with the one saved from
  // the good load.
  b.Load("Skins\\no_such_file.bmp", 60, 70, TRUE);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.GetWidth(), w);
  b.Load("Skins\\SysBorderBottom.bmp", 10, 60, TRUE);  // cut beyond the 40-pixel image: a bad load
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.GetWidth(), w);
  CSkinBitmap bad;
  // The cuts are in the wrong order. This object never held a picture, so the refused load leaves
  // it empty, with nothing earlier to fall back on.
  bad.Load("Skins\\SysBorderBottom.bmp", 20, 10, TRUE);
  EXPECT_TRUE(bad.IsEmpty());
}

TEST(SkinMemoryDc, SizeLimitsAndARefusedDcDrawsNothing) {
  // The largest side accepted is 10239; 10240 is refused in either direction, as are zero and
  // negative sizes.
  EXPECT_TRUE(CMemoryDC(10239, 1).IsValid());
  EXPECT_FALSE(CMemoryDC(10240, 1).IsValid());
  EXPECT_FALSE(CMemoryDC(1, 10240).IsValid());
  EXPECT_FALSE(CMemoryDC(0, 5).IsValid());
  EXPECT_FALSE(CMemoryDC(5, -1).IsValid());
  CMemoryDC refused(10240, 1);
  EXPECT_EQ(refused.GetSafeHdc(), nullptr);
  // Drawing on a refused DC has to be harmless, because callers may draw without testing IsValid
  // first.
  refused.FillSolidRect(0, 0, 5, 5, RGB(255, 0, 0));
  refused.Rectangle(0, 0, 5, 5);
  MemDC m(4, 4, RGB(9, 9, 9));
  // Copying from the refused DC must leave the target's 9, 9, 9 fill unchanged.
  m.dc.BitBlt(0, 0, 4, 4, &refused, 0, 0, SRCCOPY);
  EXPECT_EQ(m.At(1, 1), 0x090909u);
  CSkinBitmap b;
  HBITMAP src = CreateBitmapFromImage(CodedStrip(200, true, 4));
  b.SetBitmap(src, 60, 70, TRUE);
  DeleteObject(src);
  b.Draw(&m.dc, 0, 0, 10240, 4);  // the strip would be too large: the target stays unpainted
  EXPECT_EQ(m.At(1, 1), 0x090909u);
}

// ---- the skinned dialog -------------------------------------------------------------------------

constexpr UINT kSkinTemplate = 600;

// Logs each message before the dialog handles it, so the log shows the order in which messages
// arrived, including those sent from within a handler.
class CSpySkinDialog : public CSkinDialog {
 public:
  CSpySkinDialog() : CSkinDialog(kSkinTemplate, "CSpySkinDialog", nullptr) {}
  std::vector<std::pair<UINT, WPARAM>> log;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    log.emplace_back(m, w);
    return CSkinDialog::WindowProc(m, w, l);
  }
  // The base class is not called, so cancelling leaves the dialog open for further checks. The
  // entry uses 0xFFFF, which Commands skips.
  void OnCancel() override { log.emplace_back(0xFFFF, IDCANCEL); }
  // Reduces the log to command IDs and WM_CLOSE in order of arrival, so a test can compare a whole
  // sequence without the paint and mouse messages in between.
  std::vector<UINT> Commands() const {
    std::vector<UINT> out;
    for (auto& [m, w] : log)
      if (m == WM_COMMAND) out.push_back(LOWORD(static_cast<DWORD>(w)));
      else if (m == WM_CLOSE) out.push_back(WM_CLOSE);
    return out;
  }
};

class SkinDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template has to be registered before Create looks it up by its number.
    RegisterDialogTemplate(DialogTemplate{kSkinTemplate, 0, 0, 180, 100,
                                          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0,
                                          "皮肤", nullptr, 0, {}});
    ASSERT_TRUE(dlg.Create(kSkinTemplate));
    // Replaces the size from the template by 300 x 200 pixels at (100, 100). The tests use fixed
    // coordinates that depend on these numbers.
    dlg.SetWindowPos(nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_SHOWWINDOW);
    Pump();
  }
  void TearDown() override {
    // A test may end with a caption button still holding the mouse, so the capture is released
    // while the window still exists.
    ReleaseCapture();
    dlg.DestroyWindow();
  }
  CRect InWindow(const CRect& client) {
    CRect r = client;
    dlg.ClientToScreen(&r);
    CRect wr;
    dlg.GetWindowRect(&wr);
    r.OffsetRect(-wr.left, -wr.top);
    return r;
  }
  QWidget* W() { return dlg.GetWidget(); }
  // Members are initialised in the order they are declared, so this line has to stay above dlg.
  // Below it, the dialog would be constructed before the skin files exist.
  bool m_skins = !SkinFolder().empty();  // before the dialog, which loads its skin when constructed
  CSpySkinDialog dlg;
  // Qt drops a move to the point it last saw the pointer at; step beside it first.
  void Move(QPoint p) {
    QTest::mouseMove(W(), p + QPoint(1, 1));
    QTest::mouseMove(W(), p);
  }
};

TEST_F(SkinDialogTest, CaptionButtonHitRectanglesOfA300PixelDialog) {
  EXPECT_EQ(dlg.GetCaptionHeight(), 31);
  // The close button is 19 pixels square and ends 5 pixels from the right edge, at 295. The other
  // two are 25 wide and follow leftwards: 276 - 25 = 251 and 251 - 25 = 226.
  EXPECT_EQ(InWindow(dlg.m_btnClose.m_rect), CRect(276, 5, 295, 24));
  EXPECT_EQ(InWindow(dlg.m_btnMaxRestore.m_rect), CRect(251, 5, 276, 30));
  EXPECT_EQ(InWindow(dlg.m_btnMinimize.m_rect), CRect(226, 5, 251, 30));
}

TEST_F(SkinDialogTest, NcCalcSizeHitTestAndTheRoundedMaskAtEverySize) {
  CRect client;
  dlg.GetClientRect(&client);
  // The borders take 4 and 5 pixels at the sides, the caption 31 above and the border 4 below,
  // which leaves 291 x 165.
  EXPECT_EQ(client.Size(), CSize(300 - 4 - 5, 200 - 31 - 4));
  EXPECT_EQ(InWindow(client).TopLeft(), CPoint(4, 31));
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + 20, 100 + 10)), HTCAPTION);
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + 285, 100 + 10)), HTCAPTION);  // over a button too
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + 50, 100 + 100)), HTCLIENT);
  for (CSize size : {CSize(300, 200), CSize(420, 260)}) {
    dlg.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    CRgn rgn;
    rgn.CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(dlg.GetWindowRgn(rgn), ERROR);
    EXPECT_FALSE(rgn.PtInRegion(0, 0));
    EXPECT_FALSE(rgn.PtInRegion(size.cx - 1, size.cy - 1));
    // The centre point rules out an empty region, which would pass both corner checks.
    EXPECT_TRUE(rgn.PtInRegion(size.cx / 2, size.cy / 2));
    CRect box;
    rgn.GetRgnBox(&box);
    EXPECT_EQ(box.Size(), size);
  }
}

TEST_F(SkinDialogTest, CloseButtonPressDragBackReleasePostsOneCommandThenClose) {
  Move(QPoint(285, 14));  // onto the close button: hot, capture taken
  // State 2 is a button under the pointer, 1 one that is pressed and 0 one at rest. Capture is
  // taken as soon as the pointer arrives, so the dialog also sees moves that leave the button.
  EXPECT_EQ(dlg.m_btnClose.m_nState, 2);
  EXPECT_EQ(GetCapture(), dlg.m_hWnd);
  QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(285, 14));
  EXPECT_EQ(dlg.m_btnClose.m_nState, 1);
  // Leaving with the mouse button held brings the state back to 2, not 0: the press is remembered,
  // and returning shows the button pressed again.
  QTest::mouseMove(W(), QPoint(150, 14));
  EXPECT_EQ(dlg.m_btnClose.m_nState, 2);
  QTest::mouseMove(W(), QPoint(286, 15));
  EXPECT_EQ(dlg.m_btnClose.m_nState, 1);
  CRect wr;
  dlg.GetWindowRect(&wr);
  EXPECT_EQ(wr.TopLeft(), CPoint(100, 100));  // no caption drag
  // Cleared just before the release, so the sequence below holds only what the release caused.
  dlg.log.clear();
  QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(286, 15));
  Pump();
  // One release sets off a chain: the button's command leads to WM_CLOSE, and the dialog answers
  // that with an IDCANCEL command. OnCancel's own entry is not part of the list.
  EXPECT_EQ(dlg.Commands(), (std::vector<UINT>{IDC_CAPTION_CLOSE, WM_CLOSE, IDCANCEL}));
}

TEST_F(SkinDialogTest, ReleaseOutsideSendsNothingAndALostCaptureResetsTheButton) {
  Move(QPoint(285, 14));
  QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(285, 14));
  // The point lies in the client area, away from the caption buttons, so the release has no button
  // under it.
  QTest::mouseMove(W(), QPoint(150, 60));
  dlg.log.clear();
  QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 60));
  Pump();
  EXPECT_TRUE(dlg.Commands().empty());
  EXPECT_EQ(dlg.m_btnClose.m_nState, 0);
  // The global pointer names the button that holds the mouse. It must be cleared together with the
  // state, or later mouse input would still go to that button.
  EXPECT_EQ(g_pCaptureButton, nullptr);
  // Hot, then another window takes the capture: the button lets go.
  Move(QPoint(285, 14));
  EXPECT_EQ(g_pCaptureButton, &dlg.m_btnClose);
  CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(0, 0, 10, 10)));
  // The button has to let go while this call runs: the checks follow without pumping messages.
  other.SetCapture();
  EXPECT_EQ(g_pCaptureButton, nullptr);
  EXPECT_EQ(dlg.m_btnClose.m_nState, 0);
  ReleaseCapture();
}

TEST_F(SkinDialogTest, MaximiseShowsTheRestoreFaceAndTooltip) {
  EXPECT_EQ(dlg.m_btnMaxRestore.m_nID, IDC_CAPTION_MAXIMIZE);
  dlg.ShowWindow(SW_MAXIMIZE);
  Pump();
  EXPECT_EQ(dlg.m_btnMaxRestore.m_nID, IDC_CAPTION_RESTORE);
  CString tip;
  // The tooltip is looked up under IDC_CAPTION_MAXIMIZE in both states, although the button's own
  // ID changes to the restore command.
  dlg.m_tooltip.GetText(tip, &dlg, IDC_CAPTION_MAXIMIZE);
  EXPECT_EQ(tip, CString("还原窗口"));
  dlg.ShowWindow(SW_RESTORE);
  Pump();
  EXPECT_EQ(dlg.m_btnMaxRestore.m_nID, IDC_CAPTION_MAXIMIZE);
  dlg.m_tooltip.GetText(tip, &dlg, IDC_CAPTION_MAXIMIZE);
  EXPECT_EQ(tip, CString("最大化窗口"));
  // A minimised dialog also offers restore. The ID is checked without pumping, so it has to change
  // within ShowWindow.
  dlg.ShowWindow(SW_MINIMIZE);
  EXPECT_EQ(dlg.m_btnMaxRestore.m_nID, IDC_CAPTION_RESTORE);
}

}  // namespace
