// Drawing layer: device contexts, GDI objects, bitmaps files and the skin path resolver.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ui_test_env.h"
#include "scratch_folder.h"
#include "ui_test_support.h"
#include "ui_text_wrap.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// A memory DC with its own bitmap of the given size, filled with one colour.
struct MemDC {
  CDC dc;
  CBitmap bmp;
  CBitmap* old = nullptr;
  // The bitmap has to be selected before the fill, because drawing lands in whatever bitmap the DC
  // holds at that moment. Tests can therefore compare untouched pixels with fill.
  MemDC(int w, int h, COLORREF fill = RGB(255, 255, 255)) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    old = dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, w, h, fill);
  }
  // The pixel of the bitmap itself, whatever the DC's origins.
  COLORREF At(int x, int y) { return ArgbToColorRef(bmp.Image()->pixel(x, y)); }
  // Returns a QImage by value, so a caller can keep it as a snapshot and compare it with the
  // bitmap after further drawing.
  QImage Image() { return *bmp.Image(); }
};

// Pixel (x, y) of a coded image says where it came from.
COLORREF Code(int x, int y) { return RGB(x & 0xFF, y & 0xFF, 0x80); }

// Code keeps the low 8 bits of each coordinate, so positions stay distinct up to 256 by 256. Blue
// is fixed at 0x80, so no coded pixel equals the black or white used as a fill: (3, 2) becomes
// RGB(3, 2, 128).
void FillCoded(CDC& dc, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dc.SetPixel(x, y, Code(x, y));
}

// Counts the pixels of r that differ from background, ignoring alpha on both sides. QRect's
// right() and bottom() are the last column and row inside it, hence the inclusive loops. r must
// lie within the image.
int Ink(const QImage& img, const QRect& r, QRgb background) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) ++n;
  return n;
}

TEST(UiColors, ColorRefIsBlueGreenRed) {
  MemDC m(4, 4);
  // A COLORREF has red in its low byte, while a QRgb has blue there. 0xFCEAD2 therefore splits
  // into blue 0xFC = 252, green 0xEA = 234 and red 0xD2 = 210.
  m.dc.FillSolidRect(0, 0, 2, 2, 0x0000FF);
  EXPECT_EQ(m.Image().pixel(0, 0), 0xFFFF0000u);  // red
  m.dc.FillSolidRect(2, 2, 2, 2, 0xFCEAD2);
  QRgb p = m.Image().pixel(3, 3);
  EXPECT_EQ(qRed(p), 210);
  EXPECT_EQ(qGreen(p), 234);
  EXPECT_EQ(qBlue(p), 252);
  EXPECT_EQ(m.At(3, 3), RGB(210, 234, 252));
  EXPECT_EQ(m.dc.GetBkColor(), 0xFCEAD2u);  // FillSolidRect leaves its colour as the background colour
  EXPECT_EQ(m.dc.GetPixel(3, 3), RGB(210, 234, 252));
}

// ---- bitmap files -----------------------------------------------------------------------------

std::vector<uint8_t> HandMadeBmp(int w, int h, int bpp, bool topDown, const std::vector<uint32_t>& palette = {}) {
  // Rows are padded to a multiple of four bytes. Three pixels at 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes of which 9 hold pixels.
  int stride = ((w * bpp + 31) / 32) * 4;
  int palBytes = static_cast<int>(palette.size()) * 4;
  std::vector<uint8_t> v;
  // BMP fields are little-endian, so both helpers push the low byte first whatever the byte order
  // of the host.
  auto w16 = [&](int x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); };
  auto w32 = [&](uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF); };
  v.push_back('B'); v.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header. The palette sits between the
  // headers and the pixels, so it moves the pixel offset as well as the file size.
  w32(54 + palBytes + stride * h); w16(0); w16(0); w32(54 + palBytes);
  // A negative height is how the format marks rows stored from the top down.
  w32(40); w32(static_cast<uint32_t>(w)); w32(static_cast<uint32_t>(topDown ? -h : h)); w16(1); w16(bpp);
  w32(0); w32(stride * h); w32(0); w32(0); w32(static_cast<uint32_t>(palette.size())); w32(0);
  // An entry written as 0x00RRGGBB comes out as the bytes blue, green, red, zero, which is the
  // order of a BMP palette.
  for (uint32_t c : palette) w32(c);
  for (int row = 0; row < h; ++row) {
    // y is the image row that this stored row holds. In a bottom-up file of height 2, the first
    // stored row is image row 1.
    int y = topDown ? row : h - 1 - row;
    int start = static_cast<int>(v.size());
    for (int x = 0; x < w; ++x) {
      // Eight-bit pixels are palette indexes that step along both axes, so a mirrored image shows
      // up. The palette must not be empty here, as its size is the divisor. The other depths store
      // blue, green, red, making the expected colour qRgb(0x55, x * 10, y * 10).
      if (bpp == 8) v.push_back(static_cast<uint8_t>((x + y) % palette.size()));
      else { v.push_back(static_cast<uint8_t>(y * 10)); v.push_back(static_cast<uint8_t>(x * 10)); v.push_back(0x55);
             if (bpp == 32) v.push_back(0); }
    }
    while (static_cast<int>(v.size()) - start < stride) v.push_back(0);
  }
  return v;
}

