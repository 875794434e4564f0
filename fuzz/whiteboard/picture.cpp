// Fuzz entry over background pictures: any bytes rendered stretched over a small target; the
// content decides the reader (EMF, WMF or a raster format), and every size must be checked before
// anything large is decoded.
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "wb_log.h"
#include "wb_picture.h"
#include "wb_picture_samples.h"

// The PNG, EMF and WMF rectangles of the tests, and headers claiming 100000 x 100000 pixels.
std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const auto& bytes : {SamplePngRectangle(), SampleEmfRectangle(), SampleWmfRectangle(), SampleHugePngHeader(),
                            SampleHugeEmfHeader(), SampleHugeWmfHeader()})
    seeds.push_back(FuzzBytes(bytes.data(), bytes.size()));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (WBLog().SetFlags(0), true);  // bad input is the point here
  (void)quiet;
  // Vector pictures may hold text, which needs the font database of a GUI application.
  static int argc = 1;
  static char name[] = "fuzz_wb_picture";
  static char* argv[] = {name, nullptr};
  static const bool offscreen = (setenv("QT_QPA_PLATFORM", "offscreen", 0), true);
  (void)offscreen;
  static QGuiApplication app(argc, argv);
  QImage out;
  std::string reason;
  RenderPicture(data, size, 64, 48, out, reason);
  return 0;
}
