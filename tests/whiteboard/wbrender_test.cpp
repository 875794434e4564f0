// wbrender over wbftool's sample: sub-page 2 (every kind over a PNG) at 100 % and 150 % matches its
// reference pictures; a file that does not load exits 2. WB_REGENERATE_REFERENCES=1 rewrites the
// references.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// Returns the tool's exit code, or -1 when the shell did not exit normally, so a crash cannot pass
// for an expected code.
int RunTool(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectMatches(const QString& got, const QString& name) {
  const QString reference = QString(WB_FIXTURES_DIR) + "/" + name;
  // Both pictures are brought to RGB32 first, so the comparison does not depend on the pixel
  // format each PNG loads as.
  const QImage image = QImage(got).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  // Only the presence of the variable counts. The new picture then becomes the reference and
  // nothing is compared.
  if (qEnvironmentVariableIsSet("WB_REGENERATE_REFERENCES")) {
    ASSERT_TRUE(image.save(reference));
    return;
  }
  const QImage want = QImage(reference).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(want.isNull()) << reference.toStdString();
  if (image == want) return;
  // Differing pixels are painted red on a copy of the new picture. When the sizes differ there is
  // no pixel pairing, so the copy is saved unmarked.
  QImage diff = image.copy();
  if (want.size() == image.size())
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (want.pixel(x, y) != image.pixel(x, y)) diff.setPixel(x, y, qRgb(255, 0, 0));
  diff.save(QDir::currentPath() + "/" + name + ".diff.png");
  ADD_FAILURE() << name.toStdString() << " differs; see " << (QDir::currentPath() + "/" + name).toStdString()
                << ".diff.png";
}

TEST(WbRender, SampleSubPageMatchesItsReferencesAtTwoZooms) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString();
  ASSERT_EQ(RunTool(std::string(WBFTOOL) + " sample " + d + "/s.wbf"), 0);
  ASSERT_EQ(RunTool(std::string(WBRENDER) + " " + d + "/s.wbf 2 " + d + "/s.png"), 0);
  // The test does not create the "out" folder, so exit code 0 here also needs the tool to make it.
  ASSERT_EQ(RunTool(std::string(WBRENDER) + " " + d + "/s.wbf 2 " + d + "/out/s150.png --zoom 3/2"), 0);
  ExpectMatches(dir.path() + "/s.png", "wbrender_sample_1_1.png");
  ExpectMatches(dir.path() + "/out/s150.png", "wbrender_sample_3_2.png");
  // At 3/2 the sample's 600 x 800 sub-page becomes 900 x 1200.
  EXPECT_EQ(QImage(dir.path() + "/out/s150.png").size(), QSize(900, 1200));
}

TEST(WbRender, BadFileExitsTwo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string bad = dir.path().toStdString() + "/bad.wbf";
  std::ofstream(bad) << "not a whiteboard";
  EXPECT_EQ(RunTool(std::string(WBRENDER) + " " + bad + " 0 " + dir.path().toStdString() + "/x.png"), 2);
  EXPECT_FALSE(QFile::exists(dir.path() + "/x.png"));
}

}  // namespace