TEST(UiBmp, ReadsBottomUpTopDownPaddedAndPalettedFiles) {
  struct Case { int w, h, bpp; bool topDown; };
  // The sizes vary the padding: 3 bytes per row for width 3, one byte for widths 5 and 1 at 24
  // bits, and none at 32 bits.
  for (Case c : {Case{3, 2, 24, false}, Case{5, 3, 24, true}, Case{7, 4, 32, false}, Case{1, 1, 24, false}}) {
    auto bytes = HandMadeBmp(c.w, c.h, c.bpp, c.topDown);
    std::string err;
    QImage img = DecodeBmp(bytes.data(), bytes.size(), &err);
    ASSERT_FALSE(img.isNull()) << err << " " << c.w << "x" << c.h;
    ASSERT_EQ(img.size(), QSize(c.w, c.h));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(img.pixel(x, y), qRgb(0x55, x * 10, y * 10)) << x << "," << y;
  }
  // Red, green and blue at indexes 0, 1 and 2. Pixel (1, 1) uses index (1 + 1) % 3 = 2 and so must
  // be blue; reading the rows in the wrong order would give it green.
  std::vector<uint32_t> pal = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  auto bytes = HandMadeBmp(5, 2, 8, false, pal);
  QImage img = DecodeBmp(bytes.data(), bytes.size());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 255));
}

TEST(UiBmp, WriterRoundTripsOddWidths) {
  for (int w : {1, 3, 5, 6}) {
    for (int bpp : {24, 32}) {
      QImage src(w, 3, QImage::Format_RGB32);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) src.setPixel(x, y, qRgb(x * 40, y * 70, 200 - x));
      auto bytes = EncodeBmp(src, bpp);
      // The expected size is worked out separately from the writer. Width 5 at 24 bits gives a
      // stride of 16 and a file of 54 + 16 * 3 = 102 bytes.
      int stride = ((w * bpp + 31) / 32) * 4;
      EXPECT_EQ(bytes.size(), 54u + static_cast<size_t>(stride) * 3);
      QImage back = DecodeBmp(bytes.data(), bytes.size());
      ASSERT_FALSE(back.isNull());
      // QImage equality compares the pixel format as well as size and colours, so the reader has
      // to hand back Format_RGB32 too.
      EXPECT_EQ(back, src) << w << " " << bpp;
    }
  }
}

