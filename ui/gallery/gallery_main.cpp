// skin_gallery: shows every page of the gallery, or with --shots DIR writes one PNG per page and
// exits (offscreen by default then; under xvfb-run real top-level windows are used).
#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "program_usage.h"
#include "gallery.h"

// The list is built on the first call, so registrars that run during static initialization of
// other source files find it ready whatever their order.
std::vector<GalleryPage>& GalleryPages() {
  static std::vector<GalleryPage> pages;
  return pages;
}

// Screen positions become page positions by subtracting the page's corner: a popup at (50, 90)
// over a page at (20, 20) is drawn at (30, 70).
QImage ComposeShot(CWnd* page, const std::vector<CWnd*>& over) {
  QImage img = RenderToImage(page);
  if (img.isNull()) return img;
  CRect pageRect;
  page->GetWindowRect(&pageRect);
  QPainter painter(&img);
  for (CWnd* w : over) {
    if (!w || !w->IsWindowVisible()) continue;
    CRect r;
    w->GetWindowRect(&r);
    painter.drawImage(QPoint(r.left - pageRect.left, r.top - pageRect.top), RenderToImage(w));
  }
  return img;
}

namespace {
// Adds nothing to CWinApp; the one in main outlives the windows, which are declared after it.
class CGalleryApp : public CWinApp {};
}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    // A "--shots" without a folder after it falls through to the usage error.
    if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) shots = argv[++i];
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return PrintUsage("usage: skin_gallery [--shots DIR]\n");
    else
      return UsageError(argv[0], std::string("unknown argument or missing value: ") + argv[i],
                        "usage: skin_gallery [--shots DIR]\n");
  }
  // Both variables must be set before the QApplication is constructed, because Qt reads them then.
  // A display or a platform chosen by the caller wins over offscreen.
  if (!shots.empty() && !getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  UiInitialize();
  CGalleryApp theApp;
  std::vector<std::unique_ptr<CWnd>> windows;
  // The pages cascade: (20, 20), (60, 50), (100, 80) and so on.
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
  // windows[i] was created from GalleryPages()[i], so both lists must keep the same order. A page
  // that fails is counted and the rest are still written.
  for (size_t i = 0; i < windows.size(); ++i) {
    const GalleryPage& page = GalleryPages()[i];
    QImage img = page.shot ? page.shot(windows[i].get()) : RenderToImage(windows[i].get());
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
