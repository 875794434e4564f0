// Documents through LibreOffice on the direct route: one conversion each (slow: a fresh profile
// takes several seconds).
#include <gtest/gtest.h>

#include <fstream>

#include "child_process.h"
#include "pdf_fixture.h"
#include "vprinter_fixture.h"

using collabtest::PrinterFixture;

namespace {

// Dark pixels in the top quarter of a page, where the first lines of text sit.
int DarkPixelsAtTop(const QImage& page) {
  int dark = 0;
  for (int y = 0; y < page.height() / 4; ++y) {
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 100;
  }
  return dark;
}

int DarkPixelsAtBottom(const QImage& page) {
  int dark = 0;
  for (int y = page.height() * 3 / 4; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 100;
  }
  return dark;
}

}  // namespace

TEST_F(PrinterFixture, TextAndFlatOpenDocumentReachThreeWithTheirText) {
  if (FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string text = home.File("会议纪要.txt");
  std::ofstream(text) << "会议纪要：视讯终端的虚拟打印机把文档变成白板页面。\n第二行文字。\n";
  const std::string fodt = home.File("flat.fodt");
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
    ASSERT_EQ(WaitForEnd(std::chrono::seconds(120)), VPRINTER_DONE) << Log();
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