TEST(UiBmp, TruncatedMalformedAndMissingFilesGiveNullImages) {
  auto good = HandMadeBmp(5, 4, 24, false);
  // The cuts leave nothing, the signature, the file header, one byte less than both headers, both
  // headers without pixels, and a file short of its last byte. That last byte is row padding,
  // since 5 pixels take 15 of 16 bytes, yet the file must still be refused.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{14}, size_t{53}, size_t{54}, good.size() - 1}) {
    std::string err;
    EXPECT_TRUE(DecodeBmp(good.data(), cut, &err).isNull()) << cut;
    EXPECT_FALSE(err.empty());
  }
  // Starts again from the good file before each change, so that a refusal can be put down to a
  // single damaged field. Byte 28 is the low byte of the bit depth.
  auto bad = good;
  bad[28] = 4;  // 4 bits per pixel is not read
  EXPECT_TRUE(DecodeBmp(bad.data(), bad.size()).isNull());
  bad = good;
  // Bytes 18 to 21 hold the width, low byte first, so this writes 0x80000000, the smallest 32-bit
  // integer.
  bad[18] = 0; bad[19] = 0; bad[20] = 0; bad[21] = 0x80;  // negative width
  EXPECT_TRUE(DecodeBmp(bad.data(), bad.size()).isNull());
  bad = good;
  // Bytes 10 to 13 hold the pixel offset. It becomes 65535, while the whole file has 54 + 16 * 4 =
  // 118 bytes.
  bad[10] = 0xFF; bad[11] = 0xFF;  // pixel offset past the end
  EXPECT_TRUE(DecodeBmp(bad.data(), bad.size()).isNull());
  EXPECT_TRUE(ReadBmpFile("/nonexistent/x.bmp").isNull());
  EXPECT_EQ(LoadImage(nullptr, "Skins\\NoSuchFile.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  CBitmap b;
  EXPECT_FALSE(b.LoadBitmap(12345u));
}

class UiResolver : public ::testing::Test {
 protected:
  // Builds two skin trees, one under the current folder and one under the program folder, with
  // different case in the folder names. The old current folder is saved before the switch, as
  // TearDown needs it.
  void SetUp() override {
    root = scratch.Dir();
    fs::create_directories(root + "/cwd/Skins/Sub");
    fs::create_directories(root + "/prog/skins");
    old = fs::current_path();
    fs::current_path(root + "/cwd");
    SetProgramFolderForTest(root + "/prog/");
  }
  // The current folder and the program folder are state of the whole process, so they are put back
  // here; otherwise later tests would run with this fixture's folders.
  void TearDown() override {
    fs::current_path(old);
    SetProgramFolderForTest("");
  }
  // Creates a one-character file below root. Its folder must already exist, since ofstream does
  // not create folders. The content is not a bitmap, so such files suit path lookups but not
  // loading.
  void Touch(const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; }
  CScratchFolder scratch{"ui_resolver"};
  std::string root;
  fs::path old;
};

TEST_F(UiResolver, CurrentFolderFirstThenProgramFolderMatchingCaseInsensitively) {
  Touch("cwd/Skins/Sub/Arrow.BMP");
  Touch("prog/skins/caption.bmp");
  Touch("cwd/Skins/both.bmp");
  Touch("prog/skins/both.bmp");
  // The result carries the spelling found on disk, not the one asked for. A hit in the current
  // folder comes back relative, a hit in the program folder with its full path.
  EXPECT_EQ(ResolveSkinPath("Skins\\sub\\arrow.bmp"), "Skins/Sub/Arrow.BMP");
  EXPECT_EQ(ResolveSkinPath("\\Skins\\Sub\\ARROW.bmp"), "Skins/Sub/Arrow.BMP");  // stays relative
  EXPECT_EQ(ResolveSkinPath("Skins\\Caption.bmp"), root + "/prog/skins/caption.bmp");
  // The file exists in both trees, so the relative result shows that the current folder won.
  EXPECT_EQ(ResolveSkinPath("Skins\\both.bmp"), "Skins/both.bmp");
  EXPECT_EQ(ResolveSkinPath("Skins\\none.bmp"), "");
  EXPECT_EQ(ResolveSkinPath(""), "");
  // The loader goes through the resolver and our reader.
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(qRgb(1, 2, 3));
  // A real bitmap is needed from here on because LoadBitmap decodes the file. It is saved as
  // Pic.bmp and asked for as pic.BMP, so loading also depends on the match without regard to case.
  ASSERT_TRUE(WriteBmpFile(root + "/prog/skins/Pic.bmp", img));
  CBitmap b;
  ASSERT_TRUE(b.LoadBitmap("Skins\\pic.BMP"));
  EXPECT_EQ(b.GetBitmapDimension(), CSize(3, 2));
  // Ties a numeric id to a skin path, so that LoadBitmap with 901 ends up at the same file as
  // loading by name.
  RegisterBitmapResource(901, std::string("Skins\\pic.bmp"));
  CBitmap r;
  EXPECT_TRUE(r.LoadBitmap(901u));
}

// ---- blits ------------------------------------------------------------------------------------

TEST(UiBlits, BitBltAndStretchBltCopyExactPixels) {
  MemDC src(20, 10);
  FillCoded(src.dc, 20, 10);
  MemDC dst(40, 30, RGB(0, 0, 0));
  // Copies 8 by 4 pixels from (3, 2) to (5, 6), so destination (5, 6) must hold Code(3, 2).
  // Columns 4 and 13 lie just outside the copy and must stay black.
  dst.dc.BitBlt(5, 6, 8, 4, &src.dc, 3, 2, SRCCOPY);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.At(5 + x, 6 + y), Code(3 + x, 2 + y));
  EXPECT_EQ(dst.At(4, 6), RGB(0, 0, 0));
  EXPECT_EQ(dst.At(13, 6), RGB(0, 0, 0));
  // Twice as large, nearest neighbour.
  dst.dc.StretchBlt(0, 20, 16, 8, &src.dc, 2, 1, 8, 4, SRCCOPY);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst.At(x, 20 + y), Code(2 + x / 2, 1 + y / 2));
  // Within one image: the source is read before it is overwritten.
  src.dc.BitBlt(1, 0, 10, 1, &src.dc, 0, 0, SRCCOPY);
  // A copy done pixel by pixel from the left would smear the first pixel along the row. Here pixel
  // 4 must hold the old pixel 3.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(src.At(1 + x, 0), Code(x, 0));
  // DSTINVERT and PATCOPY.
  MemDC inv(4, 4, RGB(10, 20, 30));
  // DSTINVERT takes each channel from 255, so (10, 20, 30) becomes (245, 235, 225). Pixel (2, 2)
  // is the first one outside the 2 by 2 area.
  inv.dc.PatBlt(0, 0, 2, 2, DSTINVERT);
  EXPECT_EQ(inv.At(0, 0), RGB(245, 235, 225));
  EXPECT_EQ(inv.At(2, 2), RGB(10, 20, 30));
}

TEST(UiBlits, TransparentBltKeepsTheDestinationUnderTheKeyAlsoStretched) {
  MemDC src(4, 4, RGB(200, 0, 0));
  src.dc.SetPixel(1, 1, RGB(0, 0, 0));
  MemDC dst(16, 16, RGB(0, 0, 255));
  dst.dc.TransparentBlt(0, 0, 4, 4, &src.dc, 0, 0, 4, 4, RGB(0, 0, 0));
  EXPECT_EQ(dst.At(0, 0), RGB(200, 0, 0));
  EXPECT_EQ(dst.At(1, 1), RGB(0, 0, 255));
  // At double size, the key pixel (1, 1) covers columns and rows 8 + 2 to 8 + 3, and this block
  // must stay blue. Pixel (12, 10) comes from source (2, 1) and is red again.
  dst.dc.TransparentBlt(8, 8, 8, 8, &src.dc, 0, 0, 4, 4, RGB(0, 0, 0));
  EXPECT_EQ(dst.At(8, 8), RGB(200, 0, 0));
  for (int y = 10; y < 12; ++y)
    for (int x = 10; x < 12; ++x) EXPECT_EQ(dst.At(x, y), RGB(0, 0, 255));
  EXPECT_EQ(dst.At(12, 10), RGB(200, 0, 0));
}

