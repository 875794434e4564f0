// With a recording running, a sub-page's background picture goes into the record file once,
// however often it is shown, hidden or zoomed, and not while it has not arrived (no file yet).
#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "meeting_state.h"
#include "mtr_api.h"
#include "smr_reader.h"
#include "wbview_fixture.h"
#include "scratch_folder.h"

using namespace wbtest;
namespace fs = std::filesystem;

namespace {

std::string JpegBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(40, 120, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

class RecordTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    ASSERT_FALSE(scratch.Dir().empty());
    dir = scratch.Dir();
  }
  void TearDown() override {
    g_bRecording = FALSE;
    MTR_StopRecord();
    ViewFixture::TearDown();
  }
  void Paint() {
    view->Invalidate();
    uitest::Pump();
  }
  CScratchFolder scratch{"wbview_rec"};
  fs::path dir;
};

TEST_F(RecordTest, BackgroundIsEmbeddedOncePerSubPageAndNotWhileEmpty) {
  MakeView(CRect(0, 0, 500, 500), WBSize{320, 240}, 2);
  std::string files[2];
  // A page from a record: both pictures are still on their way.
  view->GetDocument().SetTempFolder(dir.string());
  view->InitForDownload("doc", 0x5150, WBSize{320, 240}, 2, 2);
  ASSERT_EQ(view->GetBackgroundCount(), 2);
  ASSERT_EQ(view->GetBackgroundFiles(files, 2), 2);
  ASSERT_FALSE(fs::exists(files[0]));

  fs::create_directories(dir / "rec");
  ASSERT_EQ(MTR_StartRecord("board", (dir / "rec").c_str()), 1);
  g_bRecording = TRUE;
  Paint();
  EXPECT_FALSE(view->HasBackgroundCache());  // no file: "not there yet"
  Paint();

  // The first picture arrives (renamed into its name); the next paint takes it.
  const std::string jpeg = JpegBytes(320, 240);
  {
    const std::string part = files[0] + ".part";
    std::ofstream(part, std::ios::binary) << jpeg;
    fs::rename(part, files[0]);
  }
  Paint();
  EXPECT_TRUE(view->HasBackgroundCache());
  const QRgb shown = GetBackingStore(view.get()).pixel(100, 100);
  EXPECT_NEAR(qRed(shown), 40, 6);
  EXPECT_NEAR(qBlue(shown), 220, 6);
  // Shown again, zoomed, hidden and shown: rendered anew each time, embedded once.
  settings.zoomNumerator = 150;
  view->OnZoomChanged();
  Paint();
  view->ShowWindow(SW_HIDE);
  EXPECT_FALSE(view->HasBackgroundCache());
  view->ShowWindow(SW_SHOW);
  Paint();
  ASSERT_TRUE(view->SetCurSubPage(1));
  Paint();  // still empty: nothing
  ASSERT_TRUE(view->SetCurSubPage(0));
  Paint();
  EXPECT_TRUE(view->HasBackgroundCache());

  g_bRecording = FALSE;
  MTR_StopRecord();
  fs::path recorded;
  for (const auto& e : fs::directory_iterator(dir / "rec")) recorded = e.path();
  CSmrReader reader;
  ASSERT_TRUE(reader.Open(recorded.string())) << reader.Error();
  ASSERT_EQ(reader.FileEntries().size(), 1u);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(reader.ReadEmbeddedFile(0x5150, 0, stored));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), jpeg);
}

}  // namespace
