// Background pictures: PNG, EMF and WMF of our own (a filled rectangle) stretched over a target,
// and pictures that must give white at once.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_test_env.h"
#include "wb_picture.h"
#include "wb_picture_samples.h"

namespace {

// Red at the middle of the stretched picture, white at the edge the rectangle leaves free.
void ExpectRedRectangle(const QImage& image) {
  ASSERT_EQ(image.size(), QSize(300, 400));
  const QRgb mid = image.pixel(150, 200);
  EXPECT_GT(qRed(mid), 200);
  EXPECT_LT(qGreen(mid), 60);
  EXPECT_LT(qBlue(mid), 60);
  const QRgb corner = image.pixel(295, 395);
  EXPECT_EQ(corner & 0xFFFFFF, 0xFFFFFFu);
}

TEST(WBPictureDraw, OwnPngEmfAndWmfStretchToTheTarget) {
  const std::vector<std::vector<uint8_t>> samples = {SamplePngRectangle(), SampleEmfRectangle(),
                                                     SampleWmfRectangle()};
  const char* names[] = {"png", "emf", "wmf"};
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(names[i]);
    QImage out;
    std::string reason;
    EXPECT_TRUE(RenderPicture(samples[i].data(), samples[i].size(), 300, 400, out, reason)) << reason;
    ExpectRedRectangle(out);
  }
}

TEST(WBPictureDraw, BadPicturesGiveWhiteAtOnce) {
  std::vector<uint8_t> cutPng = SamplePngRectangle();
  cutPng.resize(cutPng.size() / 2);
  std::vector<uint8_t> cutEmf = SampleEmfRectangle();
  cutEmf.resize(100);
  std::vector<uint8_t> cutWmf = SampleWmfRectangle();
  cutWmf.resize(40);
  // A WMF whose header claims a largest record of 2 GiB: the reader would size its buffer from it.
  std::vector<uint8_t> hugeRecord = SampleWmfRectangle();
  hugeRecord[22 + 12] = 0;
  hugeRecord[22 + 13] = 0;
  hugeRecord[22 + 14] = 0;
  hugeRecord[22 + 15] = 0x40;
  const std::vector<std::vector<uint8_t>> bad = {cutPng, cutEmf, cutWmf, SampleHugePngHeader(), SampleHugeEmfHeader(),
                                                 SampleHugeWmfHeader(), hugeRecord, std::vector<uint8_t>(64, 0xAB)};
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    QImage out;
    std::string reason;
    EXPECT_FALSE(RenderPicture(bad[i].data(), bad[i].size(), 300, 400, out, reason));
    EXPECT_FALSE(reason.empty());
    ASSERT_EQ(out.size(), QSize(300, 400));
    for (int y = 0; y < out.height(); y += 37)
      for (int x = 0; x < out.width(); x += 29) ASSERT_EQ(out.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
  }
  QImage out;
  std::string reason;
  EXPECT_FALSE(RenderPicture(SamplePngRectangle().data(), SamplePngRectangle().size(), 100000, 100000, out, reason));
  EXPECT_TRUE(out.isNull());
}

TEST(WBPictureDraw, DrawPictureOntoADcAndWhiteForAMissingFile) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&dc, 320, 420);
  CBitmap* old = dc.SelectObject(&bmp);
  dc.FillSolidRect(0, 0, 320, 420, RGB(0, 0, 0));
  const std::vector<uint8_t> png = SamplePngRectangle();
  EXPECT_TRUE(DrawPictureBytes(&dc, png.data(), png.size(), "sample", 10, 10, 300, 400));
  ExpectRedRectangle(bmp.Image()->copy(10, 10, 300, 400));
  EXPECT_EQ(bmp.Image()->pixel(5, 5) & 0xFFFFFF, 0u);  // outside the target untouched
  EXPECT_FALSE(DrawPicture(&dc, "/nonexistent/background", 10, 10, 300, 400));
  EXPECT_EQ(bmp.Image()->pixel(160, 210) & 0xFFFFFF, 0xFFFFFFu);
  dc.SelectObject(old);
}

}  // namespace