TEST(UiBlits, DrawStateClipsToTheSizeAtNegativeOffsets) {
  MemDC src(10, 10);
  FillCoded(src.dc, 10, 10);
  MemDC dst(10, 10, RGB(0, 0, 0));
  // The 6 by 6 area spans columns -3 to 2 and rows -2 to 3, so 3 columns and 4 rows are visible
  // and pixel (0, 0) shows source (3, 2). The source is 10 wide and would reach column 6 if the
  // size did not limit it.
  dst.dc.DrawState(CPoint(-3, -2), CSize(6, 6), &src.bmp, DST_BITMAP | DSS_NORMAL);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.At(x, y), Code(x + 3, y + 2)) << x << "," << y;
  EXPECT_EQ(dst.At(3, 0), RGB(0, 0, 0));  // beyond the 6-pixel width
  EXPECT_EQ(dst.At(0, 4), RGB(0, 0, 0));
}

// ---- coordinates at the ends of the 32-bit range -----------------------------------------------

// Each operation, with the viewport origin moved so that every logical coordinate is shifted,
// covers the whole bitmap: fills and shapes over the whole range, a blit whose mirrored extent
// starts at the far end of the range, a clip of the whole range.
TEST(UiExtremeCoordinates, FillsShapesBlitsAndClipsOverTheWholeRangeCoverTheBitmap) {
  constexpr COLORREF kInk = RGB(20, 40, 60);
  struct Case {
    const char* name;
    void (*draw)(CDC& dc);
  };
  // From INT32_MIN to INT32_MAX the width is 2^32 - 1, which does not fit in an int, so extents
  // cannot be computed in 32 bits. The mirrored PatBlt starts at INT32_MAX - 10 and runs back by
  // 2^31, ending at -11.
  const Case cases[] = {
      {"FillSolidRect", [](CDC& dc) { dc.FillSolidRect(CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), kInk); }},
      {"FillRect",
       [](CDC& dc) {
         CBrush brush(kInk);
         const CRect all(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
         dc.FillRect(&all, &brush);
       }},
      {"Rectangle", [](CDC& dc) { dc.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }},
      {"Ellipse", [](CDC& dc) { dc.Ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }},
      {"PatBlt mirrored from the far end", [](CDC& dc) { dc.PatBlt(INT32_MAX - 10, INT32_MAX - 10, INT32_MIN, INT32_MIN, PATCOPY); }},
      {"clip of the whole range",
       [](CDC& dc) {
         dc.IntersectClipRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
         dc.FillSolidRect(-20, -20, 40, 40, kInk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemDC m(12, 12);
    // Pen and brush share one ink, so the outline and the inside of a shape count alike. The
    // bitmap starts white, so a missed pixel lowers the count.
    CBrush brush(kInk);
    CPen pen(PS_SOLID, 1, kInk);
    m.dc.SelectObject(&brush);
    m.dc.SelectObject(&pen);
    // Device columns 0 to 11 are now logical 3 to 14, and rows 0 to 11 are logical -5 to 6. Fills
    // from -20 to 20 and the PatBlt from -11 still reach all of them.
    m.dc.SetViewportOrg(-3, 5);
    c.draw(m.dc);
    int covered = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) covered += m.At(x, y) == kInk;
    EXPECT_EQ(covered, 144);
  }
}

TEST(UiExtremeCoordinates, TextFromLeftOfTheBitmapToTheEndOfTheRangeShowsAndOriginsSaturate) {
  MemDC m(60, 20);
  m.dc.SetTextColor(RGB(0, 0, 0));
  // The width of this box is INT32_MAX + 5, more than an int can hold.
  CRect box(-5, 0, INT32_MAX, INT32_MAX);
  m.dc.DrawText("WWW", 3, &box, 0);
  EXPECT_GT(Ink(m.Image(), QRect(0, 0, 60, 20), qRgb(255, 255, 255)), 0);
  m.dc.SetViewportOrg(10, -10);
  // Going to device coordinates adds the origin (10, -10), which would pass both ends of the
  // range, so the values stick there. Coming back subtracts it, so the round trip ends 10 short of
  // the start.
  POINT p{INT32_MAX, INT32_MIN};
  m.dc.LPtoDP(&p, 1);
  EXPECT_EQ(p.x, INT32_MAX);
  EXPECT_EQ(p.y, INT32_MIN);
  m.dc.DPtoLP(&p, 1);
  EXPECT_EQ(p.x, INT32_MAX - 10);
  EXPECT_EQ(p.y, INT32_MIN + 10);
}

// ---- clipping, origins, brushes, raster operations ----------------------------------------------

TEST(UiClip, ClippingAndOriginsRestrictAndShiftDrawing) {
  MemDC m(20, 20, RGB(0, 0, 0));
  // The right and bottom edges are exclusive: columns and rows 5 to 9 can be drawn, 10 cannot.
  m.dc.IntersectClipRect(5, 5, 10, 10);
  m.dc.FillSolidRect(0, 0, 20, 20, RGB(255, 0, 0));
  EXPECT_EQ(m.At(4, 5), RGB(0, 0, 0));
  EXPECT_EQ(m.At(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(m.At(9, 9), RGB(255, 0, 0));
  EXPECT_EQ(m.At(10, 9), RGB(0, 0, 0));
  // Takes the single pixel (7, 7) out of the clip, so it keeps its red when the rest of the area
  // turns green.
  m.dc.ExcludeClipRect(7, 7, 8, 8);
  m.dc.FillSolidRect(0, 0, 20, 20, RGB(0, 255, 0));
  EXPECT_EQ(m.At(7, 7), RGB(255, 0, 0));
  EXPECT_EQ(m.At(6, 6), RGB(0, 255, 0));
  m.dc.SelectClipRgn(nullptr);
  // The viewport origin is added to logical coordinates, so logical x 0 lands on device column 10.
  // The window origin further down is subtracted: 0 - (-3) = 3. The viewport is reset in between
  // so that the two shifts do not add up.
  m.dc.SetViewportOrg(10, 0);
  m.dc.FillSolidRect(0, 15, 2, 2, RGB(0, 0, 255));
  EXPECT_EQ(m.At(10, 15), RGB(0, 0, 255));
  EXPECT_EQ(m.At(0, 15), RGB(0, 0, 0));
  m.dc.SetViewportOrg(0, 0);
  m.dc.SetWindowOrg(-3, 0);
  m.dc.FillSolidRect(0, 18, 1, 1, RGB(255, 255, 0));
  EXPECT_EQ(m.At(3, 18), RGB(255, 255, 0));
  CRgn rgn;
  rgn.CreateRectRgn(0, 0, 2, 2);
  m.dc.SetWindowOrg(0, 0);
  m.dc.SelectClipRgn(&rgn);
  m.dc.FillSolidRect(0, 0, 20, 20, RGB(9, 9, 9));
  EXPECT_EQ(m.At(1, 1), RGB(9, 9, 9));
  EXPECT_NE(m.At(2, 1), RGB(9, 9, 9));
  CRgn more;
  more.CreateRectRgn(0, 0, 1, 1);
  // RGN_AND intersects with the clip already set, leaving pixel (0, 0). Pixel (1, 1) therefore
  // keeps the colour of the previous fill.
  m.dc.SelectClipRgn(&more, RGN_AND);
  m.dc.FillSolidRect(0, 0, 20, 20, RGB(7, 7, 7));
  EXPECT_EQ(m.At(0, 0), RGB(7, 7, 7));
  EXPECT_EQ(m.At(1, 1), RGB(9, 9, 9));
}

TEST(UiBrushes, PatternBrushContinuesAcrossFillsAndFollowsTheBrushOrigin) {
  MemDC pat(8, 1, RGB(0, 0, 0));
  for (int x = 0; x < 8; ++x) pat.dc.SetPixel(x, 0, RGB(x * 30, 0, 0));
  CBrush brush;
  ASSERT_TRUE(brush.CreatePatternBrush(&pat.bmp));
  MemDC m(24, 2);
  // With the origin at 3, column x shows pattern column (x - 3) mod 8: x = 0 shows column 5, red
  // 150. The + 8 in the check keeps the remainder from going negative.
  m.dc.SetBrushOrg(3, 0);
  // The two fills meet at column 5, inside a repeat of the pattern. Column 5 must show pattern
  // column 2; a pattern restarted for the second rectangle would break the sequence.
  CRect a(0, 0, 5, 1), b(5, 0, 24, 1);
  m.dc.FillRect(&a, &brush);
  m.dc.FillRect(&b, &brush);
  for (int x = 0; x < 24; ++x) EXPECT_EQ(m.At(x, 0), RGB(((x - 3 + 8) % 8) * 30, 0, 0)) << x;
}

TEST(UiBrushes, HatchMovesWithTheBrushOrigin) {
  CBrush hatch(HS_BDIAGONAL, RGB(0, 0, 0));
  MemDC m(40, 40);
  m.dc.SetBkMode(TRANSPARENT);
  m.dc.SetBrushOrg(0, 0);
  CRect r1(0, 0, 12, 12);
  m.dc.FillRect(&r1, &hatch);
  // Brush origin and rectangle move by the same amount, so the two 12 by 12 squares must match
  // pixel for pixel.
  m.dc.SetBrushOrg(21, 19);
  CRect r2(21, 19, 33, 31);
  m.dc.FillRect(&r2, &hatch);
  int inked = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(m.At(x, y), m.At(21 + x, 19 + y)) << x << "," << y;
      inked += m.At(x, y) == RGB(0, 0, 0);
    }
  // Two blank or two solid squares would match as well, so the hatch must ink some of the 144
  // pixels but not all.
  EXPECT_GT(inked, 0);
  EXPECT_LT(inked, 144);
}

TEST(UiRop, XorRectangleDrawnTwiceRestoresThePixels) {
  MemDC m(30, 30);
  FillCoded(m.dc, 30, 30);
  QImage before = m.Image();
  CPen pen(PS_SOLID, 1, RGB(255, 255, 255));
  m.dc.SelectObject(&pen);
  // Without a brush the rectangle is just its outline. XOR with white flips every bit of a pixel,
  // and flipping twice gives the old value back.
  m.dc.SelectStockObject(NULL_BRUSH);
  m.dc.SetROP2(R2_XORPEN);
  m.dc.Rectangle(3, 4, 20, 25);
  EXPECT_NE(m.Image(), before);
  // Code(3, 4) is (3, 4, 128) and turns into (252, 251, 127). This is a corner, where two sides
  // meet: drawing it twice within one call would cancel out.
  EXPECT_EQ(m.At(3, 4), Code(3, 4) ^ 0xFFFFFF);
  m.dc.Rectangle(3, 4, 20, 25);
  EXPECT_EQ(m.Image(), before);
  m.dc.MoveTo(0, 0);
  m.dc.LineTo(29, 17);
  // LineTo leaves the current position at the end of the line, so it has to go back to the start
  // for the second line to cover the same pixels.
  m.dc.MoveTo(0, 0);
  m.dc.LineTo(29, 17);
  EXPECT_EQ(m.Image(), before);
}

// ---- windows ------------------------------------------------------------------------------------

TEST(UiWindowDc, WindowDcDrawingOutsidePaintAppearsInTheNextGrab) {
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 80, 60), WS_POPUP | WS_BORDER | WS_VISIBLE));
  Pump();
  {
    CWindowDC dc(&w);
    dc.FillSolidRect(0, 0, 5, 5, RGB(255, 0, 0));  // includes the border
  }
  {
    CClientDC dc(&w);
    dc.FillSolidRect(0, 0, 5, 5, RGB(0, 255, 0));  // client origin is (1, 1) in the window
  }
  QImage shot = RenderToImage(&w);
  ASSERT_EQ(shot.size(), QSize(80, 60));
  // Red covers window pixels 0 to 4 and green, shifted by the border, 1 to 5. So (0, 0) stays red,
  // (1, 1) and (5, 5) are green and (6, 6) is neither. The OR forces alpha to full so that just
  // the colour is compared.
  EXPECT_EQ(shot.pixel(0, 0) | 0xFF000000u, 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(1, 1) | 0xFF000000u, 0xFF00FF00u);
  EXPECT_EQ(shot.pixel(5, 5) | 0xFF000000u, 0xFF00FF00u);
  EXPECT_NE(shot.pixel(6, 6) | 0xFF000000u, 0xFF00FF00u);
}

