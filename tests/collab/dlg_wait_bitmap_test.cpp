// The waiting picture: centred on the primary screen at its bitmap's size, topmost, painted with
// the bitmap; without its bitmap it stays hidden.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <sys/stat.h>

#include "dlg_wait_bitmap.h"
#include "temp_folder.h"
#include "ui_bmp.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

namespace {

// Runs the dialog against a temporary program folder, set before the dialog is built and unset
// again after the test. One test puts a bitmap under Skins first, the other leaves the folder
// without one.
struct WaitBitmapFixture : testing::Test {
  sessiontest::TempFolder program;
  void SetUp() override { SetProgramFolderForTest(program.Path()); }
  void TearDown() override { SetProgramFolderForTest(""); }
};

}  // namespace

TEST_F(WaitBitmapFixture, CentredTopmostAtTheBitmapsSize) {
  QImage picture(120, 40, QImage::Format_RGB32);
  picture.fill(QColor(30, 90, 200));
  ASSERT_EQ(mkdir((program.Path() + "/Skins").c_str(), 0700), 0);
  // The file has to exist before the dialog is constructed, since HasBitmap is asked ahead of
  // Create.
  ASSERT_TRUE(WriteBmpFile(program.Path() + "/Skins/Show_Printing.bmp", picture, 24));
  CDlgWaitBitmap dlg(kWaitPrintingBitmap);
  ASSERT_TRUE(dlg.HasBitmap());
  ASSERT_TRUE(dlg.Create());
  uitest::Pump();
  EXPECT_TRUE(dlg.IsWindowVisible());
  CRect r;
  dlg.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(120, 40));
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // On a screen 1920 wide, for example, left is (1920 - 120) / 2 = 900.
  EXPECT_EQ(r.left, (cx - 120) / 2);
  EXPECT_EQ(r.top, (cy - 40) / 2);
  EXPECT_TRUE(dlg.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_TRUE(dlg.GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
  const QImage shown = dlg.GetWidget()->grab().toImage();
  // (60, 20) is the middle of the 120 by 40 picture.
  EXPECT_EQ(shown.pixelColor(60, 20), QColor(30, 90, 200));
  dlg.DestroyWindow();
}

TEST_F(WaitBitmapFixture, WithoutItsBitmapItStaysHidden) {
  CDlgWaitBitmap dlg(kWaitPrintingBitmap);
  EXPECT_FALSE(dlg.HasBitmap());
  // Create still succeeds without a picture; just the showing is left out.
  ASSERT_TRUE(dlg.Create());
  uitest::Pump();
  EXPECT_FALSE(dlg.IsWindowVisible());
  dlg.DestroyWindow();
}
