// The page writer: PDF pages to JPEG files at 96 DPI, each renamed into place when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "page_writer.h"
#include "pdf_fixture.h"
#include "scratch_folder.h"


namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(PageWriter, EveryPageBecomesAnA4JpegOfItsColourAndIsCompleteWhenReported) {
  CScratchFolder dir{"session-test"};
  const std::string pdf = dir.Path("three.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 3));
  const PageTarget target{dir.Dir(), "base", "jpg"};
  std::vector<int> reported;
  // Called with 0 before the first page and then after each one, which makes four calls for three
  // pages. Returning true lets the writer go on.
  auto progress = [&](int done) {
    reported.push_back(done);
    // Pages up to `done` are whole pictures already; the next one is not there yet.
    for (int n = 1; n <= done; ++n) {
      EXPECT_FALSE(pdftest::LoadPicture(dir.Path("base" + std::to_string(n) + ".jpg")).isNull()) << n;
    }
    // A page must not show up under its final name while it is still being written, so the next
    // name has to be free at each report.
    EXPECT_FALSE(Exists(dir.Path("base" + std::to_string(done + 1) + ".jpg")));
    return true;
  };
  std::string error;
  ASSERT_EQ(WritePdfPages(pdf, target, 255, progress, &error), PageWriteResult::Done) << error;
  EXPECT_EQ(reported, (std::vector<int>{0, 1, 2, 3}));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QImage page = pdftest::LoadPicture(dir.Path("base" + std::to_string(n) + ".jpg"));
    ASSERT_FALSE(page.isNull());
    // A4 is 210 x 297 mm; at 96 DPI that is 793.7 x 1122.5 pixels, hence the tolerance of one
    // pixel for rounding.
    EXPECT_NEAR(page.width(), 794, 1);
    EXPECT_NEAR(page.height(), 1123, 1);
    EXPECT_TRUE(pdftest::CloseColours(pdftest::MiddleColour(page), pdftest::PageColour(n)))
        << pdftest::MiddleColour(page).name().toStdString();
    // Pixel (10, 10) lies in the 60-pixel margin around the coloured patch. JPEG has no
    // transparency, so the paper has to be painted white.
    EXPECT_TRUE(pdftest::CloseColours(page.pixelColor(10, 10), Qt::white));  // the paper
  }
  // No temporary file is left behind.
  int entries = 0;
  // Adds 1 for each name that begins with a dot; the pages and three.pdf add 0.
  for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0);
}

TEST(PageWriter, TargetChecks) {
  CScratchFolder dir{"session-test"};
  // The length limit counts the whole file name: 248 letters, three digits for page 255 and ".jpg"
  // make 255 bytes, the usual Linux maximum. With 249 letters it would be 256, so that base is
  // refused before a page is written.
  struct Case {
    const char* label;
    PageTarget target;
    bool ok;
  } cases[] = {
      {"plain", {dir.Dir(), "report.v2", "jpg"}, true},
      {"Chinese base", {dir.Dir(), "报告", "jpg"}, true},
      {"emf", {dir.Dir(), "base", "emf"}, false},
      {"slash", {dir.Dir(), "a/b", "jpg"}, false},
      {"dot dot", {dir.Dir(), "..", "jpg"}, false},
      {"dot", {dir.Dir(), ".", "jpg"}, false},
      {"empty", {dir.Dir(), "", "jpg"}, false},
      {"control", {dir.Dir(), "a\nb", "jpg"}, false},
      {"too long for 255 pages", {dir.Dir(), std::string(249, 'a'), "jpg"}, false},
      {"longest", {dir.Dir(), std::string(248, 'a'), "jpg"}, true},
      {"relative", {"Temp", "base", "jpg"}, false},
      {"missing", {dir.Path("nothing"), "base", "jpg"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    EXPECT_EQ(CheckPageTarget(c.target, 255, &error), c.ok) << error;
    if (!c.ok) {
      // A refusal has to give its reason.
      EXPECT_FALSE(error.empty());
    }
  }
}