TEST(UiWindowDc, BitBltFromTheParentsClientDcReadsTheParentsPixels) {
  CSpyWnd parent, child;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 100, 100)));
  ASSERT_TRUE(child.CreateChild(&parent, CRect(20, 30, 40, 50), 1));
  Pump();
  {
    CClientDC pdc(&parent);
    FillCoded(pdc, 100, 100);
  }
  CRect rc;
  // GetWindowRect gives screen coordinates, which ScreenToClient turns into the parent's own, so
  // the blit starts at (20, 30). The child lies over that area, but the parent's coded pixels are
  // expected.
  child.GetWindowRect(&rc);
  parent.ScreenToClient(&rc);
  MemDC copy(20, 20);
  CClientDC pdc(&parent);
  copy.dc.BitBlt(0, 0, 20, 20, &pdc, rc.left, rc.top, SRCCOPY);
  for (int y = 0; y < 20; y += 3)
    for (int x = 0; x < 20; x += 3) EXPECT_EQ(copy.At(x, y), Code(20 + x, 30 + y));
}

TEST(UiWindowDc, RoundRectWindowRegionMasksTheCorners) {
  CRgn rgn;
  ASSERT_TRUE(rgn.CreateRoundRectRgn(0, 0, 100, 60, 11, 11));
  EXPECT_FALSE(rgn.PtInRegion(0, 0));
  EXPECT_FALSE(rgn.PtInRegion(99, 59));
  EXPECT_FALSE(rgn.PtInRegion(99, 0));
  EXPECT_TRUE(rgn.PtInRegion(50, 30));
  EXPECT_TRUE(rgn.PtInRegion(50, 0));
  EXPECT_TRUE(rgn.PtInRegion(0, 30));
  EXPECT_FALSE(rgn.PtInRegion(100, 30));
  CSpyWnd w;
  ASSERT_TRUE(w.CreateTop(CRect(0, 0, 100, 60)));
  Pump();
  // Once set, the region belongs to the window. Detach gives up the handle so that rgn's
  // destructor does not delete it.
  w.SetWindowRgn(rgn.Detach(), TRUE);
  QImage shot = RenderToImage(&w);
  EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(shot.pixel(50, 30)), 255);
  // The region also limits hit testing: a point in a cut corner misses the window although it lies
  // inside its rectangle.
  EXPECT_EQ(WindowFromPoint(CPoint(1, 1)), nullptr);
  EXPECT_EQ(WindowFromPoint(CPoint(50, 30)), w.m_hWnd);
}

