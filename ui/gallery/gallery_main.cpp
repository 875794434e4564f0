// skin_gallery: shows every page of the gallery, or with --shots DIR writes one PNG per page and
// exits (offscreen by default then; under xvfb-run real top-level windows are used).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gallery.h"

std::vector<GalleryPage>& GalleryPages() {
  static std::vector<GalleryPage> pages;
  return pages;
}

namespace {
class CGalleryApp : public CWinApp {};
}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) shots = argv[++i];
    else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: skin_gallery [--shots DIR]\n");
      return 0;
    }
  }
  if (!shots.empty() && !getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  UiInitialize();
  CGalleryApp theApp;
  std::vector<std::unique_ptr<CWnd>> windows;
  int x = 20, y = 20;
  for (const GalleryPage& page : GalleryPages()) {
    windows.push_back(page.create(CPoint(x, y)));
    x += 40;
    y += 30;
  }
  if (shots.empty()) {
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
  }
  UiPump();
  std::error_code ec;
  std::filesystem::create_directories(shots, ec);  // the folder is made when it is missing
  if (ec) {
    std::fprintf(stderr, "skin_gallery: cannot create %s: %s\n", shots.c_str(), ec.message().c_str());
    return 1;
  }
  int failures = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    QImage img = RenderToImage(windows[i].get());
    std::string path = shots + "/" + GalleryPages()[i].name + ".png";
    if (img.isNull() || !img.save(QString::fromStdString(path))) {
      std::fprintf(stderr, "skin_gallery: cannot write %s\n", path.c_str());
      ++failures;
    } else {
      std::printf("%s\n", path.c_str());
    }
  }
  windows.clear();
  return failures ? 1 : 0;
}
