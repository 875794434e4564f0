// Documents through LibreOffice on the direct route: one conversion each (slow: a fresh profile
// takes several seconds).
#include <gtest/gtest.h>

#include <fstream>

#include "child_process.h"
#include "pdf_fixture.h"
#include "vprinter_fixture.h"

using collabtest::PrinterFixture;

namespace {

// Dark pixels in the rows [top, bottom) of a page.
int DarkPixels(const QImage& page, int top, int bottom) {
  int dark = 0;
  for (int y = top; y < bottom; ++y) {
    // A pixel counts as dark when its grey value is below 100 of 255, so the pale edges of
    // smoothed letters are left out; the comparison adds 0 or 1 to the sum.
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 100;
  }
  return dark;
}

// The top quarter, where the first lines of text sit, and the bottom quarter.
int DarkPixelsAtTop(const QImage& page) { return DarkPixels(page, 0, page.height() / 4); }
// Integer division rounds the start row down: a page 1123 rows high is counted from 3369 / 4 = 842
// through row 1122.
int DarkPixelsAtBottom(const QImage& page) { return DarkPixels(page, page.height() * 3 / 4, page.height()); }

}  // namespace

TEST_F(PrinterFixture, TextAndFlatOpenDocumentReachThreeWithTheirText) {
  if (FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string text = home.Path("会议纪要.txt");
  // The temporary stream closes at the end of the statement, so the whole text is written out
  // before Print gets the path.
  std::ofstream(text) << "会议纪要：视讯终端的虚拟打印机把文档变成白板页面。\n第二行文字。\n";
  const std::string fodt = home.Path("flat.fodt");
  std::ofstream(fodt)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
         " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
         " <office:body><office:text>\n"
         "  <text:h text:outline-level=\"1\">Whiteboard import</text:h>\n"
         "  <text:p>A flat OpenDocument text printed into the whiteboard as pages.</text:p>\n"
         " </office:text></office:body>\n"
         "</office:document>\n";
  ASSERT_TRUE(Init());
  for (const std::string& document : {text, fodt}) {
    SCOPED_TRACE(document);
    ASSERT_TRUE(printer.Print(nullptr, document.c_str()));
    // Ten seconds beyond the job's own limit, so a hung job can end by its time-out and show that
    // status here instead of still printing. WaitForEnd also joins the worker before the loop
    // prints the second document.
    ASSERT_EQ(WaitForEnd(std::chrono::milliseconds(kHungJobMs + 10000)), VPRINTER_DONE) << Log();
    std::string names[1];
    ASSERT_EQ(printer.GetPageFiles(names, 1), 1);
    const QImage page = pdftest::LoadPicture(names[0]);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 794, 1);
    EXPECT_NEAR(page.height(), 1123, 1);
    EXPECT_GT(DarkPixelsAtTop(page), 200);
    EXPECT_EQ(DarkPixelsAtBottom(page), 0);
  }
}

// A picture type the whiteboard does not open itself is printed through LibreOffice into a page.
TEST_F(PrinterFixture, APngBecomesAPageWithItsPicture) {
  if (FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string png = home.Path("草图.png");
  QImage picture(400, 300, QImage::Format_RGB32);
  // A new QImage has uninitialised pixels, so the white has to go in before the black block.
  picture.fill(Qt::white);
  for (int y = 100; y < 200; ++y) {
    for (int x = 100; x < 300; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  }
  ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
  ASSERT_TRUE(Init());
  ASSERT_TRUE(printer.Print(nullptr, png.c_str()));
  ASSERT_EQ(WaitForEnd(std::chrono::milliseconds(kHungJobMs + 10000)), VPRINTER_DONE) << Log();
  std::string names[4];
  ASSERT_GE(printer.GetPageFiles(names, 4), 1);
  const QImage page = pdftest::LoadPicture(names[0]);
  ASSERT_FALSE(page.isNull());
  // The block has 200 x 100 = 20000 black pixels; asking for just over 1000 still passes if the
  // page shows it at a quarter of its width and height (50 x 25 = 1250).
  EXPECT_GT(DarkPixels(page, 0, page.height()), 1000);
}