// ---- text -----------------------------------------------------------------------------------------

TEST(UiText, CalcRectWordBreakKeepsTheWidthAndGrowsTheHeight) {
  MemDC m(200, 200);
  CRect one(0, 0, 60, 0);
  // DT_CALCRECT draws nothing and just adjusts the rectangle, which gives the height of one line
  // as the unit for the checks below.
  m.dc.DrawText("word", &one, DT_CALCRECT | DT_SINGLELINE);
  int lineHeight = one.Height();
  EXPECT_GT(lineHeight, 8);
  CRect r(10, 10, 70, 10);
  int h = m.dc.DrawText("several words that cannot fit on one short line", &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 70);
  EXPECT_GE(r.Height(), 3 * lineHeight);
  EXPECT_EQ(h, r.Height());
  CRect cjk(0, 0, 50, 0);
  // This text has no blanks, so reaching two lines within 50 pixels requires breaks between the
  // characters themselves.
  m.dc.DrawText("视讯终端视讯终端视讯终端", &cjk, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(cjk.right, 50);
  EXPECT_GE(cjk.Height(), 2 * lineHeight);
}

// Lines broken by the Chinese rules, measured with a fixed advance (a CJK character 10 pixels, any
// other 5): no line begins with closing punctuation or ends with opening punctuation (the
// character before such a mark goes along to the next line), a long path is cut where it
// overflows, and blanks where a line breaks are dropped.
TEST(UiText, LinesBreakByTheChineseRules) {
  const auto advance = [](const QString& text) {
    int width = 0;
    for (const QChar c : text) width += c.unicode() >= 0x2E80 ? 10 : 5;
    return width;
  };
  struct Case {
    const char* name;
    const char* text;
    int width;
    std::vector<const char*> lines;
  };
  // In the comma case, six characters fill the 60 pixels exactly, but the comma would then begin
  // the next line. So 号 moves down with it, leaving lines of 50 and 60 pixels. The path is cut at
  // ten characters of 5 pixels, which is exactly its width of 50.
  const Case cases[] = {
      {"between ideographs", "视讯终端视讯终端", 40, {"视讯终端", "视讯终端"}},
      {"a comma never begins a line", "请检查端口号，然后重试", 60, {"请检查端口", "号，然后重试"}},
      {"nor a full stop", "配置文件不存在。请重新安装", 70, {"配置文件不存", "在。请重新安装"}},
      {"an opening bracket never ends one", "端口号无效（abc）", 70, {"端口号无效", "（abc）"}},
      {"a bracketed Latin word", "设置文件（ab）无法读取", 50, {"设置文件", "（ab）无法", "读取"}},
      {"Latin words at blanks", "ServerPort value abc", 60, {"ServerPort", "value abc"}},
      {"a long path is cut", "/tmp/alice/home/confdesk.ini", 50, {"/tmp/alice", "/home/conf", "desk.ini"}},
      {"a path after Chinese text", "文件：/tmp/a.ini", 60, {"文件：", "/tmp/a.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList expected;
    for (const char* line : c.lines) expected << QString::fromUtf8(line);
    const QStringList lines = WrapTextParagraph(QString::fromUtf8(c.text), advance, c.width);
    EXPECT_EQ(lines, expected) << lines.join(QLatin1Char('|')).toStdString();
    for (const QString& line : lines) {
      // These checks hold for any text, whatever lines the table expects. The test for an empty
      // line comes first because front() and back() need at least one character.
      EXPECT_LE(advance(line), c.width) << line.toStdString();
      EXPECT_FALSE(!line.isEmpty() && IsLineStartForbidden(line.front())) << line.toStdString();
      EXPECT_FALSE(!line.isEmpty() && IsLineEndForbidden(line.back())) << line.toStdString();
    }
  }
}

TEST(UiText, EndEllipsisKeepsLongTextInsideTheRectangle) {
  MemDC plain(300, 20), dotted(300, 20);
  CRect r(0, 0, 80, 20);
  const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // DT_NOCLIP lets the text run past the 80-pixel rectangle, so a clean area beyond it in the
  // other bitmap comes from shortening the text and not from clipping.
  plain.dc.DrawText(text, &r, DT_SINGLELINE | DT_NOCLIP);
  dotted.dc.DrawText(text, &r, DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS);
  QRect beyond(81, 0, 219, 20);
  EXPECT_GT(Ink(plain.Image(), beyond, 0xFFFFFF), 0);
  EXPECT_EQ(Ink(dotted.Image(), beyond, 0xFFFFFF), 0);
  EXPECT_GT(Ink(dotted.Image(), QRect(0, 0, 80, 20), 0xFFFFFF), 0);
}

TEST(UiText, CjkTextRendersGlyphs) {
  LOGFONT lf = DefaultLogFont();
  QFont f = FontFromLogFont(lf);
  EXPECT_EQ(f.pixelSize(), 12);
  EXPECT_TRUE(QFontMetrics(f).inFont(QChar(0x89C6)));  // 视
  CFont font;
  // The size is in tenths of a point: 90 is 9 points, and 9 * 96 / 72 = 12 pixels at 96 dpi. A
  // negative lfHeight gives the character height, hence -12.
  ASSERT_TRUE(font.CreatePointFont(90, "新宋体"));
  LOGFONT got;
  font.GetLogFont(&got);
  EXPECT_EQ(got.lfHeight, -12);
  MemDC m(100, 30);
  m.dc.SelectObject(&font);
  m.dc.SetTextColor(RGB(0, 0, 0));
  m.dc.TextOut(2, 2, "视讯终端");
  EXPECT_GT(Ink(m.Image(), QRect(0, 0, 100, 30), 0xFFFFFF), 20);
  CSize ext = m.dc.GetTextExtent("视讯终端");
  EXPECT_GE(ext.cx, 40);
}

// ---- frames, edges, shapes, image lists -------------------------------------------------------------

TEST(UiShapes, Draw3dRectDrawEdgeAndRoundRectColourTheRightSides) {
  MemDC m(40, 40, RGB(1, 1, 1));
  // Edges are exclusive, so the frame runs from 2 to 11. The top right corner (11, 2) takes the
  // second colour, and the first colour ends at column 10.
  CRect r(2, 2, 12, 12);
  m.dc.Draw3dRect(&r, RGB(255, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(m.At(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(m.At(10, 2), RGB(255, 0, 0));
  EXPECT_EQ(m.At(2, 10), RGB(255, 0, 0));
  EXPECT_EQ(m.At(11, 2), RGB(0, 0, 255));
  EXPECT_EQ(m.At(11, 11), RGB(0, 0, 255));
  EXPECT_EQ(m.At(5, 11), RGB(0, 0, 255));
  EXPECT_EQ(m.At(6, 6), RGB(1, 1, 1));

  CRect e(20, 2, 32, 14);
  // A sunken edge is two rings, each one pixel wide. At the top and left, shadow lies outside dark
  // shadow; at the right and bottom, highlight at 31 and 13 lies outside the light colour at 30.
  m.dc.DrawEdge(&e, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(m.At(25, 2), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(m.At(20, 8), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(m.At(25, 3), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(m.At(31, 8), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(m.At(25, 13), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(m.At(30, 8), GetSysColor(COLOR_3DLIGHT));

  CPen pen(PS_SOLID, 1, RGB(0, 128, 0));
  CBrush brush(RGB(255, 255, 0));
  m.dc.SelectObject(&pen);
  m.dc.SelectObject(&brush);
  m.dc.RoundRect(2, 20, 30, 38, 11, 11);
  EXPECT_EQ(m.At(16, 29), RGB(255, 255, 0));
  EXPECT_EQ(m.At(16, 20), RGB(0, 128, 0));
  EXPECT_EQ(m.At(16, 37), RGB(0, 128, 0));
  EXPECT_EQ(m.At(2, 20), RGB(1, 1, 1));
}

TEST(UiImageList, MasksByColourAndBlends) {
  // Holds two 4 by 4 images side by side: the first is half green and half mask colour, the second
  // all blue.
  MemDC strip(8, 4, RGB(255, 0, 255));
  strip.dc.FillSolidRect(0, 0, 2, 4, RGB(0, 200, 0));
  strip.dc.FillSolidRect(4, 0, 4, 4, RGB(0, 0, 200));
  CImageList list;
  ASSERT_TRUE(list.Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 0));
  // Add returns the index of the first new image and cuts the 8-pixel strip by the list's width of
  // 4, so one call yields two images.
  EXPECT_EQ(list.Add(&strip.bmp, RGB(255, 0, 255)), 0);
  EXPECT_EQ(list.GetImageCount(), 2);
  MemDC m(10, 10, RGB(50, 50, 50));
  list.Draw(&m.dc, 0, CPoint(1, 1), ILD_TRANSPARENT);
  EXPECT_EQ(m.At(1, 1), RGB(0, 200, 0));
  // The list was drawn at (1, 1), so this is column 2 of the image, which has the mask colour and
  // leaves the grey showing.
  EXPECT_EQ(m.At(3, 1), RGB(50, 50, 50));  // masked
  list.Draw(&m.dc, 1, CPoint(5, 5), ILD_BLEND50);
  COLORREF blended = m.At(6, 6);
  EXPECT_NE(blended, RGB(0, 0, 200));
  EXPECT_NE(blended, GetSysColor(COLOR_HIGHLIGHT));
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // The blend is the halfway point between the image and the highlight colour, worked out per
  // channel with integer division.
  EXPECT_EQ(GetBValue(blended), (200 + GetBValue(hl)) / 2);
}

TEST(UiTables, SystemColoursAndMetricsAreFixed) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  UINT hover = 0;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETMOUSEHOVERTIME, 0, &hover, 0));
  EXPECT_EQ(hover, 400u);
  LOGFONT lf;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, 0, &lf, 0));
  EXPECT_EQ(ResolveFontFace(lf.lfFaceName), QStringLiteral("WenQuanYi Micro Hei"));
  EXPECT_EQ(ResolveFontFace("System"), QStringLiteral("WenQuanYi Micro Hei"));
  // MulDiv rounds to the nearest integer, with halves going away from zero: -21 / 2 = -10.5 gives
  // -11. A zero divisor yields -1 instead of a fault.
  EXPECT_EQ(MulDiv(9, 96, 72), 12);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

}  // namespace
